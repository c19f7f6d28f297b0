import { describe, expect, it } from 'vitest';
import { EditQueue } from '../state/editQueue.svelte';
import { FakeInvoke } from '../testing/fakeInvoke';
import { currentVital, equipmentSlotName, healAndRefill, vitalBar, vitalColour, vitals } from './players';

const damage = vitals[0];
const oxygenation = vitals[1];
const nutrition = vitals[2];

describe('currentVital', () => {
  const cases: { name: string; shown: string; loaded: number | null; current: number | null }[] = [
    { name: 'the loaded value as text', shown: '0.98', loaded: 0.98, current: 0.98 },
    { name: 'a queued number', shown: '42', loaded: 82.25, current: 42 },
    { name: 'a queued text read from its leading characters', shown: '12abc', loaded: 82.25, current: 12 },
    { name: 'a queued text without a number falls back to the loaded value', shown: 'abc', loaded: 82.25, current: 82.25 },
    { name: 'an empty queued text falls back too', shown: '', loaded: 0.5, current: 0.5 },
    { name: 'a number that is not finite falls back', shown: '1e999', loaded: 0.5, current: 0.5 },
    { name: 'a null loaded value without a queued one', shown: '', loaded: null, current: null },
  ];
  it.each(cases)('$name', ({ shown, loaded, current }) => {
    expect(currentVital(shown, loaded)).toBe(current);
  });
});

describe('vitalBar', () => {
  const cases: { name: string; value: number | null; vital: typeof damage; fill: number; width: string; colour: string }[] = [
    { name: 'no damage: a full good bar', value: 0, vital: damage, fill: 1, width: '100.0%', colour: 'good' },
    { name: 'full damage: an empty bad bar', value: 100, vital: damage, fill: 0, width: '0.0%', colour: 'bad' },
    { name: 'a null damage counts as 0', value: null, vital: damage, fill: 1, width: '100.0%', colour: 'good' },
    { name: 'damage above the scale is limited', value: 187.5, vital: damage, fill: 0, width: '0.0%', colour: 'bad' },
    { name: 'oxygenation 0.5: warn', value: 0.5, vital: oxygenation, fill: 0.5, width: '50.0%', colour: 'warn' },
    { name: 'a negative value is limited to 0', value: -3, vital: nutrition, fill: 0, width: '0.0%', colour: 'bad' },
    { name: 'nutrition 82.25 with one decimal', value: 82.25, vital: nutrition, fill: 0.8225, width: '82.3%', colour: 'good' },
  ];
  it.each(cases)('$name', ({ value, vital, fill, width, colour }) => {
    const bar = vitalBar(value, vital);
    expect(bar.fill).toBeCloseTo(fill, 12);
    expect(bar.width).toBe(width);
    expect(bar.colour).toBe(colour);
  });

  it('changes colour strictly above two thirds and one third', () => {
    expect([0.67, 0.66, 0.34, 0.33, 0].map(vitalColour)).toEqual(['good', 'warn', 'warn', 'bad', 'bad']);
  });
});

describe('equipmentSlotName', () => {
  it('names the ten known slots and numbers the others', () => {
    expect([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12].map(equipmentSlotName)).toEqual([
      'Hand (left)',
      'Hand (right)',
      'Helmet',
      'Suit',
      'Back',
      'Brain',
      'Uniform',
      'Lungs',
      'Belt',
      'Glasses',
      'Slot 12',
    ]);
  });
});

describe('healAndRefill', () => {
  const heal = [
    ['HealthCurrent', '0'],
    ['Oxygenation', '1'],
    ['Nutrition', '100'],
    ['Hydration', '100'],
    ['Mood', '1'],
    ['Hygiene', '1'],
    ['FoodQuality', '0.5'],
    ['State', 'Alive'],
  ];

  it('queues eight edits in order, counted on the players tab; again it changes nothing', () => {
    const queue = new EditQueue(new FakeInvoke().invoke);
    healAndRefill(queue, '2001');
    const expected = heal.map(([child, value]) => ({ kind: 'SetThingText', reference_id: '2001', child, value }));
    expect(queue.edits).toEqual(expected);
    expect(queue.pendingCountForTab('players')).toBe(8);
    healAndRefill(queue, '2001');
    expect(queue.edits).toEqual(expected);
  });

  it('replaces queued edits of the same fields in place and leaves the others', () => {
    const queue = new EditQueue(new FakeInvoke().invoke);
    queue.queueEdit({ kind: 'SetThingText', reference_id: '2001', child: 'CustomName', value: 'Ada' });
    queue.queueEdit({ kind: 'SetThingText', reference_id: '2001', child: 'Mood', value: '0.2' });
    healAndRefill(queue, '2001');
    const fields = queue.edits.map((edit) => (edit.kind === 'SetThingText' ? `${edit.child}=${edit.value}` : ''));
    expect(fields).toEqual([
      'CustomName=Ada',
      'Mood=1',
      'HealthCurrent=0',
      'Oxygenation=1',
      'Nutrition=100',
      'Hydration=100',
      'Hygiene=1',
      'FoodQuality=0.5',
      'State=Alive',
    ]);
  });
});
