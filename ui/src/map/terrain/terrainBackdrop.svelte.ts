// The terrain under a map's markers, as both maps show it: the relief and the
// contours of the snapshot, each with its own toggle, and the regions when
// the view shows them, drawn as one cached layer.

import type { TerrainSnapshot } from '../../types/answers';
import { ContourLayer } from './contourLayer';
import { contourSpacing } from './contourTrace';
import type { FrameState } from '../frame';
import { hillshadeInTurns } from './reliefLayer';
import type { RegionLayer } from '../regionLayer.svelte';
import { TerrainLayer } from './terrainLayer';
import { terrainWorker } from './workerClient';
import type { Transform } from '../transform';

export interface BackdropSource {
  /** The terrain, null when the world has none (then nothing is drawn). */
  snapshot(): TerrainSnapshot | null;
  /** The regions to draw over the relief, null when they are not shown. */
  regions?(): RegionLayer | null;
  /** How opaque the relief is drawn. */
  reliefAlpha: number;
}

export class TerrainBackdrop {
  showTerrain = $state(true);
  showContours = $state(true);
  readonly #source: BackdropSource;
  readonly #layer = new TerrainLayer();

  /** Moves when a relief shaded in turns is ready, so `relief` is read again. */
  #reliefsReady = $state(0);
  /** The relief, null while a big grid is still being shaded (the map shows the rest meanwhile). */
  readonly relief = $derived.by(() => {
    void this.#reliefsReady;
    const snapshot = this.#source.snapshot();
    if (snapshot === null) return null;
    return hillshadeInTurns(snapshot.heightmap, () => (this.#reliefsReady += 1), { worker: terrainWorker() }) ?? null;
  });
  readonly contours = $derived.by(() => {
    const snapshot = this.#source.snapshot();
    return snapshot === null ? null : new ContourLayer(snapshot.heightmap, undefined, terrainWorker());
  });

  constructor(source: BackdropSource) {
    this.#source = source;
  }

  /** Stops the work it does between frames: the map is going away. */
  dispose(): void {
    this.#layer.stop();
  }

  /** Draws the shown parts through `t`; `frame` lets the cached layer stand in while the view moves. */
  draw(ctx: CanvasRenderingContext2D, t: Transform, frame?: FrameState): void {
    const snapshot = this.#source.snapshot();
    if (snapshot === null) return;
    this.#layer.draw(
      ctx,
      t,
      {
        worldSize: snapshot.world_size,
        relief: this.showTerrain ? this.relief : null,
        reliefAlpha: this.#source.reliefAlpha,
        regions: this.#source.regions?.() ?? null,
        contours: this.contours,
        spacing: contourSpacing(t.m, this.showContours),
      },
      frame,
    );
  }
}
