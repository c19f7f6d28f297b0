// A scheduler host for tests: animation frames, tasks and timers that run
// only when the test says so, and a clock that moves only by the work the
// slices and frames report, each stretch recorded with what it held.

import type { Cancel, SchedulerHost } from '../shared/scheduler';

export interface Stretch {
  kind: 'frame' | 'slice';
  ms: number;
}

export class FakeHost implements SchedulerHost {
  #frames: (() => void)[] = [];
  #tasks: (() => void)[] = [];
  #timers: { at: number; run: () => void }[] = [];
  #clock = 0;
  /** Milliseconds the timers have been moved on by. */
  #timerClock = 0;
  readonly stretches: Stretch[] = [];

  frame(run: () => void): Cancel {
    return this.#queue(this.#frames, run);
  }

  task(run: () => void): Cancel {
    return this.#queue(this.#tasks, run);
  }

  timer(run: () => void, ms: number): Cancel {
    const entry = { at: this.#timerClock + ms, run };
    this.#timers.push(entry);
    return () => void (this.#timers = this.#timers.filter((e) => e !== entry));
  }

  now(): number {
    return this.#clock;
  }

  spend(ms: number): void {
    this.#clock += ms;
  }

  stretch(kind: 'frame' | 'slice', ms: number): void {
    this.stretches.push({ kind, ms });
  }

  #queue(list: (() => void)[], run: () => void): Cancel {
    const entry = () => run();
    list.push(entry);
    return () => {
      const at = list.indexOf(entry);
      if (at >= 0) list.splice(at, 1);
    };
  }

  get waiting(): { frames: number; tasks: number; timers: number } {
    return { frames: this.#frames.length, tasks: this.#tasks.length, timers: this.#timers.length };
  }

  /** Runs the frames asked for so far; how many. */
  runFrames(): number {
    const frames = this.#frames;
    this.#frames = [];
    for (const run of frames) run();
    return frames.length;
  }

  /** Runs the tasks posted so far (not those they post); how many. */
  runTasks(): number {
    const tasks = this.#tasks;
    this.#tasks = [];
    for (const run of tasks) run();
    return tasks.length;
  }

  /** Runs tasks until none is left, at most `limit` rounds; how many ran. */
  drainTasks(limit = 100_000): number {
    let ran = 0;
    for (let round = 0; round < limit && this.#tasks.length > 0; round += 1) ran += this.runTasks();
    return ran;
  }

  /** Moves the timers' clock on by `ms` and runs those due. */
  advance(ms: number): void {
    this.#timerClock += ms;
    const due = this.#timers.filter((entry) => entry.at <= this.#timerClock);
    this.#timers = this.#timers.filter((entry) => entry.at > this.#timerClock);
    for (const entry of due) entry.run();
  }

  /** The longest stretch recorded, 0 when none is. */
  get longest(): number {
    return Math.max(0, ...this.stretches.map((s) => s.ms));
  }
}
