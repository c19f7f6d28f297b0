// The build list's targets, kept for as long as the program runs: leaving the
// Build list tab, or saving, does not lose them. One list for the page.

import { addTarget, setTargetQty, targetIds, type BuildTarget } from '../shared/buildPlan';

export class BuildList {
  targets = $state.raw<BuildTarget[]>([]);
  /** The targets as they were before the last Clear all, while it can be undone; null when it cannot. */
  cleared = $state.raw<BuildTarget[] | null>(null);

  // Ids stay unique for the list's whole life, an undone Clear all included.
  readonly #nextId = targetIds();

  /** Adds `qty` of `name`: the target of that name grows, else a new one is appended. */
  add(name: string, qty: number): void {
    this.targets = addTarget(this.targets, name, qty, this.#nextId);
    // A list built anew is no longer the one a Clear all emptied.
    this.cleared = null;
  }

  setQty(id: number, qty: number): void {
    this.targets = setTargetQty(this.targets, id, qty);
  }

  remove(id: number): void {
    this.targets = this.targets.filter((target) => target.id !== id);
  }

  /** Empties the list, keeping what it held for `undoClear`. */
  clear(): void {
    if (this.targets.length === 0) return;
    this.cleared = this.targets;
    this.targets = [];
  }

  /** Brings back the targets of the last Clear all. */
  undoClear(): void {
    if (this.cleared === null) return;
    this.targets = this.cleared;
    this.cleared = null;
  }
}

/** The page's one build list. */
export const buildList = new BuildList();
