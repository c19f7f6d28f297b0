import { describe, expect, it } from 'vitest';
import { editKey, fieldMatches } from '../state/editKeys';
import type { FieldRef } from '../types/edits';
import { editForField } from './fieldEdit';

describe('editForField', () => {
  const fields: FieldRef[] = [
    { kind: 'thing', reference_id: '7', child: 'CustomName' },
    { kind: 'thingNested', reference_id: '7', container: 'WorldPosition', leaf: 'x' },
    { kind: 'atmosphere', reference_id: '9', child: 'Oxygen' },
  ];
  it.each(fields)('builds the $kind edit that its field reference finds again', (field) => {
    const edit = editForField(field, '');
    expect(fieldMatches(field, edit)).toBe(true);
    expect(edit).toMatchObject({ ...field, kind: expect.any(String), value: '' });
  });

  it('keys the three kinds apart', () => {
    expect(fields.map((field) => editKey(editForField(field, 'v')))).toEqual([
      'T:7/CustomName',
      'T:7/WorldPosition/x',
      'A:9/Oxygen',
    ]);
  });
});
