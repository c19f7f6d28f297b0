import { describe, expect, it } from 'vitest';
import { RedrawScheduler } from './redraw';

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
