// At most one redraw per animation frame, however many requests come in.

export type FrameRequester = (callback: FrameRequestCallback) => number;
export type FrameCanceller = (handle: number) => void;

export class RedrawScheduler {
  #handle: number | null = null;
  readonly #frame: () => void;
  readonly #request: FrameRequester;
  readonly #cancel: FrameCanceller;

  constructor(
    frame: () => void,
    request: FrameRequester = (callback) => requestAnimationFrame(callback),
    cancel: FrameCanceller = (handle) => cancelAnimationFrame(handle),
  ) {
    this.#frame = frame;
    this.#request = request;
    this.#cancel = cancel;
  }

  /** Is a frame asked for and not yet run? */
  get pending(): boolean {
    return this.#handle !== null;
  }

  /** The frame runs once on the next animation frame, with the state current then. */
  request(): void {
    if (this.#handle !== null) return;
    this.#handle = this.#request(() => {
      this.#handle = null;
      this.#frame();
    });
  }

  /** Drops a frame asked for and not yet run (the view is going away). */
  cancel(): void {
    if (this.#handle === null) return;
    this.#cancel(this.#handle);
    this.#handle = null;
  }
}

export interface SettleTimers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const browserTimers: SettleTimers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * Is the view in motion: a drag that pans, or wheel steps coming less than
 * `delay` milliseconds apart? Layers that are dear to paint keep what they
 * hold while it lasts and paint afresh once it settles; `onSettle` asks for
 * that frame.
 */
export class Motion {
  #dragging = false;
  #timer: unknown = null;
  readonly #onSettle: () => void;
  readonly #delay: number;
  readonly #timers: SettleTimers;

  constructor(onSettle: () => void, delay = 150, timers: SettleTimers = browserTimers) {
    this.#onSettle = onSettle;
    this.#delay = delay;
    this.#timers = timers;
  }

  get moving(): boolean {
    return this.#dragging || this.#timer !== null;
  }

  /** A wheel step: the view moves until `delay` passes without another. */
  step(): void {
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = this.#timers.set(() => {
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
    if (this.#timer !== null) this.#timers.clear(this.#timer);
    this.#timer = null;
    this.#dragging = false;
  }
}

/**
 * Calls `then` in a task once `frames` animation frames have run, past the
 * paint of the last; gives what cancels it. A part of a view that can wait
 * is made so after the view's first paint and its map's first frame,
 * instead of in their long tasks.
 */
export function afterFrames(
  frames: number,
  then: () => void,
  request: FrameRequester = (callback) => requestAnimationFrame(callback),
  cancel: FrameCanceller = (handle) => cancelAnimationFrame(handle),
  timers: SettleTimers = browserTimers,
): () => void {
  let frame: number | null = null;
  let turn: unknown = null;
  const wait = (left: number): void => {
    frame = request(() => {
      frame = null;
      if (left > 1) wait(left - 1);
      else turn = timers.set(then, 0);
    });
  };
  wait(frames);
  return () => {
    if (frame !== null) cancel(frame);
    if (turn !== null) timers.clear(turn);
  };
}
