// The sizes and weights the page lays its text out in, laid out once while
// the page is idle after start, in the background, in a hidden box.
//
// The web view resolves a font the first time text of a new size and weight
// is laid out, asking the system's font matcher for each family of the
// page's stack in turn; on Linux, where the stack's first families are not
// installed, that costs 5-10 ms a size and weight. Left to the moment a tab
// opens, the Ores tab's first layout spent 20-40 ms of its main thread in it.

import { scheduler, unitsPerSlice, type Scheduler, type Slices } from '../../shared/scheduler';

export interface WarmFace {
  size: number;
  weight: number;
  /** The monospaced stack instead of the text stack. */
  mono?: boolean;
}

const faces = (sizes: number[], weights: number[], mono = false): WarmFace[] =>
  sizes.flatMap((size) => weights.map((weight) => (mono ? { size, weight, mono } : { size, weight })));

/** What the stylesheet sets: body text and controls at 10-13 px in three weights, headings and marks beside them. */
export const warmFaces: readonly WarmFace[] = [
  ...faces([13, 12, 11, 10], [400, 600, 700]),
  ...faces([8, 14, 15, 16, 18], [400, 700]),
  ...faces([12, 11, 10], [400], true),
];

/** The characters the views show, marks among them: a mark the font lacks is looked up in another one. */
const sample = 'Ag0123456789 ◆·⊕…—−✨⚙⋯●';

/** Milliseconds one size and weight takes to lay out the first time, about: the most the measurements above saw. */
const faceCost = 10;

/** The test DOM lays nothing out: there the warm-up is left out. */
const laysOut = typeof navigator === 'undefined' || !navigator.userAgent.includes('jsdom');

/** Lays the faces out under `box`, `perSlice` a slice of background work. */
function* layOut(box: HTMLElement, faceList: readonly WarmFace[], perSlice: number): Slices<void> {
  for (let from = 0; from < faceList.length; from += perSlice) {
    const some = faceList.slice(from, from + perSlice);
    for (const face of some) {
      const line = document.createElement('span');
      line.style.fontSize = `${face.size}px`;
      line.style.fontWeight = String(face.weight);
      if (face.mono) line.style.fontFamily = 'var(--mono)';
      line.textContent = sample;
      box.append(line);
    }
    // Laid out now, in this slice, rather than all at the next frame.
    void box.offsetWidth;
    yield some.length;
  }
}

/**
 * Lays `faceList` out under `parent` on the page's background queue, as
 * many faces a slice as fit its budget, and takes the box away after the
 * last.
 */
export async function warmFonts(
  parent: HTMLElement,
  faceList: readonly WarmFace[] = warmFaces,
  jobs: Pick<Scheduler, 'run'> | null = laysOut ? scheduler : null,
): Promise<void> {
  if (jobs === null) return;
  const box = document.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.style.cssText = 'position: absolute; left: -10000px; top: 0; visibility: hidden; white-space: nowrap';
  parent.append(box);
  try {
    await jobs.run(layOut(box, faceList, unitsPerSlice(faceCost)), { cost: faceCost });
  } finally {
    box.remove();
  }
}
