// Sorting tens of thousands of rows: each row's key is computed once, and a
// text column compares by collation rank. Ranking the distinct texts once
// (there are far fewer of them: prefabs, types) turns each comparison into an
// integer one with the collator's order.

import { compareNumbers } from './numbers';
import { compareText, sortStable } from './sort';

/** Each distinct text's place in collation order; texts the collator holds equal share a rank. */
export function collationRanks(texts: Iterable<string>): Map<string, number> {
  const distinct = [...new Set(texts)].sort(compareText);
  const ranks = new Map<string, number>();
  let rank = 0;
  for (let i = 0; i < distinct.length; i += 1) {
    if (i > 0 && compareText(distinct[i - 1], distinct[i]) !== 0) rank += 1;
    ranks.set(distinct[i], rank);
  }
  return ranks;
}

/** A sorted copy of `items` by a numeric key computed once per item; stable in both directions. */
export function sortByKey<T>(items: readonly T[], keyOf: (item: T) => number, descending = false): T[] {
  const keyed = items.map((item) => ({ item, key: keyOf(item) }));
  return sortStable(keyed, (a, b) => compareNumbers(a.key, b.key), descending).map((entry) => entry.item);
}

/** A sorted copy of `items` by a text in collation order; stable in both directions. */
export function sortByText<T>(items: readonly T[], textOf: (item: T) => string, descending = false): T[] {
  const ranks = collationRanks(items.map(textOf));
  return sortByKey(items, (item) => ranks.get(textOf(item))!, descending);
}

/** What each column sorts by: a text in collation order, or a number. */
export type SortBy<T> = { text: (item: T) => string } | { number: (item: T) => number };

/** A sorted copy of `items`, stable in both directions. */
export function sortItems<T>(items: readonly T[], by: SortBy<T>, descending: boolean): T[] {
  return 'text' in by ? sortByText(items, by.text, descending) : sortByKey(items, by.number, descending);
}
