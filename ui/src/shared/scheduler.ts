// The page's one scheduler: the frame loop, which runs each drawing asked
// for at most once a frame, "after the page has painted", later tasks and
// timers, and one queue of background jobs cut into slices, each slice in a
// task of its own. Nothing else in the page asks the browser for a frame, a
// task or a timer, so how the page shares its main thread is decided here.
//
// The browser's primitives come in through a host. Tests hand in one whose
// frames and tasks they run by hand and whose clock moves only by the work
// that slices and frames report, so a stretch that would hold the main
// thread too long is found without timing anything.

export type Cancel = () => void;

export interface SchedulerHost {
  /** Runs `run` at the next animation frame. */
  frame(run: () => void): Cancel;
  /** Runs `run` in a later task of its own. */
  task(run: () => void): Cancel;
  /** Runs `run` once `ms` milliseconds have passed. */
  timer(run: () => void, ms: number): Cancel;
  /** Milliseconds, on the clock the stretches are measured by. */
  now(): number;
  /** Work done in the stretch running now, in estimated milliseconds: a test's clock moves by it. */
  spend?(ms: number): void;
  /** A frame or a background slice has ended, having held the main thread `ms` milliseconds. */
  stretch?(kind: 'frame' | 'slice', ms: number): void;
}

/** The prioritised task scheduler, where the web view offers it. */
interface TaskScheduler {
  yield?(): Promise<void>;
}

/**
 * A later task: `scheduler.yield()` where the web view has it, else a
 * message to ourselves; never a nested timeout, which the browser holds back
 * to 4 ms after five levels.
 */
function laterTask(run: () => void): Cancel {
  let live = true;
  const go = () => {
    if (live) run();
  };
  const tasks = (globalThis as { scheduler?: TaskScheduler }).scheduler;
  if (typeof tasks?.yield === 'function') {
    void tasks.yield().then(go);
  } else {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      go();
    };
    channel.port2.postMessage(null);
  }
  return () => {
    live = false;
  };
}

function timeout(run: () => void, ms: number): Cancel {
  const handle = setTimeout(run, ms);
  return () => clearTimeout(handle);
}

/** The web view's own frames, tasks and clock, looked up at each call. */
export const browserHost: SchedulerHost = {
  frame(run) {
    // A page without animation frames (a test DOM) draws a frame's time later.
    if (typeof requestAnimationFrame !== 'function') return timeout(run, 16);
    const handle = requestAnimationFrame(() => run());
    return () => cancelAnimationFrame(handle);
  },
  task: laterTask,
  timer: timeout,
  now: () => performance.now(),
};

/** Aborted: a job dropped before its end, a wait given up. */
function aborted(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('Aborted', 'AbortError');
}

/**
 * A background job: each `next()` does one slice of it and yields the work
 * done in the job's own units; the return value is the job's result.
 */
export type Slices<T> = Iterator<number, T, void>;

export interface JobOptions {
  /** Estimated milliseconds per unit of work this job yields, measured on a software-rendered web view. */
  cost: number;
  signal?: AbortSignal;
}

interface Job {
  step(): boolean;
  signal?: AbortSignal;
  fail(reason: unknown): void;
}

/** Milliseconds a slice of background work is made to take at most (by its own estimate). */
export const sliceBudget = 8;
/** How many units of `cost` milliseconds each a slice does: at least one. */
export function unitsPerSlice(cost: number): number {
  return Math.max(1, Math.floor(sliceBudget / cost));
}

/** The longest stretch the page may hold its main thread in: a frame or a slice over it is a fault. */
export const stretchBudget = 50;

export class Scheduler {
  #host: SchedulerHost;
  readonly #draws = new Set<() => void>();
  /** Waiting for the next frame's paint. */
  #painting: (() => void)[] = [];
  /** Asked for from inside the frame being run: waiting for its paint. */
  #paintingNow: (() => void)[] = [];
  #frame: Cancel | null = null;
  #inFrame = false;
  readonly #jobs: Job[] = [];
  #turn: Cancel | null = null;

  constructor(host: SchedulerHost = browserHost) {
    this.#host = host;
  }

  /** Puts `host` in place of the present one until the returned call puts it back (tests). */
  useHost(host: SchedulerHost): () => void {
    const before = this.#host;
    this.#reset();
    this.#host = host;
    return () => {
      this.#reset();
      this.#host = before;
    };
  }

  #reset(): void {
    this.#frame?.();
    this.#turn?.();
    this.#frame = this.#turn = null;
    this.#draws.clear();
    this.#painting = [];
    this.#paintingNow = [];
    this.#jobs.length = 0;
  }

  /**
   * Runs `draw` at the next animation frame, once however often it is asked
   * for meanwhile, with the state current then; asked for from inside its
   * own run, it runs again at the frame after. Gives what drops it.
   */
  frame(draw: () => void): Cancel {
    this.#draws.add(draw);
    this.#askFrame();
    return () => {
      this.#draws.delete(draw);
      this.#dropIdleFrame();
    };
  }

  /** Is `draw` asked for and not yet run? */
  pending(draw: () => void): boolean {
    return this.#draws.has(draw);
  }

  /**
   * Runs `then` in a task once the page has painted: the frame being run,
   * when asked from inside one, else the next. What a view can leave for
   * later goes there instead of into the stretch that lays the view out.
   */
  afterPaint(then: () => void, signal?: AbortSignal): Cancel {
    let task: Cancel | null = null;
    let live = !(signal?.aborted ?? false);
    const waiter = () => {
      if (live) task = this.#host.task(() => live && then());
    };
    const cancel = () => {
      live = false;
      task?.();
      signal?.removeEventListener('abort', cancel);
      this.#painting = this.#painting.filter((w) => w !== waiter);
      this.#paintingNow = this.#paintingNow.filter((w) => w !== waiter);
      this.#dropIdleFrame();
    };
    if (!live) return cancel;
    signal?.addEventListener('abort', cancel, { once: true });
    if (this.#inFrame) {
      this.#paintingNow.push(waiter);
    } else {
      this.#painting.push(waiter);
      this.#askFrame();
    }
    return cancel;
  }

  /** `afterPaint` as a promise; it rejects when `signal` aborts first. */
  painted(signal?: AbortSignal): Promise<void> {
    return new Promise((resolve, reject) => {
      this.afterPaint(resolve, signal);
      signal?.addEventListener('abort', () => reject(aborted(signal)), { once: true });
      if (signal?.aborted) reject(aborted(signal));
    });
  }

  /** Resolves in a later task of its own: the page gets its turn first. */
  task(): Promise<void> {
    return new Promise((resolve) => this.#host.task(resolve));
  }

  /** Milliseconds on the host's clock: the one every stretch of the page is measured by. */
  now(): number {
    return this.#host.now();
  }

  /** Runs `then` once `ms` milliseconds have passed; gives what cancels it. */
  delay(ms: number, then: () => void): Cancel {
    return this.#host.timer(then, ms);
  }

  /**
   * Reports work done in the stretch running now, in estimated milliseconds
   * (`units` × `cost`): a frame's layers report what they do at more than a
   * blit's price, so a test can find the frame that would take too long.
   */
  spend(units: number, cost: number): void {
    this.#host.spend?.(units * cost);
  }

  /**
   * Runs `slices` in the background: one slice a task, jobs in the order
   * they came. Resolves with the job's result; rejects with the signal's
   * reason once it aborts (the job runs no further slice), or with what a
   * slice threw.
   */
  run<T>(slices: Slices<T>, options: JobOptions): Promise<T> {
    const { cost, signal } = options;
    return new Promise<T>((resolve, reject) => {
      if (signal?.aborted) {
        reject(aborted(signal));
        return;
      }
      const job: Job = {
        signal,
        fail: reject,
        step: () => {
          const done = slices.next();
          if (done.done === true) {
            resolve(done.value);
            return true;
          }
          this.#host.spend?.(done.value * cost);
          return false;
        },
      };
      this.#jobs.push(job);
      signal?.addEventListener(
        'abort',
        () => {
          const at = this.#jobs.indexOf(job);
          if (at >= 0) this.#jobs.splice(at, 1);
          reject(aborted(signal));
        },
        { once: true },
      );
      this.#askTurn();
    });
  }

  #askFrame(): void {
    this.#frame ??= this.#host.frame(() => this.#runFrame());
  }

  /** No one waits for the frame asked for any more: it is not asked for. */
  #dropIdleFrame(): void {
    if (this.#frame === null || this.#draws.size > 0 || this.#painting.length > 0) return;
    this.#frame();
    this.#frame = null;
  }

  #runFrame(): void {
    this.#frame = null;
    const draws = [...this.#draws];
    this.#draws.clear();
    const painting = this.#painting;
    this.#painting = [];
    const started = this.#host.now();
    this.#inFrame = true;
    try {
      for (const draw of draws) draw();
    } finally {
      this.#inFrame = false;
      this.#host.stretch?.('frame', this.#host.now() - started);
      const waiting = [...painting, ...this.#paintingNow];
      this.#paintingNow = [];
      for (const waiter of waiting) waiter();
    }
  }

  #askTurn(): void {
    if (this.#turn === null && this.#jobs.length > 0) this.#turn = this.#host.task(() => this.#runTurn());
  }

  #runTurn(): void {
    this.#turn = null;
    const job = this.#jobs[0];
    if (job === undefined) return;
    const started = this.#host.now();
    try {
      if (job.step()) this.#jobs.shift();
    } catch (error) {
      this.#jobs.shift();
      job.fail(error);
    } finally {
      this.#host.stretch?.('slice', this.#host.now() - started);
      this.#askTurn();
    }
  }
}

/** The page's one scheduler. */
export const scheduler = new Scheduler();
