// The page's side of the terrain worker: requests by number, answers matched
// to them, and every request refused once the worker has failed, so the maps
// do the work themselves in one pass. A worker with nothing to do is let go
// after a while and started again for the next request: it is a script
// engine of its own, megabytes of the web process held for the contours a
// later pan may ask for.

import type { SnapshotHeightmap } from '../../types/answers';
import type { CellRange } from './contourTrace';
import { scheduler, type Cancel } from '../../shared/scheduler';
import { heightsOf } from './heights';
import type { PostedGrid, ShadedRelief, TerrainAnswer, TerrainRequest, TerrainWorker, TileSegments } from './protocol';

/** The grid of `heightmap` as posted to the worker (the heights are read in if they are not yet). */
export function postedGrid(heightmap: SnapshotHeightmap): PostedGrid {
  return { ...heightmap, heights: heightsOf(heightmap) };
}

/** What the client needs of a worker: a real one in the page, a fake in tests. */
export interface WorkerPort {
  postMessage(message: TerrainRequest): void;
  addEventListener(type: 'message', listener: (event: { data: TerrainAnswer }) => void): void;
  addEventListener(type: 'error' | 'messageerror', listener: () => void): void;
  /** Ends the worker; one that cannot be ended is kept. */
  terminate?(): void;
}

/** Milliseconds a worker with nothing to do is kept before it is let go. */
export const workerIdleMs = 500;

export interface WorkerClientOptions {
  /** Runs `then` once `ms` milliseconds have passed: the page's scheduler by default. */
  delay?: (ms: number, then: () => void) => Cancel;
}

interface Waiting {
  resolve(answer: TerrainAnswer): void;
  reject(reason: Error): void;
}

export class TerrainWorkerClient implements TerrainWorker {
  readonly #start: () => WorkerPort;
  readonly #delay: (ms: number, then: () => void) => Cancel;
  #port: WorkerPort | null = null;
  #letGo: Cancel | null = null;
  readonly #waiting = new Map<number, Waiting>();
  #next = 1;
  #failure: Error | null = null;

  /** `start` makes a worker when one is needed: a port given as it is is the only one. */
  constructor(start: WorkerPort | (() => WorkerPort), options: WorkerClientOptions = {}) {
    this.#start = typeof start === 'function' ? start : () => start;
    this.#delay = options.delay ?? ((ms, then) => scheduler.delay(ms, then));
  }

  #connect(): WorkerPort {
    const port = this.#start();
    // A worker let go says nothing more; one started after it answers for itself.
    const live = () => this.#port === port;
    port.addEventListener('message', (event) => live() && this.#answered(event.data));
    port.addEventListener('error', () => live() && this.#fail(new Error('the terrain worker failed')));
    port.addEventListener('messageerror', () => live() && this.#fail(new Error('the terrain worker sent an unreadable answer')));
    return port;
  }

  /** Nothing is waiting: the worker is let go after a while unless a request comes first. */
  #idle(): void {
    const port = this.#port;
    if (port?.terminate === undefined || this.#waiting.size > 0) return;
    this.#letGo?.();
    this.#letGo = this.#delay(workerIdleMs, () => {
      this.#letGo = null;
      if (this.#port !== port || this.#waiting.size > 0) return;
      this.#port = null;
      port.terminate!();
    });
  }

  async relief(heightmap: SnapshotHeightmap): Promise<ShadedRelief> {
    const answer = await this.#ask({ id: 0, kind: 'relief', grid: postedGrid(heightmap) });
    if (answer.kind !== 'relief') throw new Error('the terrain worker answered a relief with ' + answer.kind);
    return answer.relief;
  }

  async contours(heightmap: SnapshotHeightmap, levels: number[], spacing: number, tiles: CellRange[]): Promise<TileSegments> {
    const answer = await this.#ask({ id: 0, kind: 'contours', grid: postedGrid(heightmap), levels, spacing, tiles });
    if (answer.kind !== 'contours') throw new Error('the terrain worker answered contours with ' + answer.kind);
    return { segments: answer.segments, ends: answer.ends };
  }

  #ask(request: TerrainRequest): Promise<TerrainAnswer> {
    if (this.#failure !== null) return Promise.reject(this.#failure);
    const id = this.#next;
    this.#next += 1;
    this.#letGo?.();
    this.#letGo = null;
    this.#port ??= this.#connect();
    const port = this.#port;
    return new Promise<TerrainAnswer>((resolve, reject) => {
      this.#waiting.set(id, { resolve, reject });
      // The heights are copied: the page keeps its own for the lines a pan uncovers.
      port.postMessage({ ...request, id });
    }).then((answer) => {
      if (answer.kind === 'failed') throw new Error(answer.message);
      return answer;
    });
  }

  #answered(answer: TerrainAnswer): void {
    const waiting = this.#waiting.get(answer.id);
    if (waiting === undefined) return;
    this.#waiting.delete(answer.id);
    waiting.resolve(answer);
    this.#idle();
  }

  #fail(failure: Error): void {
    this.#failure = failure;
    for (const waiting of this.#waiting.values()) waiting.reject(failure);
    this.#waiting.clear();
  }
}

let shared: TerrainWorker | undefined;

/** A worker that could not start: every request is refused with `reason`. */
function refusedWorker(reason: Error): TerrainWorker {
  return { relief: () => Promise.reject(reason), contours: () => Promise.reject(reason) };
}

/**
 * The page's one terrain worker, started at the first call. Where workers
 * cannot start (a content policy, a web view without workers) every request
 * is refused, and the maps do the work themselves in one pass.
 */
export function terrainWorker(): TerrainWorker {
  if (shared !== undefined) return shared;
  if (typeof Worker !== 'function') {
    shared = refusedWorker(new Error('the terrain worker cannot start here'));
    return shared;
  }
  try {
    const start = () => new Worker(new URL('./terrain.worker.ts', import.meta.url), { type: 'module', name: 'terrain' });
    // The first one now: a worker refused here refuses every request.
    const first = start();
    let made = false;
    shared = new TerrainWorkerClient(() => {
      const worker = made ? start() : first;
      made = true;
      return worker as unknown as WorkerPort;
    });
  } catch (error) {
    shared = refusedWorker(error instanceof Error ? error : new Error(String(error)));
  }
  return shared;
}
