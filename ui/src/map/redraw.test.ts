import { describe, expect, it } from 'vitest';
import { afterFrames, Motion, RedrawScheduler } from './redraw';

/** Animation frames that run only when the test says so. */
function fakeFrames() {
  const queue = new Map<number, FrameRequestCallback>();
  let next = 1;
  return {
    request: (callback: FrameRequestCallback) => {
      queue.set(next, callback);
      return next++;
    },
    cancel: (handle: number) => void queue.delete(handle),
    get waiting() {
      return queue.size;
    },
    run() {
      const callbacks = [...queue.values()];
      queue.clear();
      for (const callback of callbacks) callback(0);
    },
  };
}

describe('RedrawScheduler', () => {
  it('gives one frame for any number of requests, drawing the state of the frame', () => {
    const frames = fakeFrames();
    const drawn: number[] = [];
    let state = 0;
    const scheduler = new RedrawScheduler(() => drawn.push(state), frames.request, frames.cancel);
    for (state = 1; state <= 3; state += 1) scheduler.request();
    expect(frames.waiting).toBe(1);
    frames.run();
    expect(drawn).toEqual([4]);
    expect(scheduler.pending).toBe(false);
    scheduler.request();
    frames.run();
    expect(drawn).toEqual([4, 4]);
  });

  it('a request from inside the frame asks for the next one', () => {
    const frames = fakeFrames();
    let count = 0;
    const scheduler: RedrawScheduler = new RedrawScheduler(
      () => {
        count += 1;
        if (count === 1) scheduler.request();
      },
      frames.request,
      frames.cancel,
    );
    scheduler.request();
    frames.run();
    expect(frames.waiting).toBe(1);
    frames.run();
    expect(count).toBe(2);
  });

  it('cancel drops the frame asked for', () => {
    const frames = fakeFrames();
    let count = 0;
    const scheduler = new RedrawScheduler(() => (count += 1), frames.request, frames.cancel);
    scheduler.request();
    scheduler.cancel();
    expect(frames.waiting).toBe(0);
    frames.run();
    expect(count).toBe(0);
    scheduler.request();
    expect(frames.waiting).toBe(1);
  });
});

/** Timers that fire only when the test says so. */
function fakeTimers() {
  const pending = new Map<number, () => void>();
  let next = 1;
  return {
    set: (callback: () => void) => {
      pending.set(next, callback);
      return next++;
    },
    clear: (handle: unknown) => void pending.delete(handle as number),
    get waiting() {
      return pending.size;
    },
    fire() {
      const callbacks = [...pending.values()];
      pending.clear();
      for (const callback of callbacks) callback();
    },
  };
}

describe('Motion', () => {
  it('moves from the first wheel step until the delay passes without another, then settles once', () => {
    const timers = fakeTimers();
    let settled = 0;
    const motion = new Motion(() => (settled += 1), 150, timers);
    expect(motion.moving).toBe(false);
    motion.step();
    motion.step();
    motion.step();
    // Each step restarts the delay: one timer, still moving.
    expect(timers.waiting).toBe(1);
    expect(motion.moving).toBe(true);
    expect(settled).toBe(0);
    timers.fire();
    expect(motion.moving).toBe(false);
    expect(settled).toBe(1);
  });

  it('keeps moving through a drag whatever the wheel does, and settles when the drag ends', () => {
    const timers = fakeTimers();
    let settled = 0;
    const motion = new Motion(() => (settled += 1), 150, timers);
    motion.hold();
    motion.step();
    timers.fire();
    expect([motion.moving, settled]).toEqual([true, 0]);
    motion.release();
    expect([motion.moving, settled]).toEqual([false, 1]);
    // A release without a drag (a click) asks for nothing.
    motion.release();
    expect(settled).toBe(1);
  });

  it('asks for nothing once cancelled', () => {
    const timers = fakeTimers();
    let settled = 0;
    const motion = new Motion(() => (settled += 1), 150, timers);
    motion.step();
    motion.hold();
    motion.cancel();
    expect([motion.moving, timers.waiting]).toEqual([false, 0]);
    motion.release();
    expect(settled).toBe(0);
  });
});

describe('afterFrames', () => {
  it('calls back in a task after the last of the frames, once', () => {
    const frames = fakeFrames();
    const timers = fakeTimers();
    let called = 0;
    afterFrames(2, () => (called += 1), frames.request, frames.cancel, timers);
    frames.run();
    expect([frames.waiting, timers.waiting, called]).toEqual([1, 0, 0]);
    frames.run();
    // Not inside the frame: in a task after it.
    expect([frames.waiting, timers.waiting, called]).toEqual([0, 1, 0]);
    timers.fire();
    frames.run();
    expect(called).toBe(1);
  });

  it('calls nothing once cancelled, whether it waits for a frame or for its task', () => {
    const frames = fakeFrames();
    const timers = fakeTimers();
    let called = 0;
    afterFrames(2, () => (called += 1), frames.request, frames.cancel, timers)();
    expect(frames.waiting).toBe(0);
    const cancel = afterFrames(1, () => (called += 1), frames.request, frames.cancel, timers);
    frames.run();
    cancel();
    expect(timers.waiting).toBe(0);
    timers.fire();
    expect(called).toBe(0);
  });
});
