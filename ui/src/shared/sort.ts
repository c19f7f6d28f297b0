// Sorting shared by the tables: one collator for texts, and a stable sort
// whose descending order reverses the comparison, so that rows comparing equal
// keep their order in both directions.

import { currentLocale } from './intl';

let collator: Intl.Collator | null = null;
let collatorLocale: string | undefined;

/** Compares two texts with the locale-aware collation of the current locale (no numeric collation). */
export function compareText(a: string, b: string): number {
  const locale = currentLocale();
  if (collator === null || collatorLocale !== locale) {
    collator = new Intl.Collator(locale);
    collatorLocale = locale;
  }
  return collator.compare(a, b);
}

/** A sorted copy of `items`; equal items keep their order, ascending or descending. */
export function sortStable<T>(items: readonly T[], compare: (a: T, b: T) => number, descending = false): T[] {
  // Array.prototype.sort is stable; reversing the comparison rather than the
  // result keeps equal items in list order when descending.
  const order = descending ? (a: T, b: T) => compare(b, a) : compare;
  return items.slice().sort(order);
}

/** Orders by the first comparison that tells two items apart. */
export function thenBy<T>(...compares: ((a: T, b: T) => number)[]): (a: T, b: T) => number {
  return (a, b) => {
    for (const compare of compares) {
      const order = compare(a, b);
      if (order !== 0) return order;
    }
    return 0;
  };
}
