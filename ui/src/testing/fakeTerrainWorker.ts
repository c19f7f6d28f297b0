// Terrain workers for tests, answering with the worker's own code, each
// message crossing by structured clone (answers moving their buffers) as it
// would between threads: a port whose requests are kept until the test
// answers them, and a stand-in for the web view's Worker that answers each
// request in a later task of its own.

import type { TerrainAnswer, TerrainRequest } from '../map/terrain/protocol';
import { answerTerrainWork } from '../map/terrain/terrainWork';
import type { WorkerPort } from '../map/terrain/workerClient';

type Listener = (event: { data: TerrainAnswer }) => void;

export class FakeWorkerPort implements WorkerPort {
  readonly #listeners = new Map<string, Listener[]>();
  /** Requests not answered yet, as the worker received them. */
  readonly waiting: TerrainRequest[] = [];

  addEventListener(type: string, listener: Listener): void {
    this.#listeners.set(type, [...(this.#listeners.get(type) ?? []), listener]);
  }

  postMessage(message: TerrainRequest): void {
    this.waiting.push(structuredClone(message));
  }

  /** Answers the requests waiting, in order, and lets the answers' handlers run. */
  async answer(): Promise<void> {
    for (const request of this.waiting.splice(0)) {
      const { answer, transfer } = answerTerrainWork(request);
      this.#emit('message', { data: structuredClone(answer, { transfer }) });
    }
    await settle();
  }

  /** The worker fails, as a script error in it would. */
  async fail(): Promise<void> {
    this.waiting.length = 0;
    this.#emit('error', { data: undefined as unknown as TerrainAnswer });
    await settle();
  }

  #emit(type: string, event: { data: TerrainAnswer }): void {
    for (const listener of this.#listeners.get(type) ?? []) listener(event);
  }
}

/** Lets promise chains waiting on answers run to their next wait. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

/** In place of the web view's Worker (which a test DOM lacks): answers every request in a later task, until terminated. */
export class AnsweringWorker {
  readonly #listeners: Listener[] = [];
  #ended = false;

  constructor(_url: URL | string, _options?: WorkerOptions) {}

  addEventListener(type: string, listener: Listener): void {
    if (type === 'message') this.#listeners.push(listener);
  }

  postMessage(message: TerrainRequest): void {
    const request = structuredClone(message);
    setTimeout(() => {
      if (this.#ended) return;
      const { answer, transfer } = answerTerrainWork(request);
      const data = structuredClone(answer, { transfer });
      for (const listener of this.#listeners) listener({ data });
    }, 0);
  }

  terminate(): void {
    this.#ended = true;
  }
}
