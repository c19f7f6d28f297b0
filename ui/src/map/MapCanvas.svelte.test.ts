import { createEvent, fireEvent, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTask } from '../testing/fakeInvoke';
import { recordingContext, type RecordingContext } from '../testing/recordingContext';
import type { Layer } from './frame';
import { mapFrames } from './mapFrames';
import MapCanvas, { type CanvasDrag, type CanvasPoint } from './MapCanvas.svelte';
import { MapViewport } from './viewport.svelte';

let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;
let rec: RecordingContext;

/** Runs the animation frames asked for so far. */
function runFrames() {
  const waiting = [...frames.values()];
  frames.clear();
  for (const callback of waiting) callback(0);
}

/** Runs the frame of the mount, the task after its paint, and the frame after that, which draws. */
async function firstFrame() {
  await Promise.resolve();
  runFrames();
  await nextTask();
  runFrames();
}

/** How many frames were drawn: each ends with the compass (the store made ahead only clears). */
const drawn = () => rec.calls('fillText').filter(([text]) => text === 'Z+').length;

beforeEach(() => {
  frames = new Map();
  nextFrame = 1;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => frames.delete(handle));
  rec = recordingContext();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => rec.ctx as never);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function mount(props: Partial<Parameters<typeof MapCanvas>[1]> = {}, size = { width: 400, height: 300 }) {
  const viewport = new MapViewport({ m: 1 });
  const layer = vi.fn<Layer>();
  const view = render(MapCanvas, { viewport, layers: [layer], ...props });
  const canvas = view.container.querySelector('canvas')!;
  Object.defineProperty(canvas, 'clientWidth', { configurable: true, get: () => size.width });
  Object.defineProperty(canvas, 'clientHeight', { configurable: true, get: () => size.height });
  canvas.getBoundingClientRect = () => ({ left: 10, top: 20, width: size.width, height: size.height, right: 0, bottom: 0, x: 10, y: 20, toJSON: () => ({}) });
  return { view, canvas, viewport, layer, size };
}

const pointer = (clientX: number, clientY: number) => ({ clientX, clientY, button: 0, pointerId: 1 });

describe('MapCanvas redraws', () => {
  it('draws once, in the frame after a task that follows the mount, and once more for three viewport changes in one frame', async () => {
    const { viewport, layer } = mount();
    await Promise.resolve();
    runFrames();
    // The page lays out and paints the view holding the canvas first.
    expect(drawn()).toBe(0);
    await nextTask();
    runFrames();
    expect(drawn()).toBe(1);
    expect(layer).toHaveBeenCalledTimes(1);
    viewport.zoomIn();
    viewport.set({ panX: 5 });
    viewport.set({ centerX: 9 });
    await Promise.resolve();
    expect(frames.size).toBe(1);
    runFrames();
    expect(drawn()).toBe(2);
    // The frame draws the state of the frame.
    expect(layer.mock.lastCall![1].anchorX).toBe(205);
  });

  it("makes its store in the task between the mount's frame and the first drawing, and never over a drawn frame", async () => {
    const { canvas, layer } = mount();
    await Promise.resolve();
    runFrames();
    await nextTask();
    expect([canvas.width, canvas.height]).toEqual([400, 300]);
    expect(rec.calls('fillRect')).toEqual([[0, 0, 400, 300]]);
    expect(layer).not.toHaveBeenCalled();
    runFrames();
    expect(layer).toHaveBeenCalledTimes(1);
    rec.clear();
    await nextTask();
    runFrames();
    expect(rec.log).toEqual([]);
  });

  it('draws a change of its data on the frame after the page has painted, a change by input on the next frame', async () => {
    const firsts = vi.fn();
    const { canvas, view } = mount({ data: [1], onfirstframe: firsts });
    await firstFrame();
    expect(drawn()).toBe(1);
    // Told once the page has painted the first frame, in a task after it.
    expect(firsts).not.toHaveBeenCalled();
    await nextTask();
    expect(firsts).toHaveBeenCalledTimes(1);

    await view.rerender({ data: [2] });
    runFrames();
    expect(drawn()).toBe(1);
    await nextTask();
    runFrames();
    expect(drawn()).toBe(2);

    canvas.dispatchEvent(createEvent.wheel(canvas, { deltaY: 100, clientX: 50, clientY: 50, cancelable: true }));
    runFrames();
    expect(drawn()).toBe(3);
    await nextTask();
    runFrames();
    expect(firsts).toHaveBeenCalledTimes(1);
  });

  it('lets what waits for a map frame go on once its next frame is painted, or once it goes away', async () => {
    const { view } = mount();
    await firstFrame();
    let went = false;
    void mapFrames.next().then(() => (went = true));
    // The map is asked for the frame: it waits for the page to paint first.
    await Promise.resolve();
    runFrames();
    await nextTask();
    runFrames();
    expect(drawn()).toBe(2);
    expect(went).toBe(false);
    await nextTask();
    expect(went).toBe(true);

    went = false;
    void mapFrames.next().then(() => (went = true));
    view.unmount();
    await Promise.resolve();
    expect(went).toBe(true);
  });

  it('redraws when something a layer draws from changes', async () => {
    let toggle = $state(false);
    mount({ layers: [() => void toggle] });
    await firstFrame();
    expect(drawn()).toBe(1);
    toggle = true;
    await Promise.resolve();
    runFrames();
    expect(drawn()).toBe(2);
  });

  it('draws nothing while the canvas has no size', async () => {
    const { layer } = mount({}, { width: 0, height: 300 });
    await Promise.resolve();
    runFrames();
    expect(drawn()).toBe(0);
    expect(layer).not.toHaveBeenCalled();
  });

  it('cancels the frame asked for when it is unmounted', async () => {
    const { view, viewport } = mount();
    await firstFrame();
    viewport.zoomOut();
    await Promise.resolve();
    expect(frames.size).toBe(1);
    view.unmount();
    expect(frames.size).toBe(0);
    // Gone before its first frame: the frame it waited for is dropped too.
    const early = mount();
    await Promise.resolve();
    expect(frames.size).toBe(1);
    early.view.unmount();
    expect(frames.size).toBe(0);
  });
});

describe('MapCanvas input', () => {
  it('zooms about the cursor on the wheel and keeps the page from scrolling', async () => {
    const { canvas, viewport } = mount();
    const before = viewport.transform(400, 300).screenToWorld(300, 100);
    const wheel = createEvent.wheel(canvas, { deltaY: 100, clientX: 310, clientY: 120, cancelable: true });
    canvas.dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    expect(viewport.m).toBeCloseTo(1.1, 12);
    const after = viewport.transform(400, 300).worldToScreen(before[0], before[1]);
    expect(after[0]).toBeCloseTo(300, 9);
    expect(after[1]).toBeCloseTo(100, 9);
  });

  it('pans with a drag from the first move and drops the hover card', async () => {
    const hovers: (CanvasPoint | null)[] = [];
    const onclick = vi.fn();
    const { canvas, viewport } = mount({ onhover: (p) => hovers.push(p), onclick });
    await fireEvent.pointerMove(canvas, pointer(60, 70));
    expect(hovers.at(-1)).toMatchObject({ sx: 50, sy: 50 });
    await fireEvent.pointerDown(canvas, pointer(100, 100));
    await fireEvent.pointerMove(canvas, pointer(130, 90));
    expect([viewport.panX, viewport.panY]).toEqual([30, -10]);
    expect(hovers.at(-1)).toBeNull();
    await fireEvent.pointerUp(canvas, pointer(130, 90));
    expect(onclick).not.toHaveBeenCalled();
    // The drag is over: moves hover again.
    await fireEvent.pointerMove(canvas, pointer(140, 90));
    expect(viewport.panX).toBe(30);
    expect(hovers.at(-1)).toMatchObject({ sx: 130, sy: 70 });
  });

  it('with a threshold, a press moved 2 px is a click and 3 px a pan', async () => {
    const onclick = vi.fn<(p: CanvasPoint) => void>();
    const { canvas, viewport } = mount({ panThreshold: 2, onclick });
    await fireEvent.pointerDown(canvas, pointer(100, 100));
    await fireEvent.pointerMove(canvas, pointer(102, 98));
    await fireEvent.pointerUp(canvas, pointer(102, 98));
    expect(viewport.panX).toBe(0);
    expect(onclick).toHaveBeenCalledTimes(1);
    expect(onclick.mock.calls[0][0]).toMatchObject({ sx: 92, sy: 78 });
    await fireEvent.pointerDown(canvas, pointer(100, 100));
    await fireEvent.pointerMove(canvas, pointer(103, 100));
    await fireEvent.pointerUp(canvas, pointer(103, 100));
    expect(viewport.panX).toBe(3);
    expect(onclick).toHaveBeenCalledTimes(1);
  });

  it('hands a press the view takes over its moves and release, past the canvas edge too', async () => {
    const moves: number[][] = [];
    const ends: number[][] = [];
    const drag: CanvasDrag = { move: (p) => void moves.push([p.sx, p.sy]), end: (p) => void ends.push([p.sx, p.sy]) };
    const { canvas, viewport } = mount({ onpress: () => drag });
    await fireEvent.pointerDown(canvas, pointer(100, 100));
    await fireEvent.pointerMove(canvas, pointer(150, 120));
    await fireEvent.pointerLeave(canvas, pointer(500, 120));
    await fireEvent.pointerMove(canvas, pointer(500, 130));
    await fireEvent.pointerUp(canvas, pointer(500, 130));
    expect(moves).toEqual([
      [140, 100],
      [490, 110],
    ]);
    expect(ends).toEqual([[490, 110]]);
    expect(viewport.panX).toBe(0);
  });

  it('ends a pan when the pointer leaves', async () => {
    const hovers: (CanvasPoint | null)[] = [];
    const { canvas, viewport } = mount({ onhover: (p) => hovers.push(p) });
    await fireEvent.pointerDown(canvas, pointer(100, 100));
    await fireEvent.pointerLeave(canvas, pointer(100, 100));
    expect(hovers).toEqual([null]);
    await fireEvent.pointerMove(canvas, pointer(150, 100));
    expect(viewport.panX).toBe(0);
  });
});
