// The view transform of both maps: world metres on the X-Z plane (+X right,
// +Z up the screen) to CSS pixels on the canvas (origin top left, y down).
// Heights never enter it.

/** The smallest and largest scale, metres per CSS pixel, of every zoom operation. */
export const minScale = 0.05;
export const maxScale = 50;

/** What a viewport holds: the world point shown at the anchor, the anchor's offset, the scale. */
export interface ViewportFields {
  /** World x and z (metres) shown at the anchor point. */
  centerX: number;
  centerZ: number;
  /** Offset (CSS pixels) of the anchor point from the middle of the canvas. */
  panX: number;
  panY: number;
  /** Metres per CSS pixel. */
  m: number;
}

export function clampScale(m: number): number {
  return Math.min(maxScale, Math.max(minScale, m));
}

/**
 * A viewport frozen for one canvas size: what every layer maps world points
 * with. Plain fields, so a layer's inner loop costs a few multiplications.
 */
export class Transform {
  /** Canvas position of the anchor point (the centre's screen position). */
  readonly anchorX: number;
  readonly anchorY: number;

  constructor(
    readonly width: number,
    readonly height: number,
    readonly centerX: number,
    readonly centerZ: number,
    panX: number,
    panY: number,
    readonly m: number,
    /** Device pixels per CSS pixel of the canvas drawn on. */
    readonly ratio = 1,
  ) {
    this.anchorX = width / 2 + panX;
    this.anchorY = height / 2 + panY;
  }

  static of(view: ViewportFields, width: number, height: number, ratio = 1): Transform {
    return new Transform(width, height, view.centerX, view.centerZ, view.panX, view.panY, view.m, ratio);
  }

  screenX(x: number): number {
    return this.anchorX + (x - this.centerX) / this.m;
  }

  screenY(z: number): number {
    return this.anchorY - (z - this.centerZ) / this.m;
  }

  worldX(sx: number): number {
    return this.centerX + (sx - this.anchorX) * this.m;
  }

  worldZ(sy: number): number {
    return this.centerZ - (sy - this.anchorY) * this.m;
  }

  worldToScreen(x: number, z: number): [number, number] {
    return [this.screenX(x), this.screenY(z)];
  }

  screenToWorld(sx: number, sy: number): [number, number] {
    return [this.worldX(sx), this.worldZ(sy)];
  }

  /**
   * The same mapping onto a surface of `width` × `height` whose top-left
   * corner lies at canvas point (left, top): for layers drawn off-screen.
   */
  onSurface(left: number, top: number, width: number, height: number): Transform {
    return new Transform(
      width,
      height,
      this.centerX,
      this.centerZ,
      this.anchorX - left - width / 2,
      this.anchorY - top - height / 2,
      this.m,
      this.ratio,
    );
  }
}

/**
 * The viewport after one wheel event at canvas point (sx, sy) of a W × H
 * canvas: the scale changes by 1.1^(deltaY/100), clamped, and the pan moves so
 * that the world point under the cursor stays under it, at a limit too.
 */
export function zoomedAt(view: ViewportFields, sx: number, sy: number, width: number, height: number, deltaY: number): ViewportFields {
  const before = Transform.of(view, width, height);
  const [x, z] = before.screenToWorld(sx, sy);
  const factor = Math.pow(1.1, -deltaY / 100);
  const m = clampScale(view.m / factor);
  // Fields read one by one: a reactive viewport keeps them behind accessors, which spreading would miss.
  const after = new Transform(width, height, view.centerX, view.centerZ, view.panX, view.panY, m);
  const [sx2, sy2] = after.worldToScreen(x, z);
  return { centerX: view.centerX, centerZ: view.centerZ, m, panX: view.panX + sx - sx2, panY: view.panY + sy - sy2 };
}

/** The scale read-out: "{m} m/px" with exactly two decimals. */
export function formatScale(m: number): string {
  return `${m.toFixed(2)} m/px`;
}
