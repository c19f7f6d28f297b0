// Reading numbers out of the save's texts and writing numbers for the views:
// fixed decimals without "-0", the texts of edit fields, positions.

import { missing } from './format';

const leadingNumberPattern = /^\s*[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/;
const leadingIntegerPattern = /^\s*[+-]?\d+/;

/** The decimal number at the start of `text` (after blanks; sign, fraction, exponent optional); null when there is none. */
export function readLeadingNumber(text: string): number | null {
  const match = leadingNumberPattern.exec(text);
  // Adding 0 turns a "-0" into 0.
  return match === null ? null : Number(match[0]) + 0;
}

/** The leading decimal number of `text`, 0 when there is none. */
export function leadingNumber(text: string): number {
  return readLeadingNumber(text) ?? 0;
}

/** The value of the leading decimal digits of `text` (after blanks and a sign), 0 when there are none. */
export function leadingInteger(text: string): number {
  const match = leadingIntegerPattern.exec(text);
  return match === null ? 0 : Number(match[0]) + 0;
}

/** Orders numbers without NaN: equal infinities tie. */
export function compareNumbers(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** `n` with `digits` decimals; a value that rounds to zero never reads "-0". */
export function fixed(n: number, digits: number): string {
  const text = n.toFixed(digits);
  return text.startsWith('-') && Number(text) === 0 ? text.slice(1) : text;
}

/**
 * The text a vital's field queues: an integer in plain decimal, another
 * finite number with 6 significant digits and no trailing zeros, "0" for a
 * number that is not finite.
 */
export function formatEditNumber(n: number): string {
  if (!Number.isFinite(n)) return '0';
  // BigInt writes big integers without an exponent, and -0 as "0".
  if (Number.isInteger(n)) return BigInt(n).toString();
  return String(Number(n.toPrecision(6)));
}

/**
 * A loaded number as an edit field shows it: the shortest decimal that reads
 * back as the same number, plain from 1e-6 up to below 1e21, exponent notation
 * outside; empty for a value the save did not give as a finite number.
 */
export function formatLoadedNumber(n: number | null): string {
  return n === null || !Number.isFinite(n) ? '' : String(n);
}

/** `n` with `digits` decimals; "—" for a value the save did not hold as a finite number. */
export function fixedOrMissing(n: number | null, digits: number): string {
  return n === null || !Number.isFinite(n) ? missing : fixed(n, digits);
}

/** The coordinates with `digits` decimals each, joined by ", "; "—" without a position. */
export function formatCoordinates(position: readonly (number | null)[] | null, digits: number): string {
  if (position === null) return missing;
  return position.map((v) => fixedOrMissing(v, digits)).join(', ');
}

/** "x, y, z" with one decimal each; "—" without a position or for a coordinate that is not finite. */
export function formatPosition(position: readonly (number | null)[] | null): string {
  return formatCoordinates(position, 1);
}

/**
 * A `formatPosition` text at least as long as that of every position given,
 * found from each coordinate's extremes rather than by writing every text:
 * each coordinate's longest text is that of its largest or its smallest value.
 */
export function longestPosition(positions: Iterable<readonly (number | null)[] | null>): string {
  const least = [Infinity, Infinity, Infinity];
  const most = [-Infinity, -Infinity, -Infinity];
  let any = false;
  for (const position of positions) {
    if (position === null) continue;
    any = true;
    for (let i = 0; i < 3; i += 1) {
      const v = position[i];
      if (v === null || !Number.isFinite(v)) continue;
      least[i] = Math.min(least[i], v);
      most[i] = Math.max(most[i], v);
    }
  }
  if (!any) return missing;
  const axes = least.map((low, i) => {
    if (low === Infinity) return missing;
    const [a, b] = [fixed(low, 1), fixed(most[i], 1)];
    return a.length >= b.length ? a : b;
  });
  return axes.join(', ');
}
