// The page's side of the terrain worker: requests by number, answers matched
// to them, and every request refused once the worker has failed, so the maps
// do the work themselves in slices.

import type { SnapshotHeightmap } from '../types/answers';
import type { CellRange } from './contours';
import { postedGrid, type TerrainAnswer, type TerrainRequest, type TerrainWorker, type TileSegments } from './terrainWork';

/** What the client needs of a worker: a real one in the page, a fake in tests. */
export interface WorkerPort {
  postMessage(message: TerrainRequest): void;
  addEventListener(type: 'message', listener: (event: { data: TerrainAnswer }) => void): void;
  addEventListener(type: 'error' | 'messageerror', listener: () => void): void;
}

interface Waiting {
  resolve(answer: TerrainAnswer): void;
  reject(reason: Error): void;
}

export class TerrainWorkerClient implements TerrainWorker {
  readonly #port: WorkerPort;
  readonly #waiting = new Map<number, Waiting>();
  #next = 1;
  #failure: Error | null = null;

  constructor(port: WorkerPort) {
    this.#port = port;
    port.addEventListener('message', (event) => this.#answered(event.data));
    port.addEventListener('error', () => this.#fail(new Error('the terrain worker failed')));
    port.addEventListener('messageerror', () => this.#fail(new Error('the terrain worker sent an unreadable answer')));
  }

  async relief(heightmap: SnapshotHeightmap): Promise<Uint8ClampedArray<ArrayBuffer>> {
    const answer = await this.#ask({ id: 0, kind: 'relief', grid: postedGrid(heightmap) });
    if (answer.kind !== 'relief') throw new Error('the terrain worker answered a relief with ' + answer.kind);
    return answer.pixels;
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
    return new Promise<TerrainAnswer>((resolve, reject) => {
      this.#waiting.set(id, { resolve, reject });
      // The heights are copied: the page keeps its own for the lines a pan uncovers.
      this.#port.postMessage({ ...request, id });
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
  }

  #fail(failure: Error): void {
    this.#failure = failure;
    for (const waiting of this.#waiting.values()) waiting.reject(failure);
    this.#waiting.clear();
  }
}

let shared: TerrainWorker | null | undefined;

/** The page's one terrain worker, started at the first call; null where workers cannot start (a test DOM). */
export function terrainWorker(): TerrainWorker | null {
  if (shared !== undefined) return shared;
  shared = null;
  if (typeof Worker === 'function') {
    try {
      const worker = new Worker(new URL('./terrain.worker.ts', import.meta.url), { type: 'module', name: 'terrain' });
      shared = new TerrainWorkerClient(worker as unknown as WorkerPort);
    } catch {
      // Refused (a content policy, a web view without workers): the maps slice the work themselves.
    }
  }
  return shared;
}
