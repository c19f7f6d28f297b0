// Rectangles of device pixels on the torus a wrapped layer's store is: a
// world point keeps its place in the store however far the map pans, so a
// rectangle of the map's global pixels lands on the store cut at its seams.

import { intersect, isEmpty, type PixelRect } from './raster';

export function grown(r: PixelRect, by: number): PixelRect {
  return { x0: r.x0 - by, y0: r.y0 - by, x1: r.x1 + by, y1: r.y1 + by };
}

export function inside(inner: PixelRect, outer: PixelRect): boolean {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

/** The parts of `outer` not in `inner`: up to four strips (all of `outer` when they do not meet). */
export function outside(outer: PixelRect, inner: PixelRect): PixelRect[] {
  const core = intersect(outer, inner);
  if (isEmpty(core)) return [outer];
  const strips: PixelRect[] = [
    { x0: outer.x0, y0: outer.y0, x1: outer.x1, y1: core.y0 },
    { x0: outer.x0, y0: core.y1, x1: outer.x1, y1: outer.y1 },
    { x0: outer.x0, y0: core.y0, x1: core.x0, y1: core.y1 },
    { x0: core.x1, y0: core.y0, x1: outer.x1, y1: core.y1 },
  ];
  return strips.filter((strip) => !isEmpty(strip));
}

/**
 * `rect` (global device pixels) cut at the wrap seams of a `width` × `height`
 * torus: each piece with the torus rectangle it lands on and how many whole
 * wraps (kx, ky) lie before it.
 */
export function torusPieces(rect: PixelRect, width: number, height: number): { at: PixelRect; kx: number; ky: number; from: PixelRect }[] {
  const pieces: { at: PixelRect; kx: number; ky: number; from: PixelRect }[] = [];
  for (let y = rect.y0; y < rect.y1; ) {
    const ky = Math.floor(y / height);
    const yEnd = Math.min(rect.y1, (ky + 1) * height);
    for (let x = rect.x0; x < rect.x1; ) {
      const kx = Math.floor(x / width);
      const xEnd = Math.min(rect.x1, (kx + 1) * width);
      pieces.push({
        at: { x0: x - kx * width, y0: y - ky * height, x1: xEnd - kx * width, y1: yEnd - ky * height },
        kx,
        ky,
        from: { x0: x, y0: y, x1: xEnd, y1: yEnd },
      });
      x = xEnd;
    }
    y = yEnd;
  }
  return pieces;
}
