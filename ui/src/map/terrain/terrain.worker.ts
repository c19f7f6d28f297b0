// The page's worker: shades reliefs and traces contours away from the page's
// main thread, one request at a time; answers are matched to requests by
// number.

import type { TerrainRequest } from './protocol';
import { answerWithImages, type ImageMaker } from './terrainWork';

/** The parts of the worker's global scope used here (the page's types describe a window). */
interface WorkerScope {
  addEventListener(type: 'message', listener: (event: MessageEvent<TerrainRequest>) => void): void;
  postMessage(message: unknown, transfer: Transferable[]): void;
  createImageBitmap?: ImageMaker;
}

const scope = self as unknown as WorkerScope;
const makeImage: ImageMaker | undefined = typeof scope.createImageBitmap === 'function' ? (pixels) => scope.createImageBitmap!(pixels) : undefined;
scope.addEventListener('message', (event) => {
  void answerWithImages(event.data, makeImage).then(({ answer, transfer }) => scope.postMessage(answer, transfer));
});
