// Date-time ticks: 100 ns units counted from 1601-01-01 00:00 UTC (a Windows
// file time, which is what the game writes: about 1.3e17 for dates in the
// 2020s), as signed 64-bit integers. All arithmetic here is bigint: a tick
// count never passes through a double.

/** The tick count of 1970-01-01 00:00 UTC. */
export const unixEpochTicks = 116444736000000000n;

const ticksPerMs = 10000n;

/** Whole milliseconds since 1970 of `ticks`, the quotient truncated toward zero. */
export function ticksToUnixMs(ticks: bigint): bigint {
  return (ticks - unixEpochTicks) / ticksPerMs;
}

/** The ticks of `ms` whole milliseconds since 1970, exactly. */
export function unixMsToTicks(ms: number | bigint): bigint {
  return unixEpochTicks + BigInt(ms) * ticksPerMs;
}

/** A Date for `ms` since 1970, or null when no valid date has that time. */
export function dateOfUnixMs(ms: bigint): Date | null {
  // Dates reach ±8.64e15 ms; anything further is no date (and no double rounding matters).
  if (ms > 8640000000000000n || ms < -8640000000000000n) return null;
  const date = new Date(Number(ms));
  return Number.isNaN(date.getTime()) ? null : date;
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/**
 * The value of a local date-and-time input for `ms` since 1970, read in the
 * local time zone: "YYYY-MM-DDTHH:MM". Empty for a time that is no valid date
 * or lies before the year 1000, which the input cannot hold.
 */
export function toLocalInputValue(ms: bigint): string {
  const date = dateOfUnixMs(ms);
  if (date === null) return '';
  const year = date.getFullYear();
  if (year < 1000) return '';
  return `${year}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}T${pad2(date.getHours())}:${pad2(date.getMinutes())}`;
}

const localInput = /^(\d{4,})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3})\d*)?)?$/;

/**
 * Milliseconds since 1970 of a local date-and-time input's text, read field by
 * field in the local time zone; null when the text is no such date.
 */
export function parseLocalInputValue(text: string): number | null {
  const match = localInput.exec(text);
  if (!match) return null;
  const [year, month, day, hour, minute] = match.slice(1, 6).map(Number);
  const second = match[6] === undefined ? 0 : Number(match[6]);
  const milli = match[7] === undefined ? 0 : Number(match[7].padEnd(3, '0'));
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  // The field constructor maps years 0-99 to 1900-1999; setFullYear does not.
  // The day comes first and the time of day after it, on that day: a time set
  // on a stand-in day would take that day's clock change along.
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month - 1, day);
  date.setHours(hour, minute, second, milli);
  const ms = date.getTime();
  if (Number.isNaN(ms) || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return ms;
}

/**
 * The date input's value for a tick count: empty for ticks 0 and below, which
 * a save holds for no date.
 */
export function inputValueOfTicks(ticks: bigint): string {
  return ticks <= 0n ? '' : toLocalInputValue(ticksToUnixMs(ticks));
}

/**
 * The ticks a date input's text stands for; null when the text is no date or
 * lies before the tick epoch. Years typed digit by digit pass through 0002,
 * 0020 and 0203 before they reach 2031: those are all before 1601, so none of
 * them is taken for the user's date.
 */
export function ticksOfInputValue(text: string): bigint | null {
  const ms = parseLocalInputValue(text);
  if (ms === null) return null;
  const ticks = unixMsToTicks(ms);
  return ticks <= 0n ? null : ticks;
}

/**
 * The integer a days input holds, read from its leading digits with an
 * optional sign first ("12.7" reads 12); null when there is none.
 */
export function parseDaysInput(text: string): number | null {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

/** The days past that a typed or stepped number queues: never below 0. */
export function clampDays(n: number): number {
  return Math.max(0, Math.trunc(n));
}
