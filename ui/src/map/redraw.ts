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
