// Display texts shared by the frame, the save bar and the Overview.

import type { ApplyResult, UnmatchedEdit } from '../types/answers';
import { formatCount, formatDateTime } from './intl';
import { dateOfUnixMs, ticksToUnixMs } from './ticks';

/** What a missing value reads. */
export const missing = '—';

/** "{n} {word}", with a plural "s" except for exactly 1. */
export function plural(n: number, word: string): string {
  return `${formatCount(n)} ${word}${n === 1 ? '' : 's'}`;
}

/** The part of a path after its last "/" and after its last "\". */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** The last non-empty component of a path split at "/" and "\"; null when there is none. */
export function lastComponent(path: string): string | null {
  const parts = path.split(/[/\\]/).filter((part) => part !== '');
  return parts.length === 0 ? null : parts[parts.length - 1];
}

/** An installation root as the sidebar shows it: its last three "/" pieces. */
export function shortInstallPath(root: string): string {
  const pieces = root.split('/');
  return pieces.length <= 3 ? root : pieces.slice(-3).join('/');
}

/** A path cut after each "/" and "\", where a shown path may break its line. */
export function pathPieces(path: string): string[] {
  return path.split(/(?<=[/\\])/);
}

/** The counts text of a save's result: what it changed, joined with ", ". */
export function resultCountsText(result: ApplyResult): string {
  const parts: string[] = [];
  if (result.things_modified > 0) {
    parts.push(`${formatCount(result.things_modified)} thing${result.things_modified === 1 ? '' : 's'}`);
  }
  if (result.atmospheres_modified > 0) parts.push(`${formatCount(result.atmospheres_modified)} atmos`);
  if (result.time_set) parts.push('time');
  if (result.blocks_restored > 0) parts.push(`${formatCount(result.blocks_restored)} blocks`);
  return parts.join(', ');
}

/** One edit that matched nothing, as the user can find it: its kind, the record's id and the field. */
export function unmatchedEditText(edit: UnmatchedEdit): string {
  return [edit.kind, edit.reference_id === '' ? '' : `#${edit.reference_id}`, edit.child].filter((part) => part !== '').join(' ');
}

/**
 * What a save's result says besides its counts: the edits that matched
 * nothing, as one text, and the warnings. An answer that lacks the lists
 * (a native side older than the page) has nothing to say.
 */
export function resultNotes(result: ApplyResult): { unmatched: string | null; warnings: string[] } {
  const unmatched = result.unmatched ?? [];
  const n = unmatched.length;
  return {
    unmatched: n === 0 ? null : `but ${plural(n, 'edit')} matched nothing: ${unmatched.map(unmatchedEditText).join(', ')}`,
    warnings: result.warnings ?? [],
  };
}

/** Whether the result carries anything the user must read before it goes. */
export function resultHasNotes(result: ApplyResult): boolean {
  const notes = resultNotes(result);
  return notes.unmatched !== null || notes.warnings.length > 0;
}

/** "{n} pending edit" or "{n} pending edits". */
export function pendingEditsText(n: number): string {
  return `${formatCount(n)} pending edit${n === 1 ? '' : 's'}`;
}

/** The saved date beside the date input: "—" for ticks 0 and for dates before 1970. */
export function ticksToDate(ticks: bigint): string {
  if (ticks === 0n) return missing;
  const ms = ticksToUnixMs(ticks);
  if (ms < 0n) return missing;
  const date = dateOfUnixMs(ms);
  return date === null ? missing : formatDateTime(date);
}
