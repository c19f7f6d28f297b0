// A recipe's condition texts, as the recipe reader writes them, read back into
// temperature and pressure ranges for the ingot calculator.

import { formatQuantity } from './recipes';

export interface ConditionRange {
  min: number;
  /** Absent for an open range ("≥"). */
  max?: number;
}

export interface ParsedConditions {
  /** Texts of no temperature or pressure form, in order. */
  other: string[];
  tempK?: ConditionRange;
  tempC?: ConditionRange;
  pressureKpa?: ConditionRange;
}

// The reader writes an open range for a stop of 99999 or more.
const openBound = 99999;

// A number is a run of digits and points; the whole text must match.
const forms: { pattern: RegExp; kind: 'temp' | 'pressure' }[] = [
  { pattern: /^Temp ≥ ([0-9.]+) K$/, kind: 'temp' },
  { pattern: /^Temp ([0-9.]+)–([0-9.]+) K$/, kind: 'temp' },
  { pattern: /^Pressure ≥ ([0-9.]+) kPa$/, kind: 'pressure' },
  { pattern: /^Pressure ([0-9.]+)–([0-9.]+) kPa$/, kind: 'pressure' },
];

/** The range a text of one of the four forms gives, or null. */
function parseRange(text: string): { kind: 'temp' | 'pressure'; range: ConditionRange } | null {
  for (const { pattern, kind } of forms) {
    const match = pattern.exec(text);
    if (match === null) continue;
    // parseFloat reads the longest valid leading part: "1.5.2" is 1.5.
    const min = Number.parseFloat(match[1]);
    const max = match[2] === undefined ? undefined : Number.parseFloat(match[2]);
    // A run of points alone ("..") is no number at all.
    if (Number.isNaN(min) || (max !== undefined && Number.isNaN(max))) return null;
    return { kind, range: max === undefined ? { min } : { min, max } };
  }
  return null;
}

/** Sorts condition texts into temperature, pressure and the rest; a later range of one kind replaces an earlier one. */
export function parseConditions(texts: readonly string[]): ParsedConditions {
  const parsed: ParsedConditions = { other: [] };
  for (const text of texts) {
    const found = parseRange(text);
    if (found === null) parsed.other.push(text);
    else if (found.kind === 'temp') parsed.tempK = found.range;
    else parsed.pressureKpa = found.range;
  }
  if (parsed.tempK !== undefined) {
    const { min, max } = parsed.tempK;
    parsed.tempC = max === undefined ? { min: kelvinToCelsius(min) } : { min: kelvinToCelsius(min), max: kelvinToCelsius(max) };
  }
  return parsed;
}

/** Kelvin to degrees Celsius with one decimal, halves rounded up. */
export function kelvinToCelsius(k: number): number {
  return Math.round((k - 273.15) * 10) / 10;
}

function isClosed(range: ConditionRange): range is Required<ConditionRange> {
  return range.max !== undefined && range.max < openBound;
}

/** "{a}–{b} K ({c}–{d} °C)" for a closed range, else "≥ {a} K (≥ {c} °C)". */
export function formatTemperature(tempK: ConditionRange, tempC: ConditionRange): string {
  if (isClosed(tempK) && tempC.max !== undefined) {
    return `${formatQuantity(tempK.min)}–${formatQuantity(tempK.max)} K (${formatQuantity(tempC.min)}–${formatQuantity(tempC.max)} °C)`;
  }
  return `≥ ${formatQuantity(tempK.min)} K (≥ ${formatQuantity(tempC.min)} °C)`;
}

/** "{a}–{b} kPa" for a closed range, else "≥ {a} kPa". */
export function formatPressure(range: ConditionRange): string {
  return isClosed(range) ? `${formatQuantity(range.min)}–${formatQuantity(range.max)} kPa` : `≥ ${formatQuantity(range.min)} kPa`;
}
