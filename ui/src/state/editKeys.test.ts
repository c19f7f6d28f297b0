import { describe, expect, it } from 'vitest';
import type { Edit, FieldRef } from '../types/edits';
import { editKey, fieldMatches } from './editKeys';
import { editTab } from './tabs';

const thing = (child: string, value = 'v'): Edit => ({ kind: 'SetThingText', reference_id: '42', child, value });

describe('editKey and editTab', () => {
  const cases: { name: string; edit: Edit; key: string; tab: string }[] = [
    { name: 'thing name', edit: thing('CustomName'), key: 'T:42/CustomName', tab: 'things' },
    { name: 'player field', edit: thing('HealthCurrent'), key: 'T:42/HealthCurrent', tab: 'players' },
    { name: 'days lived', edit: thing('DaysLived'), key: 'T:42/DaysLived', tab: 'players' },
    { name: 'chip source', edit: thing('SourceCode'), key: 'T:42/SourceCode', tab: 'chips' },
    { name: 'field names are case-sensitive', edit: thing('healthcurrent'), key: 'T:42/healthcurrent', tab: 'things' },
    {
      name: 'nested text',
      edit: { kind: 'SetThingNestedText', reference_id: '42', container: 'Health', leaf: 'HealthCurrent', value: '1' },
      key: 'T:42/Health/HealthCurrent',
      tab: 'things',
    },
    {
      name: 'atmosphere',
      edit: { kind: 'SetAtmosphereText', reference_id: '9', child: 'Oxygen', value: '1' },
      key: 'A:9/Oxygen',
      tab: 'atmospheres',
    },
    {
      name: 'date',
      edit: { kind: 'SetWorldTime', date_time_ticks: 1n, days_past: null },
      key: 'W:DateTime',
      tab: 'overview',
    },
    {
      name: 'date at ticks 0 is still a date',
      edit: { kind: 'SetWorldTime', date_time_ticks: 0n, days_past: null },
      key: 'W:DateTime',
      tab: 'overview',
    },
    {
      name: 'days past 0',
      edit: { kind: 'SetWorldTime', date_time_ticks: null, days_past: 0 },
      key: 'W:DaysPast',
      tab: 'overview',
    },
    {
      name: 'empty time edit',
      edit: { kind: 'SetWorldTime', date_time_ticks: null, days_past: null },
      key: 'W:Empty',
      tab: 'overview',
    },
    {
      name: 'restore box ignores its ores',
      edit: {
        kind: 'RestoreOresInBox',
        x_min: -10,
        x_max: 10,
        y_min: -2147483648,
        y_max: 2147483647,
        z_min: 0,
        z_max: 5,
        allowed_ores: ['Iron'],
      },
      key: 'R:-10,10,-2147483648,2147483647,0,5',
      tab: 'terrain',
    },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(editKey(row.edit)).toBe(row.key);
      expect(editTab(row.edit)).toBe(row.tab);
    });
  }
});

describe('fieldMatches', () => {
  const nested: Edit = { kind: 'SetThingNestedText', reference_id: '42', container: 'A', leaf: 'B', value: '' };
  const atmos: Edit = { kind: 'SetAtmosphereText', reference_id: '42', child: 'Oxygen', value: '' };
  const cases: { name: string; field: FieldRef; edit: Edit; matches: boolean }[] = [
    { name: 'same thing field', field: { kind: 'thing', reference_id: '42', child: 'Mood' }, edit: thing('Mood'), matches: true },
    { name: 'other child', field: { kind: 'thing', reference_id: '42', child: 'mood' }, edit: thing('Mood'), matches: false },
    { name: 'other thing', field: { kind: 'thing', reference_id: '43', child: 'Mood' }, edit: thing('Mood'), matches: false },
    {
      name: 'thing ref does not match an atmosphere edit',
      field: { kind: 'thing', reference_id: '42', child: 'Oxygen' },
      edit: atmos,
      matches: false,
    },
    {
      name: 'atmosphere ref',
      field: { kind: 'atmosphere', reference_id: '42', child: 'Oxygen' },
      edit: atmos,
      matches: true,
    },
    {
      name: 'nested ref',
      field: { kind: 'thingNested', reference_id: '42', container: 'A', leaf: 'B' },
      edit: nested,
      matches: true,
    },
    {
      name: 'nested ref with other leaf',
      field: { kind: 'thingNested', reference_id: '42', container: 'A', leaf: 'C' },
      edit: nested,
      matches: false,
    },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(fieldMatches(row.field, row.edit)).toBe(row.matches);
    });
  }
});
