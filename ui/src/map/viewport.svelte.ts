// One map view's viewport as reactive state: a view's redraw effect reads its
// fields, the zoom buttons, the wheel and the drag pan write them.

import { maxScale, minScale, Transform, zoomedAt, type ViewportFields } from './transform';

export class MapViewport implements ViewportFields {
  centerX = $state(0);
  centerZ = $state(0);
  panX = $state(0);
  panY = $state(0);
  m = $state(1);

  constructor(initial: Partial<ViewportFields> = {}) {
    this.set(initial);
  }

  set(fields: Partial<ViewportFields>): void {
    if (fields.centerX !== undefined) this.centerX = fields.centerX;
    if (fields.centerZ !== undefined) this.centerZ = fields.centerZ;
    if (fields.panX !== undefined) this.panX = fields.panX;
    if (fields.panY !== undefined) this.panY = fields.panY;
    if (fields.m !== undefined) this.m = fields.m;
  }

  /** The current mapping for a canvas of `width` × `height` CSS pixels at `ratio` device pixels each. */
  transform(width: number, height: number, ratio = 1): Transform {
    return Transform.of(this, width, height, ratio);
  }

  /** Zooms in about the anchor point: the pan stays. */
  zoomIn(): void {
    this.m = Math.max(minScale, this.m / 1.4);
  }

  /** Zooms out about the anchor point: the pan stays. */
  zoomOut(): void {
    this.m = Math.min(maxScale, this.m * 1.4);
  }

  /** One wheel event at canvas point (sx, sy): zooms about the cursor. A wheel without vertical travel changes nothing. */
  zoomAt(sx: number, sy: number, width: number, height: number, deltaY: number): void {
    if (!Number.isFinite(deltaY) || deltaY === 0) return;
    const next = zoomedAt(this, sx, sy, width, height, deltaY);
    this.set(next);
  }
}
