// The build list planner: targets the user collects, and their breadth-first
// expansion through the recipes into intermediates and raw materials.

import type { Recipe } from '../types/answers';
import { compareText, sortStable, thenBy } from './sort';

export interface BuildTarget {
  /** 1 for the first target of a view, then 2, 3, ...; never reused. */
  id: number;
  /** A recipe output, exact text; at most one target per name. */
  name: string;
  /** At least 1. */
  qty: number;
}

export interface IntermediateRow {
  name: string;
  /** The summed need. */
  totalQty: number;
  recipe: Recipe;
  runs: number;
  time: number;
  energy: number;
}

export interface RawRow {
  name: string;
  totalQty: number;
}

export interface BuildPlan {
  intermediates: IntermediateRow[];
  raw: RawRow[];
  totalTime: number;
  totalEnergy: number;
  /** Names of targets that no recipe makes, in target order. */
  unresolved: string[];
}

/** Entries taken from the queue before the expansion stops; it is what ends recipes that lead back to themselves. */
export const maxExpansionSteps = 50_000;

// Sums within this of a whole number count as that number: 3 × 0.1 × 10 is one
// ulp above 3 and must not take a fourth run.
const wholeTolerance = 1e-9;

/** Recipes whose lower-cased output starts with the term, then those that contain it, each in list order, up to `limit`. */
export function suggestRecipes(recipes: readonly Recipe[], text: string, limit: number): Recipe[] {
  const term = text.trim().toLowerCase();
  if (term === '') return [];
  const starts: Recipe[] = [];
  const contains: Recipe[] = [];
  for (const recipe of recipes) {
    const output = recipe.output.toLowerCase();
    if (output.startsWith(term)) starts.push(recipe);
    else if (output.includes(term)) contains.push(recipe);
  }
  return starts.concat(contains).slice(0, limit);
}

/** The first recipe whose output is the trimmed text exactly, or null. */
export function exactRecipe(recipes: readonly Recipe[], text: string): Recipe | null {
  const output = text.trim();
  if (output === '') return null;
  return recipes.find((recipe) => recipe.output === output) ?? null;
}

/** The recipe the Add action takes for the box text: the exact output, else the first suggestion. */
export function recipeForBox(recipes: readonly Recipe[], text: string): Recipe | null {
  return exactRecipe(recipes, text) ?? suggestRecipes(recipes, text, 1)[0] ?? null;
}

/** A quantity typed into a field: a whole number (fraction dropped), 1 when empty, unreadable or below 1. */
export function readQuantity(text: string): number {
  const n = Math.trunc(Number(text.trim()));
  // An empty text reads as 0; an overflowing one as Infinity, which no run count can hold.
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

/** A counter of target ids starting at 1. */
export function targetIds(): () => number {
  let next = 1;
  return () => next++;
}

/** The targets with `qty` more of `name`: the existing target grows in place, else a new one is appended. */
export function addTarget(targets: readonly BuildTarget[], name: string, qty: number, nextId: () => number): BuildTarget[] {
  if (targets.some((target) => target.name === name)) {
    return targets.map((target) => (target.name === name ? { ...target, qty: target.qty + qty } : target));
  }
  return [...targets, { id: nextId(), name, qty }];
}

/** The targets with one target's quantity set. */
export function setTargetQty(targets: readonly BuildTarget[], id: number, qty: number): BuildTarget[] {
  return targets.map((target) => (target.id === id ? { ...target, qty } : target));
}

interface QueueEntry {
  name: string;
  qty: number;
  depth: number;
}

/**
 * Expands the targets breadth first through `byName` (recipeByName). Every
 * entry taken adds its need to its name and queues the ingredients of its
 * recipe scaled by that need, so an item needed in several places is expanded
 * once per place. Needs stay fractional down the tree; only the runs of a row
 * are rounded up.
 */
export function expandBuildList(targets: readonly BuildTarget[], byName: ReadonlyMap<string, Recipe>): BuildPlan {
  // A queue read through a head index: shift() would make the loop quadratic.
  // Entries past the step bound would never be taken, so they are not queued.
  const queue: QueueEntry[] = [];
  const enqueue = (entry: QueueEntry) => {
    if (queue.length < maxExpansionSteps) queue.push(entry);
  };
  const depths = new Map<string, number>();
  const unresolved: string[] = [];
  for (const target of targets) {
    enqueue({ name: target.name, qty: target.qty, depth: 0 });
    depths.set(target.name, 0);
    if (!byName.has(target.name)) unresolved.push(target.name);
  }

  const needs = new Map<string, number>();
  for (let head = 0; head < queue.length; head += 1) {
    const entry = queue[head];
    needs.set(entry.name, (needs.get(entry.name) ?? 0) + entry.qty);
    depths.set(entry.name, Math.max(depths.get(entry.name) ?? entry.depth, entry.depth));
    const recipe = byName.get(entry.name);
    if (recipe === undefined) continue;
    for (const ingredient of recipe.ingredients) {
      enqueue({ name: ingredient.name, qty: (ingredient.quantity ?? Number.NaN) * entry.qty, depth: entry.depth + 1 });
    }
  }

  const intermediates: IntermediateRow[] = [];
  const raw: RawRow[] = [];
  let totalTime = 0;
  let totalEnergy = 0;
  for (const [name, totalQty] of needs) {
    const recipe = byName.get(name);
    if (recipe === undefined) {
      raw.push({ name, totalQty });
      continue;
    }
    const whole = Math.round(totalQty);
    const runs = Math.abs(totalQty - whole) <= wholeTolerance ? whole : Math.ceil(totalQty);
    const time = (recipe.time ?? 0) * runs;
    const energy = (recipe.energy ?? 0) * runs;
    totalTime += time;
    totalEnergy += energy;
    intermediates.push({ name, totalQty, recipe, runs, time, energy });
  }

  const byRowName = (a: { name: string }, b: { name: string }) => compareText(a.name, b.name);
  return {
    intermediates: sortStable(
      intermediates,
      thenBy((a, b) => depths.get(a.name)! - depths.get(b.name)!, byRowName),
    ),
    raw: sortStable(raw, byRowName),
    totalTime,
    totalEnergy,
    unresolved,
  };
}
