import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../testing/fakeScheduler';
import { browserHost, Scheduler, type Slices } from './scheduler';

function setUp() {
  const host = new FakeHost();
  return { host, scheduler: new Scheduler(host) };
}

/** A job of `n` slices, each of `units`, that logs its slices under `name`. */
function* counted(name: string, n: number, log: string[], units = 1): Slices<string> {
  for (let i = 0; i < n; i += 1) {
    log.push(`${name}${i}`);
    yield units;
  }
  return `${name} done`;
}

describe('Scheduler frames', () => {
  it('runs a drawing once a frame however often it is asked for, with the state of the frame', () => {
    const { host, scheduler } = setUp();
    const drawn: number[] = [];
    let state = 0;
    const draw = () => drawn.push(state);
    for (state = 1; state <= 3; state += 1) scheduler.frame(draw);
    expect(scheduler.pending(draw)).toBe(true);
    expect(host.waiting.frames).toBe(1);
    host.runFrames();
    expect([drawn, scheduler.pending(draw)]).toEqual([[4], false]);
    scheduler.frame(draw);
    host.runFrames();
    expect(drawn).toEqual([4, 4]);
  });

  it('runs several drawings in one frame; one asked for from inside its run waits for the next frame', () => {
    const { host, scheduler } = setUp();
    const log: string[] = [];
    const a = () => {
      log.push('a');
      if (log.length === 1) scheduler.frame(a);
    };
    const b = () => log.push('b');
    scheduler.frame(a);
    scheduler.frame(b);
    expect(host.runFrames()).toBe(1);
    expect(log).toEqual(['a', 'b']);
    expect(host.runFrames()).toBe(1);
    expect(log).toEqual(['a', 'b', 'a']);
    expect(host.waiting.frames).toBe(0);
  });

  it('drops a drawing that is cancelled before its frame', () => {
    const { host, scheduler } = setUp();
    const draw = vi.fn();
    scheduler.frame(draw)();
    host.runFrames();
    expect(draw).not.toHaveBeenCalled();
    scheduler.frame(draw);
    host.runFrames();
    expect(draw).toHaveBeenCalledTimes(1);
  });
});

describe('Scheduler afterPaint', () => {
  const cases: { name: string; from: 'outside' | 'frame'; frames: number }[] = [
    // Outside a frame the page has yet to paint what changed: the next frame's paint.
    { name: 'asked outside a frame: a task after the next frame', from: 'outside', frames: 1 },
    // Inside one, the frame being run is what is painted.
    { name: 'asked inside a frame: a task after that frame', from: 'frame', frames: 0 },
  ];
  for (const row of cases) {
    it(row.name, () => {
      const { host, scheduler } = setUp();
      const log: string[] = [];
      const then = () => log.push('then');
      if (row.from === 'frame') {
        scheduler.frame(() => {
          log.push('frame');
          scheduler.afterPaint(then);
        });
      } else {
        scheduler.afterPaint(then);
      }
      for (let i = 0; i < row.frames; i += 1) {
        expect(host.runTasks()).toBe(0);
        host.runFrames();
      }
      if (row.from === 'frame') host.runFrames();
      // Never inside the frame: in a task of its own after it.
      expect(log.includes('then')).toBe(false);
      host.runTasks();
      expect(log.at(-1)).toBe('then');
    });
  }

  it('calls nothing once cancelled, whether it waits for the frame or for its task, or when its signal aborts', async () => {
    const { host, scheduler } = setUp();
    const then = vi.fn();
    scheduler.afterPaint(then)();
    const cancel = scheduler.afterPaint(then);
    const stop = new AbortController();
    scheduler.afterPaint(then, stop.signal);
    const waited = scheduler.painted(stop.signal);
    host.runFrames();
    cancel();
    stop.abort();
    host.runTasks();
    expect(then).not.toHaveBeenCalled();
    await expect(waited).rejects.toBeDefined();
    const done = scheduler.painted();
    host.runFrames();
    host.runTasks();
    await expect(done).resolves.toBeUndefined();
  });
});

describe('Scheduler background jobs', () => {
  it('runs one slice a task, jobs in the order they came, and resolves each with its result', async () => {
    const { host, scheduler } = setUp();
    const log: string[] = [];
    const first = scheduler.run(counted('a', 2, log), { cost: 1 });
    const second = scheduler.run(counted('b', 1, log), { cost: 1 });
    expect(log).toEqual([]);
    host.runTasks();
    expect(log).toEqual(['a0']);
    host.drainTasks();
    expect(log).toEqual(['a0', 'a1', 'b0']);
    await expect(first).resolves.toBe('a done');
    await expect(second).resolves.toBe('b done');
    expect(host.stretches.every((s) => s.kind === 'slice')).toBe(true);
  });

  it('runs no further slice of a job whose signal aborts, and goes on with the others; a slice that throws fails only its job', async () => {
    const { host, scheduler } = setUp();
    const log: string[] = [];
    const stop = new AbortController();
    const dropped = scheduler.run(counted('a', 3, log), { cost: 1, signal: stop.signal });
    function* broken(): Slices<void> {
      yield 1;
      throw new Error('bad slice');
    }
    const failed = scheduler.run(broken(), { cost: 1 });
    const kept = scheduler.run(counted('b', 1, log), { cost: 1 });
    host.runTasks();
    stop.abort();
    host.drainTasks();
    expect(log).toEqual(['a0', 'b0']);
    await expect(dropped).rejects.toBeDefined();
    await expect(failed).rejects.toThrow('bad slice');
    await expect(kept).resolves.toBe('b done');
    // Aborted before it is asked for: it never runs.
    const late = scheduler.run(counted('c', 1, log), { cost: 1, signal: stop.signal });
    host.drainTasks();
    await expect(late).rejects.toBeDefined();
    expect(log).not.toContain('c0');
  });

  it("measures each slice and frame by the work it reports to the host's clock", () => {
    const { host, scheduler } = setUp();
    void scheduler.run(counted('a', 2, [], 3), { cost: 2 });
    scheduler.frame(() => scheduler.spend(5, 1.5));
    host.drainTasks();
    host.runFrames();
    expect(host.stretches).toEqual([
      { kind: 'slice', ms: 6 },
      { kind: 'slice', ms: 6 },
      // The last call finds the job done.
      { kind: 'slice', ms: 0 },
      { kind: 'frame', ms: 7.5 },
    ]);
  });

  it('gives timers and later tasks through its host', async () => {
    const { host, scheduler } = setUp();
    const fired = vi.fn();
    scheduler.delay(150, fired);
    scheduler.delay(150, fired)();
    host.advance(149);
    expect(fired).not.toHaveBeenCalled();
    host.advance(1);
    expect(fired).toHaveBeenCalledTimes(1);
    let turned = false;
    const turn = scheduler.task().then(() => (turned = true));
    await Promise.resolve();
    expect(turned).toBe(false);
    host.runTasks();
    await turn;
    expect(turned).toBe(true);
  });
});

describe('browserHost tasks', () => {
  afterEach(() => vi.unstubAllGlobals());

  it("uses the web view's scheduler.yield where it has one, else a message to itself; a cancelled task does not run", async () => {
    const yielded = vi.fn(() => Promise.resolve());
    vi.stubGlobal('scheduler', { yield: yielded });
    await new Promise<void>((resolve) => browserHost.task(resolve));
    expect(yielded).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();

    const ran = vi.fn();
    browserHost.task(ran)();
    await new Promise<void>((resolve) => browserHost.task(resolve));
    expect(ran).not.toHaveBeenCalled();
  });
});
