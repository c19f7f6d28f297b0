// Off-screen canvases for the relief in tests: each keeps the pixels put into
// it, read back by image.

import { vi } from 'vitest';
import type { CanvasFactory, HillshadeImage } from '../map/terrain/reliefLayer';

/** A canvas factory keeping the pixels put into each image; stubs ImageData until `vi.unstubAllGlobals`. */
export function recordingReliefCanvas(): { put: Map<HillshadeImage, number[]>; makeCanvas: CanvasFactory } {
  // Only the pixels are read back from the image data.
  vi.stubGlobal('ImageData', class { constructor(readonly data: Uint8ClampedArray) {} });
  const put = new Map<HillshadeImage, number[]>();
  const makeCanvas: CanvasFactory = (width, height) => {
    const canvas = { width, height } as HillshadeImage;
    return { canvas, context: { putImageData: (data) => void put.set(canvas, Array.from(data.data)) } };
  };
  return { put, makeCanvas };
}
