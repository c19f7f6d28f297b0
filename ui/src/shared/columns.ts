// How wide each column of a table is: as wide as its widest text (or its
// heading), so no cell is cut but those of a column with a cut width, whose
// longer texts end in an ellipsis. A table wider than its area scrolls inside
// it; no column is ever dropped.

/** The type a cell's text is drawn in, as the theme's classes set it. */
export type CellFont = 'text' | 'small' | 'mono' | 'monoSmall' | 'heading';

/** The width in CSS pixels of `text` drawn in `font`. */
export type Measure = (text: string, font: CellFont) => number;

export interface SizedColumn<T> {
  /** The heading's label, as written (the heading draws it in upper case). */
  label: string;
  /** The text of the column's cell in `row`. */
  text: (row: T) => string;
  /** A text as wide as the widest cell, where that is cheaper to find than every cell's text. */
  widest?: (rows: readonly T[]) => string;
  font: CellFont;
  /** Pixels drawn in the cell beside its text (a mark before it). */
  extra?: number;
  /** Beyond this width, in pixels of text, a cell is cut with an ellipsis. */
  cut?: number;
  /** A sortable heading keeps room for its sort mark, so sorting moves no column. */
  sortable?: boolean;
}

/** A cell's padding, left and right together, and a pixel against rounding. */
export const cellPadding = 16;
const slack = 2;
/** What a sorted heading adds to its label. */
const sortMark = ' ▼';

/**
 * Of many different texts only the longest 200 are measured: the
 * widest text is among the longest in all but pathological lists, and
 * measuring (or sorting) every one of 100,000 ids would cost a noticeable
 * pause when a big save's table opens.
 */
const measureAllUpTo = 2000;
const longestMeasured = 200;

/** The texts of `texts` worth measuring for the widest: all distinct ones, or the longest of many. */
export function widthCandidates(texts: Iterable<string>): string[] {
  const distinct = new Set(texts);
  if (distinct.size <= measureAllUpTo) return [...distinct];
  // The least length among the longest `longestMeasured` texts, by a count per length.
  const perLength: number[] = [];
  for (const text of distinct) perLength[text.length] = (perLength[text.length] ?? 0) + 1;
  let least = perLength.length;
  for (let counted = 0; least > 0 && counted < longestMeasured; ) counted += perLength[--least] ?? 0;
  // Every longer text, then texts of that least length up to the bound.
  const candidates = [...distinct].filter((text) => text.length > least);
  for (const text of distinct) {
    if (candidates.length >= longestMeasured) break;
    if (text.length === least) candidates.push(text);
  }
  return candidates;
}

/** The longest of `texts`: in a monospaced font, also the widest. */
function longest(texts: readonly string[]): string {
  let found = '';
  for (const text of texts) if (text.length > found.length) found = text;
  return found;
}

/** The texts of a column's cells over `rows` to measure for its widest. */
function columnCandidates<T>(column: SizedColumn<T>, rows: readonly T[]): string[] {
  if (rows.length === 0) return [];
  if (column.widest !== undefined) return [column.widest(rows)];
  const texts = rows.map(column.text);
  return column.font === 'mono' || column.font === 'monoSmall' ? [longest(texts)] : widthCandidates(texts);
}

/** The width in pixels of each column over `rows`, cell padding included. */
export function columnWidths<T>(columns: readonly SizedColumn<T>[], rows: readonly T[], measure: Measure): number[] {
  return columns.map((column) => {
    const heading = measure(column.label.toUpperCase() + (column.sortable ? sortMark : ''), 'heading');
    let widest = 0;
    for (const text of columnCandidates(column, rows)) widest = Math.max(widest, measure(text, column.font));
    if (rows.length > 0) widest += column.extra ?? 0;
    if (column.cut !== undefined) widest = Math.min(widest, column.cut);
    return Math.ceil(Math.max(heading, widest)) + cellPadding + slack;
  });
}
