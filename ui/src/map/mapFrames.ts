// The maps' drawn frames, beside the maps that report them: what the page
// waits on before it asks for more data is a frame a map has drawn.

import { scheduler, type Cancel, type Scheduler } from '../shared/scheduler';

/**
 * The maps' drawn frames, for what waits until a map has shown what the
 * page holds (the loader asks for more data only then). A map tells when it
 * is shown, gives how it is asked for a redraw, and tells of each frame it
 * draws.
 */
export class MapFrames {
  readonly #maps = new Set<() => void>();
  #waiting: (() => void)[] = [];
  readonly #scheduler: Scheduler;

  constructor(on: Scheduler) {
    this.#scheduler = on;
  }

  /** A map is shown; `redraw` asks it for a frame. The returned call says it went away. */
  shown(redraw: () => void): Cancel {
    this.#maps.add(redraw);
    return () => {
      this.#maps.delete(redraw);
      // Nothing is left to draw for those waiting on it.
      if (this.#maps.size === 0) this.#release();
    };
  }

  /** A map has drawn a frame: those waiting go on once the page has painted it. */
  drawn(): void {
    if (this.#waiting.length > 0) this.#scheduler.afterPaint(() => this.#release());
  }

  /**
   * Resolves once the page has painted a map's next frame, which is asked
   * for; with no map shown, once the page has painted.
   */
  next(): Promise<void> {
    if (this.#maps.size === 0) return this.#scheduler.painted();
    return new Promise((resolve) => {
      this.#waiting.push(resolve);
      for (const redraw of this.#maps) redraw();
    });
  }

  #release(): void {
    const waiting = this.#waiting;
    this.#waiting = [];
    for (const resolve of waiting) resolve();
  }
}

/** The frames of the maps the page shows. */
export const mapFrames = new MapFrames(scheduler);
