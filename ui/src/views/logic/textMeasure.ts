// Measures texts in the fonts the table cells use, so a table can size its
// columns to texts it has not drawn (of a long list only the rows in view
// exist). Where no canvas is to be had (the test DOM, which has none that
// draws), a text counts as 0.6 em per character.

import type { CellFont, Measure } from '../../shared/columns';

interface Face {
  size: number;
  family: 'text' | 'mono';
  weight?: number;
  /** Letter spacing in em, which a canvas of every engine does not apply itself. */
  spacing?: number;
}

// As the theme sets them: 12 px cells, 11 px small text, 11 px semibold upper-case headings.
const faces: Record<CellFont, Face> = {
  text: { size: 12, family: 'text' },
  small: { size: 11, family: 'text' },
  mono: { size: 12, family: 'mono' },
  monoSmall: { size: 11, family: 'mono' },
  heading: { size: 11, family: 'text', weight: 600, spacing: 0.05 },
};

type Context = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

let context: Context | null | undefined;
/** The font last set on the canvas: setting one is dear, and measures come in runs of one font. */
let contextFont = '';
let families: { text: string; mono: string } | null = null;

function canvas(): Context | null {
  if (context === undefined) {
    if (typeof OffscreenCanvas !== 'undefined') context = new OffscreenCanvas(1, 1).getContext('2d');
    else if (navigator.userAgent.includes('jsdom')) context = null;
    else context = document.createElement('canvas').getContext('2d');
  }
  return context;
}

function fontFamilies(): { text: string; mono: string } {
  if (families === null) {
    const root = getComputedStyle(document.documentElement);
    families = {
      text: root.fontFamily || 'sans-serif',
      mono: root.getPropertyValue('--mono').trim() || 'monospace',
    };
  }
  return families;
}

export const measureText: Measure = (text, font) => {
  const face = faces[font];
  const spacing = (face.spacing ?? 0) * face.size * text.length;
  const ctx = canvas();
  if (ctx === null) return text.length * face.size * 0.6 + spacing;
  const wanted = `${face.weight ?? 400} ${face.size}px ${fontFamilies()[face.family]}`;
  if (wanted !== contextFont) ctx.font = contextFont = wanted;
  return ctx.measureText(text).width + spacing;
};
