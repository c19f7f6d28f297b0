// Whether the view is in motion: what the layers that are dear to paint go by.

import { scheduler, type Cancel } from '../shared/scheduler';

/** Runs a call once some milliseconds have passed; gives what cancels it. */
export type SettleTimer = (run: () => void, ms: number) => Cancel;

/**
 * Is the view in motion: a drag that pans, or wheel steps coming less than
 * `delay` milliseconds apart? Layers that are dear to paint keep what they
 * hold while it lasts and paint afresh once it settles; `onSettle` asks for
 * that frame.
 */
export class Motion {
  #dragging = false;
  #timer: Cancel | null = null;
  readonly #onSettle: () => void;
  readonly #delay: number;
  readonly #settleTimer: SettleTimer;

  constructor(onSettle: () => void, delay = 150, timer: SettleTimer = (run, ms) => scheduler.delay(ms, run)) {
    this.#onSettle = onSettle;
    this.#delay = delay;
    this.#settleTimer = timer;
  }

  get moving(): boolean {
    return this.#dragging || this.#timer !== null;
  }

  /** A wheel step: the view moves until `delay` passes without another. */
  step(): void {
    this.#timer?.();
    this.#timer = this.#settleTimer(() => {
      this.#timer = null;
      if (!this.moving) this.#onSettle();
    }, this.#delay);
  }

  /** A drag has started to pan. */
  hold(): void {
    this.#dragging = true;
  }

  /** The drag is over (released, cancelled or left the canvas). */
  release(): void {
    if (!this.#dragging) return;
    this.#dragging = false;
    if (!this.moving) this.#onSettle();
  }

  /** The canvas is going away: nothing more is asked for. */
  cancel(): void {
    this.#timer?.();
    this.#timer = null;
    this.#dragging = false;
  }
}
