// A stand-in for CanvasRenderingContext2D (jsdom has no canvas): records every
// call and every property written, in order, so a test can check what a layer
// draws and how many calls it makes.

export type Recorded = { op: string; args: unknown[] };

export interface RecordingContext {
  /** The context to hand to the code under test. */
  ctx: CanvasRenderingContext2D;
  log: Recorded[];
  /** The recorded calls of method `op`, as argument lists. */
  calls(op: string): unknown[][];
  /** The values written to property `name`, in order. */
  sets(name: string): unknown[];
  clear(): void;
}

export function recordingContext(): RecordingContext {
  const log: Recorded[] = [];
  const state = new Map<string, unknown>([
    ['imageSmoothingEnabled', true],
    ['globalAlpha', 1],
    ['textAlign', 'start'],
  ]);
  const ctx = new Proxy(
    {},
    {
      get(_target, name: string) {
        if (state.has(name)) return state.get(name);
        return (...args: unknown[]) => {
          log.push({ op: name, args });
        };
      },
      set(_target, name: string, value: unknown) {
        state.set(name, value);
        log.push({ op: `set:${name}`, args: [value] });
        return true;
      },
    },
  ) as CanvasRenderingContext2D;
  return {
    ctx,
    log,
    calls: (op) => log.filter((entry) => entry.op === op).map((entry) => entry.args),
    sets: (name) => log.filter((entry) => entry.op === `set:${name}`).map((entry) => entry.args[0]),
    clear: () => {
      log.length = 0;
    },
  };
}

/** A path maker for a layer under test, and every path it has made, in order. */
export function recordingPaths(): { paths: RecordingPath[]; makePath: () => RecordingPath } {
  const paths: RecordingPath[] = [];
  const makePath = () => {
    const path = new RecordingPath();
    paths.push(path);
    return path;
  };
  return { paths, makePath };
}

/** A path object for layers that build Path2D: records its segments. */
export class RecordingPath {
  segments: [number, number, number, number][] = [];
  #from: [number, number] = [0, 0];

  moveTo(x: number, y: number): void {
    this.#from = [x, y];
  }

  lineTo(x: number, y: number): void {
    this.segments.push([this.#from[0], this.#from[1], x, y]);
    this.#from = [x, y];
  }
}
