// Which rows of a long list are drawn: only those in or near the scrolled-to
// part, with the height of the rest held by two spacers, so every row is
// reachable by scrolling and the page draws a few dozen rows at a time.

export interface RowWindow {
  /** The first drawn row. */
  start: number;
  /** One past the last drawn row. */
  end: number;
  /** Height in pixels of the rows before `start` and after `end - 1`. */
  before: number;
  after: number;
}

/**
 * The rows to draw for a list of `count` rows of `rowHeight` pixels scrolled to
 * `scrollTop` in a viewport `viewportHeight` high, with `overscan` rows more on
 * each side. A scroll position past the end (the list got shorter) draws the
 * last rows.
 */
export function rowWindow(count: number, rowHeight: number, scrollTop: number, viewportHeight: number, overscan = 10): RowWindow {
  const visible = Math.ceil(Math.max(0, viewportHeight) / rowHeight) + 1;
  const first = Math.min(Math.max(0, Math.floor(scrollTop / rowHeight)), Math.max(0, count - visible));
  const start = Math.max(0, first - overscan);
  const end = Math.min(count, first + visible + overscan);
  return { start, end, before: start * rowHeight, after: (count - end) * rowHeight };
}
