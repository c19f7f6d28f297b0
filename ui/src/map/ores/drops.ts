// How much ore a mined block gives, as the Ores map and the restore tool estimate it.

/** Ore per mined block. */
export interface DropEstimate {
  low: number;
  high: number;
  mean: number;
}

/** The ore a block gives: the largest drop counts as max - 1, never below min. */
export function dropEstimate(min: number, max: number, miningYield: number): DropEstimate {
  const top = Math.max(min, max - 1);
  const low = Math.max(min, min * miningYield);
  const high = Math.max(min, top * miningYield);
  return { low, high, mean: (low + high) * 0.5 };
}
