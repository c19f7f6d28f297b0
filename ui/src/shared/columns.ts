// Which columns of a table fit its width, and how wide each is. A narrow
// window leaves a table beside its side panel little room: rather than cut
// every cell to an ellipsis, the least needed columns give way one by one, and
// those that stay get at least the width their texts need.

export interface FitColumn {
  /** Names the column to the cells that draw it. */
  id: string;
  /** The least width, in CSS pixels, at which its cells stay readable. */
  minWidth: number;
  /** Its part of the width left over once every shown column has its least. */
  share: number;
  /** The order in which columns give way: 1 first; a column without one always shows. */
  givesWay?: number;
}

export interface FittedColumn<C extends FitColumn> {
  column: C;
  /** A CSS width. */
  width: string;
}

/**
 * The columns to show in a table `width` pixels wide, in their own order, with
 * their widths. A width of 0 or less (not measured yet, or nothing is laid out)
 * shows every column, sized by its share.
 */
export function fitColumns<C extends FitColumn>(columns: readonly C[], width: number): FittedColumn<C>[] {
  if (!(width > 0)) {
    const shares = columns.reduce((sum, column) => sum + column.share, 0);
    return columns.map((column) => ({ column, width: shares > 0 ? `${(column.share / shares) * 100}%` : 'auto' }));
  }
  const shown = new Set(columns);
  let needed = columns.reduce((sum, column) => sum + column.minWidth, 0);
  const yielding = columns.filter((column) => column.givesWay !== undefined).sort((a, b) => a.givesWay! - b.givesWay!);
  for (const column of yielding) {
    if (needed <= width) break;
    shown.delete(column);
    needed -= column.minWidth;
  }
  const kept = columns.filter((column) => shown.has(column));
  const shares = kept.reduce((sum, column) => sum + column.share, 0);
  const spare = Math.max(0, width - needed);
  return kept.map((column) => {
    const extra = shares > 0 ? (spare * column.share) / shares : 0;
    return { column, width: `${Math.floor(column.minWidth + extra)}px` };
  });
}
