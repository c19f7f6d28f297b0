// A terrain worker for tests: requests are kept until the test answers them
// with the worker's own code, each crossing by structured clone (answers
// moving their buffers) as it would between threads.

import { answerTerrainWork, type TerrainAnswer, type TerrainRequest } from '../map/terrain/terrainWork';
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
