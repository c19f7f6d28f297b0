// The identity of the field an edit changes, the tab that counts it, and how
// a view's field reference finds its queued edit. Pure: the queue and the
// views build on these.

import type { Edit, FieldRef } from '../types/edits';

export type TabId =
  | 'overview'
  | 'terrain'
  | 'batteries'
  | 'ingots'
  | 'players'
  | 'chips'
  | 'atmospheres'
  | 'things'
  | 'recipes'
  | 'buildlist';

/** The thing fields that the players tab counts, whichever view edited them. */
export const playerFieldNames: ReadonlySet<string> = new Set([
  'Hydration',
  'Nutrition',
  'Mood',
  'Hygiene',
  'Oxygenation',
  'FoodQuality',
  'HealthCurrent',
  'State',
  'Currency',
  'DaysLived',
]);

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

/** The tab on which `edit` is counted: it follows from the edit alone. */
export function editTab(edit: Edit): TabId {
  switch (edit.kind) {
    case 'SetWorldTime':
      return 'overview';
    case 'RestoreOresInBox':
      return 'terrain';
    case 'SetAtmosphereText':
      return 'atmospheres';
    case 'SetThingText':
      if (playerFieldNames.has(edit.child)) return 'players';
      if (edit.child === 'SourceCode') return 'chips';
      return 'things';
    case 'SetThingNestedText':
      return 'things';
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
