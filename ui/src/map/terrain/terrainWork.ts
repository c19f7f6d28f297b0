// The worker's work: the relief's pixels and the contour segments of whole
// tiles, answered to the page's requests with the buffers they move (the
// answers never copy them). The worker's script runs it; the tests' fake
// worker answers with it too.

import type { SnapshotHeightmap } from '../../types/answers';
import { traceTiles } from './contourTrace';
import type { TerrainAnswer, TerrainRequest } from './protocol';
import { isPixels, shadeHeightmap } from './reliefShade';

/** The worker's answer to `request` and the buffers it hands over with it. */
export function answerTerrainWork(request: TerrainRequest): { answer: TerrainAnswer; transfer: Transferable[] } {
  const { id } = request;
  try {
    const heightmap = request.grid as unknown as SnapshotHeightmap;
    if (request.kind === 'relief') {
      const pixels = shadeHeightmap(heightmap);
      return { answer: { id, kind: 'relief', relief: pixels }, transfer: [pixels.buffer] };
    }
    const { segments, ends } = traceTiles(heightmap, request.levels, request.spacing, request.tiles);
    return { answer: { id, kind: 'contours', segments, ends }, transfer: [segments.buffer, ends.buffer] };
  } catch (error) {
    return { answer: { id, kind: 'failed', message: String(error) }, transfer: [] };
  }
}

/** Makes an image of pixels, as the worker's `createImageBitmap` does. */
export type ImageMaker = (pixels: ImageData) => Promise<ImageBitmap>;

/**
 * The answer of `answerTerrainWork`, a relief's pixels made an image by
 * `makeImage` when there is one; they stay pixels when it fails.
 */
export async function answerWithImages(
  request: TerrainRequest,
  makeImage: ImageMaker | undefined,
  makeData: (pixels: Uint8ClampedArray<ArrayBuffer>, width: number, height: number) => ImageData = (pixels, width, height) => new ImageData(pixels, width, height),
): Promise<{ answer: TerrainAnswer; transfer: Transferable[] }> {
  const made = answerTerrainWork(request);
  const { answer } = made;
  if (answer.kind !== 'relief' || makeImage === undefined || !isPixels(answer.relief)) return made;
  try {
    const image = await makeImage(makeData(answer.relief, request.grid.width, request.grid.height));
    return { answer: { id: answer.id, kind: 'relief', relief: image }, transfer: [image] };
  } catch {
    return made;
  }
}
