// The page's worker: shades reliefs and traces contours away from the page's
// main thread, one request at a time, in the order they came.

import { answerTerrainWork, type TerrainRequest } from './terrainWork';

/** The parts of the worker's global scope used here (the page's types describe a window). */
interface WorkerScope {
  addEventListener(type: 'message', listener: (event: MessageEvent<TerrainRequest>) => void): void;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
scope.addEventListener('message', (event) => {
  const { answer, transfer } = answerTerrainWork(event.data);
  scope.postMessage(answer, transfer);
});
