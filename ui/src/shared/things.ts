// The Things view's model: maps over the saved things, the table's rows with
// keys computed once per list, and the search. Players reuse the children map.

import type { ThingDetail } from '../types/answers';
import { leadingInteger, leadingNumber } from './numbers';
import { recordKey } from './recordKey';
import { sortByKey, sortItems, type SortBy } from './sortKeys';

/** An id text that names nothing: a parent, pipe network or owner id that is empty or "0". */
export function isNoId(id: string): boolean {
  return id === '' || id === '0';
}

/** Without a parent a thing lies in the world. */
export function hasParent(thing: ThingDetail): boolean {
  return !isNoId(thing.parent_reference_id);
}

/** The thing's `xsi_type`, "Unknown" when empty. */
export function thingType(thing: ThingDetail): string {
  return thing.xsi_type === '' ? 'Unknown' : thing.xsi_type;
}

/** The custom name, else the prefab. */
export function thingLabel(thing: ThingDetail): string {
  return thing.custom_name === '' ? thing.prefab : thing.custom_name;
}

/** Shown after an item as "×{quantity}": not for an empty quantity or "0". */
export function showsQuantity(thing: ThingDetail): boolean {
  return thing.quantity !== '' && thing.quantity !== '0';
}

/** Reference id to thing, over things with an id; a later thing with the same id wins. */
export function thingsById(things: readonly ThingDetail[]): Map<string, ThingDetail> {
  const byId = new Map<string, ThingDetail>();
  for (const thing of things) if (thing.reference_id !== '') byId.set(thing.reference_id, thing);
  return byId;
}

/**
 * Parent id to the things that name it, each list in slot order (the leading
 * integer of `parent_slot_id`), equal slots in list order. Things without a
 * parent are in no list.
 */
export function childrenByParent(things: readonly ThingDetail[]): Map<string, ThingDetail[]> {
  const children = new Map<string, ThingDetail[]>();
  for (const thing of things) {
    if (!hasParent(thing)) continue;
    const list = children.get(thing.parent_reference_id);
    if (list === undefined) children.set(thing.parent_reference_id, [thing]);
    else list.push(thing);
  }
  for (const [parent, list] of children) {
    if (list.length > 1) children.set(parent, sortByKey(list, (thing) => leadingInteger(thing.parent_slot_id)));
  }
  return children;
}

/** Every id that some thing names as its parent, whether or not a thing has it. */
export function containerIds(children: ReadonlyMap<string, readonly ThingDetail[]>): Set<string> {
  return new Set(children.keys());
}

/** A thing with its search texts, computed once per list rather than per keystroke. */
export interface ThingRow {
  thing: ThingDetail;
  /** Tells rows apart for the selection, also where the save gives a thing no id. */
  key: string;
  type: string;
  prefabLower: string;
  nameLower: string;
}

export function thingRows(things: readonly ThingDetail[]): ThingRow[] {
  return things.map((thing, index) => ({
    thing,
    key: recordKey(thing.reference_id, index),
    type: thingType(thing),
    prefabLower: thing.prefab.toLowerCase(),
    nameLower: thing.custom_name.toLowerCase(),
  }));
}

/** The search box's text as the filters use it: trimmed, lower case. */
export function searchTerm(search: string): string {
  return search.trim().toLowerCase();
}

/** Does the row match the search term (see `searchTerm`)? Prefab, custom name or reference id, as substrings. */
export function rowMatches(row: ThingRow, term: string): boolean {
  return row.prefabLower.includes(term) || row.nameLower.includes(term) || row.thing.reference_id.includes(term);
}

export type ThingSortKey = 'ref' | 'prefab' | 'type' | 'name' | 'qty' | 'parent';

export interface ThingSort {
  key: ThingSortKey;
  descending: boolean;
}

export const initialThingSort: ThingSort = { key: 'prefab', descending: false };

/** A heading click: the sorted column flips, another one becomes the key, ascending. */
export function nextThingSort(sort: ThingSort, clicked: ThingSortKey): ThingSort {
  return clicked === sort.key ? { key: clicked, descending: !sort.descending } : { key: clicked, descending: false };
}

const thingSortBy: Record<ThingSortKey, SortBy<ThingRow>> = {
  ref: { number: (row) => leadingInteger(row.thing.reference_id) },
  prefab: { text: (row) => row.thing.prefab },
  type: { text: (row) => row.type },
  name: { text: (row) => row.thing.custom_name },
  qty: { number: (row) => leadingNumber(row.thing.quantity) },
  parent: { number: (row) => leadingInteger(row.thing.parent_reference_id) },
};

/** The rows in sort order, stable in both directions. */
export function sortThingRows(rows: readonly ThingRow[], sort: ThingSort): ThingRow[] {
  return sortItems(rows, thingSortBy[sort.key], sort.descending);
}

/** The type filter's value that lets every type through. */
export const allTypes = 'All';

/**
 * The rows of `sorted` that pass the type filter and the search, in their
 * order. Filtering a sorted list gives what sorting the filtered one would,
 * so a keystroke costs one pass and no sort.
 */
export function filterThingRows(sorted: readonly ThingRow[], typeFilter: string, search: string): ThingRow[] {
  const term = searchTerm(search);
  if (typeFilter === allTypes && term === '') return sorted as ThingRow[];
  return sorted.filter(
    (row) => (typeFilter === allTypes || row.type === typeFilter) && (term === '' || rowMatches(row, term)),
  );
}
