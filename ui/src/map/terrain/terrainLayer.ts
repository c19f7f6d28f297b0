// The terrain under a map's markers: the relief, the region texture and the
// contour lines, drawn into one cached layer, so a pan blits them in one
// piece instead of scaling two images and stroking the lines every frame.

import type { ContourLayer } from './contourLayer';
import { drawOverWorld, type HillshadeImage } from './reliefLayer';
import type { FrameState } from '../frame';
import { scheduler, type Scheduler } from '../../shared/scheduler';
import { CanvasLayer } from '../layers/canvasLayer';
import { prepareAhead } from '../layers/wrappedLayer';
import type { RegionLayer } from '../regionLayer.svelte';
import type { Transform } from '../transform';

export interface TerrainInput {
  worldSize: number;
  /** The relief to draw, null when it is not shown. */
  relief: HillshadeImage | null;
  reliefAlpha: number;
  /** The regions to draw, null when they are not shown (or have no image yet). */
  regions: RegionLayer | null;
  contours: ContourLayer | null;
  /** The contour spacing of the scale; 0 draws none. */
  spacing: number;
}

export class TerrainLayer {
  readonly #layer: CanvasLayer;
  /** The contours last asked to be traced in tasks. */
  #tracing: ContourLayer | null = null;
  /** Stops the background job that makes the store ahead, while nothing is there to draw. */
  #preparing: AbortController | null = null;
  #prepared = false;
  readonly #jobs: Pick<Scheduler, 'run'>;

  constructor(layer = new CanvasLayer(), jobs: Pick<Scheduler, 'run'> = scheduler) {
    this.#layer = layer;
    this.#jobs = jobs;
  }

  /** Stops what is traced between frames for it (the map is going away). */
  stop(): void {
    this.#tracing?.stopTracing();
    this.#tracing = null;
    this.#preparing?.abort();
    this.#preparing = null;
  }

  /**
   * Nothing is there to draw yet (the relief is shaded, the lines traced, in
   * the background): the store they go into is made meanwhile, a band of
   * rows a slice. Once: later, nothing to draw is a terrain the user has
   * hidden.
   */
  #prepare(t: Transform): void {
    if (this.#prepared) return;
    this.#prepared = true;
    this.#preparing = new AbortController();
    prepareAhead(this.#layer, t, this.#jobs, this.#preparing.signal);
  }

  /** Draws the relief, then the regions, then the contours; nothing when none is shown. */
  draw(ctx: CanvasRenderingContext2D, t: Transform, input: TerrainInput, frame?: FrameState): void {
    const { worldSize, relief, reliefAlpha, contours, spacing } = input;
    const regions = input.regions?.image != null ? input.regions : null;
    let lines = contours !== null && spacing > 0 ? contours : null;
    // A first view of a big grid is traced in tasks between frames; its
    // lines are left out until all of them are there.
    if (lines !== null && frame !== undefined && !lines.tracedUnder(t, spacing, () => frame.again())) {
      if (this.#tracing !== lines) this.#tracing?.stopTracing();
      this.#tracing = lines;
      lines = null;
    }
    if (relief === null && regions === null && lines === null) {
      this.#prepare(t);
      return;
    }
    const key = [worldSize, relief, reliefAlpha, regions, regions?.image, lines, spacing];
    this.#layer.draw(ctx, t, key, (surface, at) => {
      if (relief !== null) drawOverWorld(surface, relief, at, worldSize, reliefAlpha);
      regions?.draw(surface, at);
      lines?.draw(surface, at, spacing);
    }, { frame });
  }
}
