// The one store of the user's pending edits, shared by every editing view, the
// tab bar's badges and the save bar. It outlives views and save switches.

import type { ApplyResult } from '../types/answers';
import { editForField } from '../shared/fieldEdit';
import type { Edit, FieldRef, SetWorldTime } from '../types/edits';
import { errorText, invoke as bridgeInvoke, type Invoke } from './bridge';
import { editKey, fieldMatches } from './editKeys';
import { editTab, type TabId } from './tabs';

export class EditQueue {
  /** At most one edit per key, in the order each key was first queued. */
  edits = $state.raw<Edit[]>([]);
  /** A cmd_apply_edits call is in flight. */
  saving = $state(false);
  lastResult = $state.raw<ApplyResult | null>(null);
  lastError = $state<string | null>(null);

  #invoke: Invoke;

  constructor(invoke: Invoke = bridgeInvoke) {
    this.#invoke = invoke;
  }

  /**
   * Queues `edit` in place of the queued edit with its key, else at the end.
   * An edit of a thing or an atmosphere without a reference id is dropped:
   * it would name no record of the save, and writing it would change nothing.
   */
  queueEdit(edit: Edit): number {
    if ('reference_id' in edit && edit.reference_id === '') return this.edits.length;
    // A fresh object per call: a save tells what it sent from what was queued
    // during the call by identity.
    const entry = { ...edit } as Edit;
    const key = editKey(entry);
    const at = this.edits.findIndex((queued) => editKey(queued) === key);
    const next = [...this.edits];
    if (at < 0) next.push(entry);
    else next[at] = entry;
    this.edits = next;
    return this.edits.length;
  }

  discardEdits(): void {
    this.edits = [];
  }

  /** The queued text of `field` (an empty text too), else `fallback` unchanged. */
  pendingValue<T>(field: FieldRef, fallback: T): string | T {
    for (let i = this.edits.length - 1; i >= 0; i -= 1) {
      const edit = this.edits[i];
      if (fieldMatches(field, edit) && 'value' in edit) return edit.value;
    }
    return fallback;
  }

  /**
   * Queues what a number input holds as the edit of `field`, its text written
   * by `write`. A number input reports an empty value while its text is no
   * complete number ("-", "1e", "1.", cleared): queuing that would write an
   * empty element into the save, or undo what is being typed, so nothing is
   * queued until the input holds a number.
   */
  queueNumberInput(field: FieldRef, text: string, write: (text: string) => string = (typed) => typed): void {
    if (text === '') return;
    this.queueEdit(editForField(field, write(text)));
  }

  /** What the newest queued world time edit that sets `member` sets it to; null when none does. */
  pendingWorldTime<K extends 'date_time_ticks' | 'days_past'>(member: K): SetWorldTime[K] | null {
    for (let i = this.edits.length - 1; i >= 0; i -= 1) {
      const edit = this.edits[i];
      if (edit.kind === 'SetWorldTime' && edit[member] !== null) return edit[member];
    }
    return null;
  }

  isPending(field: FieldRef): boolean {
    return this.edits.some((edit) => fieldMatches(field, edit));
  }

  pendingCountForTab(tab: TabId): number {
    let n = 0;
    for (const edit of this.edits) if (editTab(edit) === tab) n += 1;
    return n;
  }

  get pendingCount(): number {
    return this.edits.length;
  }

  /**
   * Sends the queue with cmd_apply_edits. Edits queued while the call runs are
   * not part of it and stay queued, whatever the answer; null when nothing was
   * saved.
   */
  async saveEdits(): Promise<ApplyResult | null> {
    if (this.edits.length === 0 || this.saving) return null;
    const sent = this.edits;
    this.saving = true;
    this.lastError = null;
    try {
      const result = await this.#invoke<ApplyResult>('cmd_apply_edits', { edits: sent });
      this.lastResult = result;
      const wasSent = new Set<Edit>(sent);
      this.edits = this.edits.filter((edit) => !wasSent.has(edit));
      return result;
    } catch (error) {
      this.lastError = errorText(error);
      return null;
    } finally {
      this.saving = false;
    }
  }
}

/** The page's one queue. */
export const editQueue = new EditQueue();
