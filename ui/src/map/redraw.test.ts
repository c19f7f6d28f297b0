import { describe, expect, it } from 'vitest';
import { Scheduler } from '../shared/scheduler';
import { FakeHost } from '../testing/fakeScheduler';
import { Motion } from './redraw';

/** Timers that fire only when the test says so. */
function fakeTimers() {
  const host = new FakeHost();
  const scheduler = new Scheduler(host);
  return {
    timer: (run: () => void, ms: number) => scheduler.delay(ms, run),
    get waiting() {
      return host.waiting.timers;
    },
    fire: () => host.advance(150),
  };
}

describe('Motion', () => {
  it('moves from the first wheel step until the delay passes without another, then settles once', () => {
    const timers = fakeTimers();
    let settled = 0;
    const motion = new Motion(() => (settled += 1), 150, timers.timer);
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
    const motion = new Motion(() => (settled += 1), 150, timers.timer);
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
    const motion = new Motion(() => (settled += 1), 150, timers.timer);
    motion.step();
    motion.hold();
    motion.cancel();
    expect([motion.moving, timers.waiting]).toEqual([false, 0]);
    motion.release();
    expect(settled).toBe(0);
  });
});
