// The identity of the field an edit changes, and how a view's field reference
// finds its queued edit. Pure: the queue and the views build on these. The tab
// that counts an edit is the tab table's (tabs.ts).

import type { Edit, FieldRef } from '../types/edits';

/** The key of the field that `edit` changes: one queue entry per key. */
export function editKey(edit: Edit): string {
  switch (edit.kind) {
    case 'SetThingText':
      return `T:${edit.reference_id}/${edit.child}`;
    case 'SetThingNestedText':
      return `T:${edit.reference_id}/${edit.container}/${edit.leaf}`;
    case 'SetAtmosphereText':
      return `A:${edit.reference_id}/${edit.child}`;
    case 'SetWorldTime':
      if (edit.date_time_ticks !== null) return 'W:DateTime';
      if (edit.days_past !== null) return 'W:DaysPast';
      return 'W:Empty';
    case 'RestoreOresInBox':
      return `R:${edit.x_min},${edit.x_max},${edit.y_min},${edit.y_max},${edit.z_min},${edit.z_max}`;
  }
}

/** Does `edit` change the field that `field` names? Exact, case-sensitive texts. */
export function fieldMatches(field: FieldRef, edit: Edit): boolean {
  switch (field.kind) {
    case 'thing':
      return edit.kind === 'SetThingText' && edit.reference_id === field.reference_id && edit.child === field.child;
    case 'thingNested':
      return (
        edit.kind === 'SetThingNestedText' &&
        edit.reference_id === field.reference_id &&
        edit.container === field.container &&
        edit.leaf === field.leaf
      );
    case 'atmosphere':
      return (
        edit.kind === 'SetAtmosphereText' && edit.reference_id === field.reference_id && edit.child === field.child
      );
  }
}
