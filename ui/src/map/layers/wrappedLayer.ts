// Layers painted into an off-screen store a margin larger than the canvas and
// kept while only the pan changes: dense markers into a software raster, the
// terrain with the canvas's own drawing.
//
// The store wraps around at its edges (a torus): a world point keeps its
// place in it however far the map pans.
//
// A pan within the painted area costs one blit (in up to four pieces where
// the wrap seams cross the canvas); a longer one paints and uploads only the
// strips that come into view. While the scale changes from frame to frame
// (a wheel sweep) only the canvas itself is painted, since the next frame
// paints anew anyway.
//
// A layer that is dear to paint may be told that the view is in motion (a
// drag or a wheel sweep). Then it does not paint the whole view afresh in one
// frame: it shows what it holds, moved and scaled to the view, and paints the
// new view band by band into a second store within a budget per frame,
// taking it up once it is whole. Once the motion settles, what is shown is
// painted afresh as at any other rest, so the picture at rest is the same.

import type { FrameState } from '../frame';
import { scheduler, unitsPerSlice, type Scheduler, type Slices } from '../../shared/scheduler';
import { intersect, isEmpty, type PixelRect } from './raster';
import { grown, inside, outside, torusPieces } from './torus';
import type { Transform } from '../transform';

interface Painted {
  key: readonly unknown[];
  /**
   * The view of the first paint. Global device pixel (g, h) shows what that
   * view puts at canvas device pixel (g - pad, h - pad); it lies at (g mod
   * width, h mod height) of the store.
   */
  t: Transform;
  /** The global rectangle that holds painted content. */
  valid: PixelRect;
}

/** Are the lists equal member by member (Object.is)? */
export function sameMembers(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

/** Where a wrapped layer keeps its pixels and how it paints a piece of them. */
export interface Store<P> {
  readonly width: number;
  readonly height: number;
  readonly ratio: number;
  /** What the map's context draws from. */
  readonly image: CanvasImageSource;
  /** Clears the rectangle `at` (device pixels of the store) and paints `paint` into it through `surface`. */
  paintPiece(at: PixelRect, surface: Transform, paint: P): void;
  /** Where the store may hold anything but transparent pixels; all of it when not known. */
  inked?(): Readonly<PixelRect>;
  /** Clears device rows `y0` to `y1` of a store never painted: writes that memory once, before a frame paints into it. */
  touch?(y0: number, y1: number): void;
}

/** Device rows per band of a paint spread over frames: fine enough that one band stays well within the budget. */
const bandRows = 8;
/** Milliseconds of painting ahead per frame while the view moves. */
const aheadBudget = 3;
/**
 * While the view moves, the painted area is kept this many device pixels
 * beyond the canvas, topped up as soon as less than half of it is left: a
 * drag paints a thin strip each frame instead of a wide one now and then.
 */
const movingLead = 32;
/** How far (a factor either way) the scale of a paint may be from the view's for it to stand in while the view moves. */
const nearScale = 1.25;
/**
 * At rest, a layer dear to paint that needs a fresh paint in a frame that
 * has already drawn this many milliseconds (another layer painted afresh in
 * it) leaves its paint to the next frame, so two dear paints do not hold one
 * frame together.
 */
const restShare = 12;

/** A fresh paint spread over frames while the view moves, into a store of its own. */
interface Ahead<P> {
  store: Store<P>;
  /** What it paints; `valid` grows band by band up to `target`. */
  painted: Painted;
  target: PixelRect;
  paint: P;
}

/** What a draw is told besides the view, the key and the paint. */
export interface DrawOptions {
  /**
   * The key is expected to change on the next frames too (a choice that
   * follows the view), so a fresh paint covers the canvas only.
   */
  volatile?: boolean;
  /**
   * How the frame stands: while it says the view moves, a fresh paint is
   * spread over frames (asking for them) and what was painted before is
   * shown meanwhile.
   */
  frame?: FrameState;
}

/**
 * How a view other than the painted one is shown. `paintAhead`: the view
 * moves and the layer is dear to paint, so a fresh paint is spread over
 * frames while what is held stands in. `standIn`: the view moves, not far,
 * and nothing else changed, so what is held, moved and scaled, stands in
 * until it settles. `paintNow`: a fresh paint in this frame.
 */
type Strategy = 'paintAhead' | 'standIn' | 'paintNow';

/** Do the two views place the world alike on the canvas but for the pan? */
function samePlacement(a: Transform, b: Transform): boolean {
  return a.width === b.width && a.height === b.height && a.ratio === b.ratio && a.m === b.m && a.centerX === b.centerX && a.centerZ === b.centerZ;
}

/**
 * A layer painted into an off-screen store a margin larger than the canvas
 * and kept while only the pan changes; the store wraps around at its edges.
 * `P` is what paints it: a software raster or a canvas context.
 */
export abstract class WrappedLayer<P> {
  readonly #margin: number;
  readonly #spread: boolean;
  readonly #now: () => number;
  #store: Store<P> | null = null;
  #painted: Painted | null = null;
  /** A store of the same size not shown now: where a paint ahead goes. */
  #spare: Store<P> | null = null;
  #ahead: Ahead<P> | null = null;
  /** The last frame left its fresh paint to this one. */
  #deferred = false;

  /**
   * `margin`: CSS pixels painted beyond each canvas edge, what a pan may
   * reveal before more is painted. `now`: the clock (milliseconds) that the
   * budget of a paint spread over frames is kept by, the scheduler's unless
   * a test hands in its own. `spread`: a fresh
   * paint while the view moves is spread over frames (a layer dear to
   * paint); else it is done at once, and skipped while a paint at a near
   * scale covers the canvas.
   */
  constructor(margin: number, spread: boolean, now: () => number = () => scheduler.now()) {
    this.#margin = margin;
    this.#spread = spread;
    this.#now = now;
  }

  /** A store of `width` × `height` device pixels at `ratio`; null when none can be made. */
  protected abstract makeStore(width: number, height: number, ratio: number): Store<P> | null;

  /**
   * Makes the store for view `t` ahead of the first paint into it, from
   * tasks between frames: a store is megabytes of fresh memory, and a frame
   * that made it and painted it first took 10-15 ms more. Gives the step
   * that writes its memory once, `rows` device rows a call, true when it is
   * done (or a paint came first and does the rest); null when the store of
   * that size is there already or none is made.
   */
  prepare(t: Transform, rows = 128): (() => boolean) | null {
    if (this.#fits(t)) return null;
    const store = this.makeStore(this.#storeWidth(t), this.#storeHeight(t), t.ratio);
    this.#store = store;
    this.#spare = null;
    this.#painted = null;
    this.#ahead = null;
    if (store === null || store.touch === undefined) return null;
    let y = 0;
    return () => {
      if (this.#store !== store || this.#painted !== null) return true;
      store.touch!(y, Math.min(store.height, y + rows));
      y += rows;
      return y >= store.height;
    };
  }

  /** Forgets what was painted: the next draw paints afresh. */
  invalidate(): void {
    this.#painted = null;
    this.#ahead = null;
  }

  /**
   * Draws the layer. `key` holds every input of the painting but the view
   * (compared member by member); a change of it, of the scale, the centre or
   * the canvas size paints afresh. `paint` paints what lies inside the
   * store's clip and may skip the rest. Gives true when it painted.
   */
  draw(ctx: CanvasRenderingContext2D, t: Transform, key: readonly unknown[], paint: P, options: DrawOptions = {}): boolean {
    const { volatile = false, frame } = options;
    const moving = frame?.moving === true;
    let repainted = false;
    if (this.#painted !== null && this.#sameView(this.#painted, t, key)) {
      // What is shown is the view's own: a paint ahead for an earlier view is moot.
      this.#ahead = null;
    } else {
      switch (this.#strategy(t, key, moving)) {
        case 'paintAhead':
          repainted = this.#paintAhead(t, key, paint);
          break;
        case 'standIn':
          break;
        case 'paintNow':
          this.#ahead = null;
          if (this.#spread && !moving && !this.#deferred && frame !== undefined && (frame.spent ?? 0) >= restShare) {
            // Left to the next frame, once; meanwhile what is held, where the view puts it.
            this.#deferred = true;
            frame.again();
            if (this.#painted !== null) this.#blitScaled(ctx, this.#painted, t);
            return false;
          }
          if (this.#start(t, key, this.#canvasOnly(t, moving, volatile), paint) === null) return false;
          repainted = true;
          break;
      }
    }
    this.#deferred = false;
    if (this.#ahead !== null) frame?.again();
    const painted = this.#painted!;
    if (!samePlacement(painted.t, t)) {
      this.#blitScaled(ctx, painted, t);
      return repainted;
    }
    const store = this.#store!;
    const pad = this.#pad(t.ratio);
    const g0 = pad - (t.anchorX - painted.t.anchorX) * t.ratio;
    const h0 = pad - (t.anchorY - painted.t.anchorY) * t.ratio;
    const shown = { x0: g0, y0: h0, x1: g0 + t.width * t.ratio, y1: h0 + t.height * t.ratio };
    if (moving ? !inside(grown(shown, movingLead / 2), painted.valid) : !inside(shown, painted.valid)) {
      const x0 = Math.floor(g0) - pad;
      const y0 = Math.floor(h0) - pad;
      const whole = { x0, y0, x1: x0 + store.width, y1: y0 + store.height };
      const next = moving ? intersect(grown({ x0: Math.floor(g0), y0: Math.floor(h0), x1: Math.ceil(shown.x1), y1: Math.ceil(shown.y1) }, movingLead), whole) : whole;
      for (const strip of outside(next, painted.valid)) this.#paintGlobal(store, painted.t, strip, paint);
      painted.valid = next;
      repainted = true;
    }
    const smoothing = ctx.imageSmoothingEnabled;
    ctx.imageSmoothingEnabled = false;
    const r = t.ratio;
    // Only where the store holds ink: the rest is clear, and reading a sparse
    // store's untouched memory costs the web view its first mapping (9 ms
    // for a canvas of new markers here).
    const ink = store.inked?.() ?? null;
    for (const piece of torusPieces(shown, store.width, store.height)) {
      const at = ink === null ? piece.at : intersect(piece.at, ink);
      if (isEmpty(at)) continue;
      const x = piece.from.x0 + at.x0 - piece.at.x0;
      const y = piece.from.y0 + at.y0 - piece.at.y0;
      const w = at.x1 - at.x0;
      const h = at.y1 - at.y0;
      ctx.drawImage(store.image, at.x0, at.y0, w, h, (x - g0) / r, (y - h0) / r, w / r, h / r);
    }
    ctx.imageSmoothingEnabled = smoothing;
    return repainted;
  }

  /** How view `t` is shown when it is not the one painted. */
  #strategy(t: Transform, key: readonly unknown[], moving: boolean): Strategy {
    const held = this.#painted;
    // A paint of another size cannot stand in, nor take a paint ahead in its spare.
    if (!moving || held === null || !this.#fits(t)) return 'paintNow';
    if (this.#spread) return 'paintAhead';
    return sameMembers(held.key, key) && this.#near(held, t) ? 'standIn' : 'paintNow';
  }

  /**
   * Does a fresh paint for `t` cover the canvas only, without its margin?
   * While the view moves the margin is painted too, so that the next frames'
   * pans and zooms out find it painted; zooming in needs none. At rest a
   * change of scale, or a volatile key, makes the margin likely wasted.
   */
  #canvasOnly(t: Transform, moving: boolean, volatile: boolean): boolean {
    const held = this.#painted;
    if (moving) return held !== null && t.m < held.t.m;
    return volatile || (held !== null && held.t.m !== t.m);
  }

  /** Device pixels of margin around the canvas. */
  #pad(ratio: number): number {
    return Math.ceil(this.#margin * ratio);
  }

  /**
   * Does the paint of `held` cover the canvas of `t`, at a scale within
   * `nearScale` of its own? Then it may stand in for a fresh paint while
   * the view moves.
   */
  #near(held: Painted, t: Transform): boolean {
    const k = held.t.m / t.m;
    return k <= nearScale && k >= 1 / nearScale && held.t.ratio === t.ratio && inside(this.#shownOf(held, t).wanted, held.valid);
  }

  /** Is the store there, of the size and ratio view `t` paints into? */
  #fits(t: Transform): boolean {
    const store = this.#store;
    return store !== null && store.width === this.#storeWidth(t) && store.height === this.#storeHeight(t) && store.ratio === t.ratio;
  }

  #storeWidth(t: Transform): number {
    return Math.ceil(t.width * t.ratio) + 1 + 2 * this.#pad(t.ratio);
  }

  #storeHeight(t: Transform): number {
    return Math.ceil(t.height * t.ratio) + 1 + 2 * this.#pad(t.ratio);
  }

  /** The canvas's own rectangle of a paint for `t`, in global device pixels. */
  #canvasRect(t: Transform): PixelRect {
    const pad = this.#pad(t.ratio);
    return { x0: pad, y0: pad, x1: pad + Math.ceil(t.width * t.ratio), y1: pad + Math.ceil(t.height * t.ratio) };
  }

  #sameView(painted: Painted, t: Transform, key: readonly unknown[]): boolean {
    return sameMembers(painted.key, key) && samePlacement(painted.t, t);
  }

  /** A fresh paint for view `t`: the canvas and its margin, or the canvas alone. */
  #start(t: Transform, key: readonly unknown[], canvasOnly: boolean, paint: P): Painted | null {
    const r = t.ratio;
    const width = this.#storeWidth(t);
    const height = this.#storeHeight(t);
    if (!this.#fits(t)) {
      this.#store = this.makeStore(width, height, r);
      this.#spare = null;
      if (this.#store === null) return null;
    }
    const valid = canvasOnly ? this.#canvasRect(t) : { x0: 0, y0: 0, x1: width, y1: height };
    const painted: Painted = { key: [...key], t, valid };
    this.#painted = painted;
    this.#paintGlobal(this.#store!, t, valid, paint);
    return painted;
  }

  /**
   * Paints bands of the canvas of view `t` into the spare store until the
   * budget is spent (one band at least), the paint begun on an earlier frame
   * first; a paint made whole becomes what is shown. Gives true when it did.
   */
  #paintAhead(t: Transform, key: readonly unknown[], paint: P): boolean {
    let ahead = this.#ahead;
    if (ahead === null) {
      const front = this.#store!;
      this.#spare ??= this.makeStore(front.width, front.height, front.ratio);
      if (this.#spare === null) return false;
      const target = this.#canvasRect(t);
      ahead = { store: this.#spare, painted: { key: [...key], t, valid: { ...target, y1: target.y0 } }, target, paint };
      this.#ahead = ahead;
    }
    const { painted, target } = ahead;
    const started = this.#now();
    do {
      const band = { ...target, y0: painted.valid.y1, y1: Math.min(target.y1, painted.valid.y1 + bandRows) };
      this.#paintGlobal(ahead.store, painted.t, band, ahead.paint);
      painted.valid.y1 = band.y1;
    } while (painted.valid.y1 < target.y1 && this.#now() - started < aheadBudget);
    if (painted.valid.y1 < target.y1) return false;
    this.#spare = this.#store;
    this.#store = ahead.store;
    this.#painted = painted;
    this.#ahead = null;
    return true;
  }

  /**
   * Where the paint of `painted` lies on the canvas of view `t` (another
   * scale or centre): the global rectangle the canvas takes from it, and
   * the canvas position of a global device pixel.
   */
  #shownOf(painted: Painted, t: Transform): { wanted: PixelRect; canvasX: (g: number) => number; canvasY: (h: number) => number } {
    const p = painted.t;
    const r = p.ratio;
    const pad = this.#pad(r);
    // Canvas point u of the painted view lies at ox + (u - p.anchorX) × k of this one.
    const k = p.m / t.m;
    const ox = t.anchorX + (p.centerX - t.centerX) / t.m;
    const oy = t.anchorY + (t.centerZ - p.centerZ) / t.m;
    const globalX = (sx: number) => pad + r * (p.anchorX + (sx - ox) / k);
    const globalY = (sy: number) => pad + r * (p.anchorY + (sy - oy) / k);
    return {
      wanted: { x0: Math.floor(globalX(0)), y0: Math.floor(globalY(0)), x1: Math.ceil(globalX(t.width)), y1: Math.ceil(globalY(t.height)) },
      canvasX: (g) => ox + ((g - pad) / r - p.anchorX) * k,
      canvasY: (h) => oy + ((h - pad) / r - p.anchorY) * k,
    };
  }

  /** Shows what `painted` holds moved and scaled to view `t`, smoothed as a scaled image is. */
  #blitScaled(ctx: CanvasRenderingContext2D, painted: Painted, t: Transform): void {
    const store = this.#store!;
    const { wanted, canvasX, canvasY } = this.#shownOf(painted, t);
    const shown = intersect(wanted, painted.valid);
    if (isEmpty(shown)) return;
    const smoothing = ctx.imageSmoothingEnabled;
    ctx.imageSmoothingEnabled = true;
    for (const { at, from } of torusPieces(shown, store.width, store.height)) {
      const x = canvasX(from.x0);
      const y = canvasY(from.y0);
      ctx.drawImage(store.image, at.x0, at.y0, at.x1 - at.x0, at.y1 - at.y0, x, y, canvasX(from.x1) - x, canvasY(from.y1) - y);
    }
    ctx.imageSmoothingEnabled = smoothing;
  }

  /** Paints the global rectangle `rect` of the paint of view `t0` into `store`, piece by piece of the torus. */
  #paintGlobal(store: Store<P>, t0: Transform, rect: PixelRect, paint: P): void {
    const r = t0.ratio;
    const pad = this.#pad(r);
    for (const { at, kx, ky } of torusPieces(rect, store.width, store.height)) {
      const left = (kx * store.width - pad) / r;
      const top = (ky * store.height - pad) / r;
      store.paintPiece(at, t0.onSurface(left, top, store.width / r, store.height / r), paint);
    }
  }
}

/** Milliseconds one device row of a new store takes to make and clear, about. */
const prepareRowCost = 0.0625;
/** Device rows of a store made in one slice of background work. */
const prepareBandRows = unitsPerSlice(prepareRowCost);

/**
 * Makes `layer`'s store for view `t` ahead of its first paint, a band of
 * rows a slice of background work on `jobs`, until done, until a paint comes
 * first, or until `signal` aborts (the map went away).
 */
export function prepareAhead(layer: Pick<WrappedLayer<never>, 'prepare'>, t: Transform, jobs: Pick<Scheduler, 'run'>, signal: AbortSignal): void {
  function* bands(): Slices<void> {
    const step = layer.prepare(t, prepareBandRows);
    yield prepareBandRows;
    if (step === null) return;
    while (!step()) yield prepareBandRows;
    yield prepareBandRows;
  }
  jobs.run(bands(), { cost: prepareRowCost, signal }).catch(() => {
    // Stopped: the map went away.
  });
}

/**
 * CSS pixels of store beyond each canvas edge, unless a layer is given its
 * own. Twice this held each of the Ores map's stores (the terrain's, the
 * markers' raster and canvas, and their spares) 35% larger, some 3 MB of
 * the web process, and its pans measured no faster.
 */
export const defaultMargin = 64;
