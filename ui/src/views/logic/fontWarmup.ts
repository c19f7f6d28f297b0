// The sizes and weights the page lays its text out in, laid out once while
// the page is idle after start, a few a task, in a hidden box.
//
// The web view resolves a font the first time text of a new size and weight
// is laid out, asking the system's font matcher for each family of the
// page's stack in turn; on Linux, where the stack's first families are not
// installed, that costs 5-10 ms a size and weight. Left to the moment a tab
// opens, the Ores tab's first layout spent 20-40 ms of its main thread in it.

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

/** A later task, so each few faces are laid out in a task of their own. */
function laterTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** The test DOM lays nothing out: there the warm-up is left out. */
const laysOut = typeof navigator === 'undefined' || !navigator.userAgent.includes('jsdom');

/**
 * Lays `faceList` out under `parent`, `perTask` faces a task, and takes the
 * box away after the last. `turn` gives the page its turn between them.
 */
export async function warmFonts(
  parent: HTMLElement,
  faceList: readonly WarmFace[] = warmFaces,
  turn: (() => Promise<void>) | null = laysOut ? laterTask : null,
  perTask = 2,
): Promise<void> {
  if (turn === null) return;
  const box = document.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.style.cssText = 'position: absolute; left: -10000px; top: 0; visibility: hidden; white-space: nowrap';
  parent.append(box);
  try {
    for (let from = 0; from < faceList.length; from += perTask) {
      for (const face of faceList.slice(from, from + perTask)) {
        const line = document.createElement('span');
        line.style.fontSize = `${face.size}px`;
        line.style.fontWeight = String(face.weight);
        if (face.mono) line.style.fontFamily = 'var(--mono)';
        line.textContent = sample;
        box.append(line);
      }
      // Laid out now, in this task, rather than all at the next frame.
      void box.offsetWidth;
      await turn();
    }
  } finally {
    box.remove();
  }
}
