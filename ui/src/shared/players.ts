// The Players view's model: the vitals with their bars, the equipment slots,
// and "Heal & refill".

import type { Edit, SetThingText } from '../types/edits';
import type { HumanDamage, HumanDetail } from '../types/answers';
import { readLeadingNumber } from './numbers';

export interface Vital {
  label: string;
  /** The element that a `SetThingText` edit of this vital names. */
  field: string;
  scale: number;
  /** The bar fills as the value falls: a damage of 0 is a full bar. */
  inverted: boolean;
  loaded: (human: HumanDetail) => number | null;
}

export const vitals: readonly Vital[] = [
  { label: 'Damage (total)', field: 'HealthCurrent', scale: 100, inverted: true, loaded: (h) => h.health_current },
  { label: 'Oxygenation', field: 'Oxygenation', scale: 1, inverted: false, loaded: (h) => h.oxygenation },
  { label: 'Nutrition', field: 'Nutrition', scale: 100, inverted: false, loaded: (h) => h.nutrition },
  { label: 'Hydration', field: 'Hydration', scale: 100, inverted: false, loaded: (h) => h.hydration },
  { label: 'Mood', field: 'Mood', scale: 1, inverted: false, loaded: (h) => h.mood },
  { label: 'Hygiene', field: 'Hygiene', scale: 1, inverted: false, loaded: (h) => h.hygiene },
  { label: 'Food quality', field: 'FoodQuality', scale: 1, inverted: false, loaded: (h) => h.food_quality },
];

/**
 * A vital's current value from the text the queue gives for it (the loaded
 * value's text when nothing is queued): the number its leading characters
 * read as when that is finite, else the loaded value.
 */
export function currentVital(shown: string, loaded: number | null): number | null {
  const value = readLeadingNumber(shown);
  return value !== null && Number.isFinite(value) ? value : loaded;
}

export type VitalColour = 'good' | 'warn' | 'bad';

/** Above two thirds good, above one third warn, else bad. */
export function vitalColour(fill: number): VitalColour {
  if (fill > 0.66) return 'good';
  if (fill > 0.33) return 'warn';
  return 'bad';
}

export interface VitalBar {
  /** 0..1 of the bar's width. */
  fill: number;
  /** The fill as a CSS width with one decimal. */
  width: string;
  colour: VitalColour;
}

/** The bar of a vital: its value over the scale, limited to 0..1 (none counts as 0), turned round when inverted. */
export function vitalBar(value: number | null, vital: Pick<Vital, 'scale' | 'inverted'>): VitalBar {
  const ratio = Math.min(1, Math.max(0, (value ?? 0) / vital.scale)) || 0;
  const fill = vital.inverted ? 1 - ratio : ratio;
  return { fill, width: `${(fill * 100).toFixed(1)}%`, colour: vitalColour(fill) };
}

const slotNames = ['Hand (left)', 'Hand (right)', 'Helmet', 'Suit', 'Back', 'Brain', 'Uniform', 'Lungs', 'Belt', 'Glasses'];

/** The name of a human's slot by its number; "Slot {n}" beyond the known ones. */
export function equipmentSlotName(slot: number): string {
  return slotNames[slot] ?? `Slot ${slot}`;
}

const healValues: readonly [string, string][] = [
  ['HealthCurrent', '0'],
  ['Oxygenation', '1'],
  ['Nutrition', '100'],
  ['Hydration', '100'],
  ['Mood', '1'],
  ['Hygiene', '1'],
  ['FoodQuality', '0.5'],
  ['State', 'Alive'],
];

/** The eight edits of "Heal & refill", in order. */
export function healAndRefillEdits(referenceId: string): SetThingText[] {
  return healValues.map(([child, value]) => ({ kind: 'SetThingText', reference_id: referenceId, child, value }));
}

/** Queues "Heal & refill": each edit replaces a queued edit of its field in place, else is appended. */
export function healAndRefill(queue: { queueEdit(edit: Edit): number }, referenceId: string): void {
  for (const edit of healAndRefillEdits(referenceId)) queue.queueEdit(edit);
}

export const damageFields: readonly { label: string; key: keyof HumanDamage }[] = [
  { label: 'Brute', key: 'brute' },
  { label: 'Burn', key: 'burn' },
  { label: 'Oxygen', key: 'oxygen' },
  { label: 'Hydration', key: 'hydration' },
  { label: 'Starvation', key: 'starvation' },
  { label: 'Toxic', key: 'toxic' },
  { label: 'Radiation', key: 'radiation' },
  { label: 'Stun', key: 'stun' },
  { label: 'Decay', key: 'decay' },
];
