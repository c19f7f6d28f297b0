// The edit that sets the field a view names with a `FieldRef`.

import type { Edit, FieldRef } from '../types/edits';

/** The `SetThingText`, `SetThingNestedText` or `SetAtmosphereText` that writes `value` into `field`. */
export function editForField(field: FieldRef, value: string): Edit {
  switch (field.kind) {
    case 'thing':
      return { kind: 'SetThingText', reference_id: field.reference_id, child: field.child, value };
    case 'thingNested':
      return {
        kind: 'SetThingNestedText',
        reference_id: field.reference_id,
        container: field.container,
        leaf: field.leaf,
        value,
      };
    case 'atmosphere':
      return { kind: 'SetAtmosphereText', reference_id: field.reference_id, child: field.child, value };
  }
}
