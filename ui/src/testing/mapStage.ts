// What a map view needs of the browser in jsdom, which has no canvas:
// animation frames the test runs by hand, a recording 2-D context, image
// data and paths, and a laid-out canvas of a fixed size. Call inside a test
// file; everything is undone after each test.

import { fireEvent } from '@testing-library/svelte';
import { afterEach, beforeEach, vi } from 'vitest';
import { recordingContext, RecordingPath, type RecordingContext } from './recordingContext';

/** Image data as the maps use it: pixels over a buffer they hand in, and its size; jsdom has none. */
export class ImageDataStandIn {
  constructor(
    readonly data: Uint8ClampedArray,
    readonly width: number,
    readonly height: number,
  ) {}
}

export interface MapStage {
  rec: RecordingContext;
  /** Runs the animation frames asked for so far; how many redraws there were. */
  runFrames(): number;
  /** The canvas's client size and its place in the window. */
  size: { width: number; height: number; left: number; top: number };
}

export function useMapStage(): MapStage {
  const frames = new Map<number, FrameRequestCallback>();
  let next = 1;
  const stage = {
    rec: recordingContext(),
    size: { width: 600, height: 400, left: 0, top: 0 },
    runFrames() {
      const waiting = [...frames.values()];
      frames.clear();
      for (const callback of waiting) callback(0);
      return waiting.length;
    },
  };

  beforeEach(() => {
    frames.clear();
    stage.rec = recordingContext();
    stage.size = { width: 600, height: 400, left: 0, top: 0 };
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
      frames.set(next, callback);
      return next++;
    });
    vi.stubGlobal('cancelAnimationFrame', (handle: number) => frames.delete(handle));
    vi.stubGlobal('ImageData', ImageDataStandIn);
    vi.stubGlobal('Path2D', RecordingPath);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => stage.rec.ctx as never);
    vi.spyOn(HTMLCanvasElement.prototype, 'clientWidth', 'get').mockImplementation(() => stage.size.width);
    vi.spyOn(HTMLCanvasElement.prototype, 'clientHeight', 'get').mockImplementation(() => stage.size.height);
    vi.spyOn(HTMLCanvasElement.prototype, 'getBoundingClientRect').mockImplementation(() => {
      const { width, height, left, top } = stage.size;
      return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) };
    });
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  return stage;
}

const pointer = (clientX: number, clientY: number) => ({ clientX, clientY, button: 0, pointerId: 1 });

/** A press at `from`, moves through `path`, and the release at its last point. */
export async function dragOn(canvas: Element, from: [number, number], ...path: [number, number][]): Promise<void> {
  await fireEvent.pointerDown(canvas, pointer(...from));
  for (const at of path) await fireEvent.pointerMove(canvas, pointer(...at));
  await fireEvent.pointerUp(canvas, pointer(...(path.at(-1) ?? from)));
}

export async function hoverOn(canvas: Element, at: [number, number]): Promise<void> {
  await fireEvent.pointerMove(canvas, pointer(...at));
}
