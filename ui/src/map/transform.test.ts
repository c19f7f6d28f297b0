import { describe, expect, it } from 'vitest';
import { formatScale, Transform, zoomedAt, type ViewportFields } from './transform';
import { MapViewport } from './viewport.svelte';

const view = (fields: Partial<ViewportFields> = {}): ViewportFields => ({ centerX: 0, centerZ: 0, panX: 0, panY: 0, m: 1, ...fields });

describe('Transform', () => {
  it('maps world X right and Z up about the anchor, and back', () => {
    const t = Transform.of(view({ centerX: 100, centerZ: -50, panX: 20, panY: -10, m: 2 }), 800, 600);
    // The centre sits at the anchor (W/2 + pan x, H/2 + pan y).
    expect(t.worldToScreen(100, -50)).toEqual([420, 290]);
    // 10 m east is 5 px right; 10 m north is 5 px up.
    expect(t.worldToScreen(110, -40)).toEqual([425, 285]);
    for (const [sx, sy] of [
      [0, 0],
      [799, 599],
      [123.5, 456.25],
    ]) {
      const [x, z] = t.screenToWorld(sx, sy);
      expect(t.worldToScreen(x, z)).toEqual([sx, sy]);
    }
  });

  it('onSurface keeps every world point at the same place relative to the surface', () => {
    const t = Transform.of(view({ centerX: 5, centerZ: 7, panX: 30, panY: 4, m: 0.5 }), 400, 300, 2);
    const s = t.onSurface(-100, -50, 600, 400);
    expect(s.ratio).toBe(2);
    for (const [x, z] of [
      [0, 0],
      [40, -30],
    ]) {
      expect(s.screenX(x)).toBeCloseTo(t.screenX(x) + 100, 9);
      expect(s.screenY(z)).toBeCloseTo(t.screenY(z) + 50, 9);
    }
  });
});

describe('wheel zoom', () => {
  it('one step toward the user zooms out by 1.1, the other way in, the cursor point staying put', () => {
    const start = view({ centerX: 10, centerZ: 20, panX: 15, panY: -5, m: 1 });
    for (const [deltaY, m] of [
      [100, 1.1],
      [-100, 1 / 1.1],
    ]) {
      const before = Transform.of(start, 800, 600).screenToWorld(600, 100);
      const next = zoomedAt(start, 600, 100, 800, 600, deltaY);
      expect(next.m).toBeCloseTo(m, 12);
      const after = Transform.of(next, 800, 600).worldToScreen(before[0], before[1]);
      expect(after[0]).toBeCloseTo(600, 9);
      expect(after[1]).toBeCloseTo(100, 9);
    }
  });

  it('stops at 0.05 and 50 m/px and still keeps the cursor point', () => {
    for (const [m, deltaY] of [
      [50, 300],
      [0.05, -300],
    ]) {
      const start = view({ m, panX: 7 });
      const next = zoomedAt(start, 100, 200, 800, 600, deltaY);
      expect(next.m).toBe(m);
      expect(next.panX).toBeCloseTo(7, 9);
      expect(next.panY).toBeCloseTo(0, 9);
    }
  });
});

describe('MapViewport buttons', () => {
  it('zoom in and out by 1.4 within the limits', () => {
    const viewport = new MapViewport({ m: 0.06 });
    viewport.zoomIn();
    expect(viewport.m).toBe(0.05);
    viewport.set({ m: 40 });
    viewport.zoomOut();
    expect(viewport.m).toBe(50);
    viewport.set({ m: 1 });
    viewport.zoomIn();
    expect(viewport.m).toBeCloseTo(1 / 1.4, 12);
  });

  it('zoom about the anchor: with a pan of (100, 0) the point 100 px right of the middle stays', () => {
    const viewport = new MapViewport({ centerX: 3, centerZ: 4, panX: 100, m: 2 });
    const anchor = viewport.transform(800, 600).worldToScreen(3, 4);
    expect(anchor).toEqual([500, 300]);
    viewport.zoomIn();
    expect(viewport.transform(800, 600).worldToScreen(3, 4)).toEqual([500, 300]);
    expect(viewport.panX).toBe(100);
  });

  it('the read-out has two decimals', () => {
    expect(formatScale(0.4)).toBe('0.40 m/px');
    expect(formatScale(0.05)).toBe('0.05 m/px');
    expect(formatScale(50)).toBe('50.00 m/px');
  });
});
