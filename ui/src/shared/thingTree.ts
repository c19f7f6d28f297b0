// The Things view's containment tree: its roots, which roots a search keeps,
// and the tree flattened into the lines that are drawn. Reference ids are
// meant to be unique, but a save may repeat one and so put a thing below
// itself; every walk here keeps a visited set and uses its own stack instead
// of recursion, so no save can make it loop or overflow.

import type { ThingDetail } from '../types/answers';
import { compareNumbers, leadingInteger } from './numbers';
import { sortStable, thenBy } from './sort';
import { childrenByParent, containerIds, hasParent, rowMatches, type ThingRow } from './things';

export interface ThingTree {
  children: Map<string, ThingDetail[]>;
  containers: Set<string>;
  /** Things without a parent: containers first, then prefab (lower case, code units), then reference id. */
  roots: ThingRow[];
  /** Every thing carrying each reference id, for walking from a thing up to its ancestors. */
  withId: Map<string, ThingDetail[]>;
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The tree's maps and ordered roots, built once per list of things (as `thingRows` gives them). */
export function buildThingTree(rows: readonly ThingRow[]): ThingTree {
  const things = rows.map((row) => row.thing);
  const children = childrenByParent(things);
  const containers = containerIds(children);
  const withId = new Map<string, ThingDetail[]>();
  for (const thing of things) {
    const list = withId.get(thing.reference_id);
    if (list === undefined) withId.set(thing.reference_id, [thing]);
    else list.push(thing);
  }
  const keyed = rows
    .filter((row) => !hasParent(row.thing))
    .map((row) => ({
      row,
      container: containers.has(row.thing.reference_id) ? 0 : 1,
      ref: leadingInteger(row.thing.reference_id),
    }));
  type Root = (typeof keyed)[number];
  const order = thenBy<Root>(
    (a, b) => a.container - b.container,
    (a, b) => byCodeUnits(a.row.prefabLower, b.row.prefabLower),
    (a, b) => compareNumbers(a.ref, b.ref),
  );
  const roots = sortStable(keyed, order).map((root) => root.row);
  return { children, containers, roots, withId };
}

/**
 * The roots that a search term keeps (all of them for an empty term): those
 * that match, or that have a matching thing anywhere below them. One pass
 * marks every id above each matching thing, so each thing is tested once
 * whatever the number of roots.
 */
export function searchRoots(tree: ThingTree, rows: readonly ThingRow[], term: string): ThingRow[] {
  if (term === '') return tree.roots;
  // Ids that have a matching thing somewhere below them.
  const above = new Set<string>();
  const stack: string[] = [];
  for (const row of rows) {
    const { thing } = row;
    if (!hasParent(thing) || above.has(thing.parent_reference_id) || !rowMatches(row, term)) continue;
    stack.push(thing.parent_reference_id);
    while (stack.length > 0) {
      const id = stack.pop()!;
      if (above.has(id)) continue;
      above.add(id);
      for (const holder of tree.withId.get(id) ?? []) if (hasParent(holder)) stack.push(holder.parent_reference_id);
    }
  }
  return tree.roots.filter((root) => above.has(root.thing.reference_id) || rowMatches(root, term));
}

export interface TreeLine {
  thing: ThingDetail;
  depth: number;
  container: boolean;
  open: boolean;
  /** The number of things in the container. */
  childCount: number;
}

/**
 * Which containers of the tree are open. The user opens and closes them one by
 * one; a search opens every container, and what the user closes during a
 * search stays closed only while that search term stands. Containers are named
 * by reference id, which a container always has: its things name it by it.
 */
export interface OpenContainers {
  /** Opened by the user while no search runs. */
  opened: ReadonlySet<string>;
  /** Closed by the user during the search for `closedFor`. */
  closed: ReadonlySet<string>;
  closedFor: string;
}

export const noContainerOpen: OpenContainers = { opened: new Set(), closed: new Set(), closedFor: '' };

/** Is the container `id` open while the search term is `term` (see `searchTerm`; empty for none)? */
export function isContainerOpen(state: OpenContainers, id: string, term: string): boolean {
  if (term === '') return state.opened.has(id);
  return state.closedFor !== term || !state.closed.has(id);
}

function withMember(set: ReadonlySet<string>, id: string, member: boolean): Set<string> {
  const next = new Set(set);
  if (member) next.add(id);
  else next.delete(id);
  return next;
}

/** The state with the container `id` opened or closed by the user while the search term is `term`. */
export function setContainerOpen(state: OpenContainers, id: string, term: string, open: boolean): OpenContainers {
  if (term === '') return { ...state, opened: withMember(state.opened, id, open) };
  const closed = state.closedFor === term ? state.closed : new Set<string>();
  return { ...state, closed: withMember(closed, id, !open), closedFor: term };
}

/**
 * The lines drawn for `roots`: each root, and below each open container its
 * children in children order. A thing is drawn at most once, at the first
 * place that reaches it, so a repeated id ends the walk instead of drawing
 * the same things again below themselves.
 */
export function treeLines(tree: ThingTree, roots: readonly ThingRow[], isOpen: (id: string) => boolean): TreeLine[] {
  const lines: TreeLine[] = [];
  const claimed = new Set<ThingDetail>();
  // Two stacks side by side: the things still to draw and their depths.
  const things: ThingDetail[] = [];
  const depths: number[] = [];
  for (let r = roots.length - 1; r >= 0; r -= 1) {
    things.push(roots[r].thing);
    depths.push(0);
    claimed.add(roots[r].thing);
  }
  while (things.length > 0) {
    const thing = things.pop()!;
    const depth = depths.pop()!;
    const container = tree.containers.has(thing.reference_id);
    const children = container ? tree.children.get(thing.reference_id)! : [];
    const open = container && isOpen(thing.reference_id);
    lines.push({ thing, depth, container, open, childCount: children.length });
    if (!open) continue;
    for (let c = children.length - 1; c >= 0; c -= 1) {
      const child = children[c];
      if (claimed.has(child)) continue;
      claimed.add(child);
      things.push(child);
      depths.push(depth + 1);
    }
  }
  return lines;
}
