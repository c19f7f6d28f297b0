// The Chips view's model: which chip the editor shows and how list entries read.

import type { ChipDetail } from '../types/answers';
import { formatCount } from './intl';

/**
 * The chip in the editor: the selected one while it is in the list, else the
 * first. Derived on every change, so a reload without the selected chip never
 * leaves the editor on a chip that is gone.
 */
export function effectiveChip(chips: readonly ChipDetail[], selectedId: string | null): ChipDetail | null {
  return chips.find((chip) => chip.reference_id === selectedId) ?? chips[0] ?? null;
}

/** A chip's shown name, or "Chip #{reference_id}" when it is empty. */
export function chipTitle(shownName: string, referenceId: string): string {
  return shownName === '' ? `Chip #${referenceId}` : shownName;
}

/** "{prefab} · {n} line(s)" with the loaded line count. */
export function chipLines(chip: ChipDetail): string {
  return `${chip.prefab} · ${formatCount(chip.line_count)} line${chip.line_count === 1 ? '' : 's'}`;
}
