import { describe, expect, it } from 'vitest';
import { veinIndexOf } from '../../testing/veinColumns';
import { vein } from '../../testing/veinRows';
import { Raster } from '../layers/raster';
import { Transform } from '../transform';
import { dotStride, paintSimulatedDots, paintTouchedVeins, selectDots } from './dots';
import { simulatedVeinRow } from './hitTest';
import { forEachVeinInRect } from './veinIndex';
import { isVeinShown, type VeinView } from './visibility';

const view = (fields: Partial<VeinView> = {}): VeinView => ({ centerX: 0, centerZ: 0, radius: 100, filter: 'all', hiddenOres: new Set(), ...fields });

/** A raster that records the shapes asked of it. */
function recordingRaster(t: Transform) {
  const raster = new Raster(Math.ceil(t.width), Math.ceil(t.height), 1);
  const shapes: (string | number)[][] = [];
  raster.fillCircle = (x, y, r, color, alpha = 1) => void shapes.push(['fill', x, y, r, color.r, color.g, color.b, alpha]);
  raster.strokeCircle = (x, y, r, w, color, alpha = 1) => void shapes.push(['stroke', x, y, r, w, color.r, color.g, color.b, alpha]);
  return { raster, shapes, t };
}

describe('SimulatedVeinDots', () => {
  it('thins to at most 8,000 dots', () => {
    const rows = [
      [0, 1],
      [8000, 1],
      [8001, 2],
      [16001, 3],
    ];
    for (const [n, stride] of rows) expect(dotStride(n)).toBe(stride);
  });

  it('draws every stride-th candidate of the surface, sized and faded as the rules say', () => {
    // 16,001 veins along a line inside the radius and on the canvas, 20 to a metre: stride 3.
    const veins = Array.from({ length: 16001 }, (_, k) => vein({ world_x: -400 + Math.floor(k / 20), world_z: 0, is_surface: k % 2 === 0 }));
    const index = veinIndexOf(veins, 4096);
    const t = new Transform(1000, 200, 0, 0, 0, 0, 1);
    const { raster, shapes } = recordingRaster(t);
    expect(paintSimulatedDots(raster, t, index, view({ radius: 1000 }))).toEqual({ stride: 3, count: 16001 });
    expect(shapes).toHaveLength(5334);
    // Visited in input order within one cell row: candidates 0, 3, 6 … 18 on the first metre, 21 on the next.
    expect(shapes[0]).toEqual(['fill', 100, 100, 4, 150, 90, 200, 0.85]);
    expect(shapes.slice(0, 8).map((shape) => shape[1])).toEqual([100, 100, 100, 100, 100, 100, 100, 101]);
    expect(shapes[1][7]).toBe(0.45);
  });

  it('keeps every stride-th candidate in view', () => {
    const veins = Array.from({ length: 9000 }, (_, k) => vein({ world_x: (k % 90) - 45, world_z: Math.floor(k / 90) - 50, ore_name: k % 3 === 0 ? 'Gold' : 'Iron' }));
    const index = veinIndexOf(veins, 1024);
    // 1 m/px on 200 × 200 px: every vein is on the canvas.
    const t = new Transform(200, 200, 0, 0, 0, 0, 1);
    const all = selectDots(index, view({ radius: 1000 }), t);
    expect([all.stride, all.count, all.kept!.length]).toEqual([2, 9000, 4500]);
    const noGold = selectDots(index, view({ radius: 1000, hiddenOres: new Set(['Gold']) }), t);
    expect([noGold.stride, noGold.count, noGold.kept]).toEqual([1, 6000, null]);
  });

  it('chooses the dots of a whole world as a walk over every candidate would', () => {
    // 80,000 veins over a 4096 m world, some beyond its edge, of three ores.
    let seed = 7;
    const next = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296);
    const veins = Array.from({ length: 80_000 }, (_, k) =>
      vein({ world_x: Math.round((next() - 0.5) * 4300), world_z: Math.round((next() - 0.5) * 4300), ore_name: ['Iron', 'Gold', 'Ice'][k % 3], is_surface: k % 5 === 0 }),
    );
    const index = veinIndexOf(veins, 4096);
    /** The candidates in query order, each looked at, and every stride-th of them. */
    const walked = (v: VeinView, t: Transform) => {
      const candidates: number[] = [];
      const x0 = Math.max(t.worldX(-10), v.centerX - v.radius);
      const x1 = Math.min(t.worldX(t.width + 10), v.centerX + v.radius);
      const z0 = Math.max(t.worldZ(t.height + 10), v.centerZ - v.radius);
      const z1 = Math.min(t.worldZ(-10), v.centerZ + v.radius);
      forEachVeinInRect(index, x0, z0, x1, z1, (i) => {
        const row = simulatedVeinRow(index, i);
        if (!isVeinShown(row, v)) return;
        const sx = t.screenX(row.world_x);
        const sy = t.screenY(row.world_z);
        if (sx < -10 || sy < -10 || sx > t.width + 10 || sy > t.height + 10) return;
        candidates.push(i);
      });
      const stride = dotStride(candidates.length);
      return { stride, count: candidates.length, kept: stride === 1 ? null : candidates.filter((_, k) => k % stride === 0) };
    };
    const cases: { name: string; view: VeinView; t: Transform }[] = [
      { name: 'the widest radius, every vein shown', view: view({ radius: 1000, centerX: 130, centerZ: -70 }), t: new Transform(744, 650, 0, 0, 0, 0, 4) },
      { name: 'the radius over the world edge', view: view({ radius: 1000, centerX: 1900, centerZ: 1950 }), t: new Transform(744, 650, 0, 0, 1900, -1950, 8) },
      { name: 'a hidden ore', view: view({ radius: 900, hiddenOres: new Set(['Gold']) }), t: new Transform(744, 650, 0, 0, 0, 0, 4) },
      { name: 'surface veins only', view: view({ radius: 1000, filter: 'surface' }), t: new Transform(744, 650, 0, 0, 0, 0, 4) },
      { name: 'zoomed in', view: view({ radius: 1000 }), t: new Transform(744, 650, 0, 0, 0, 0, 0.5) },
    ];
    // Pans and zooms over one centre and radius, which reuse the veins held for them.
    const held = view({ radius: 1000, centerX: 130, centerZ: -70, hiddenOres: new Set(['Ice']) });
    for (const [panX, panY, m] of [[0, 0, 1], [137, -61, 1], [-400, 250, 2], [12, 7, 4], [0, 0, 0.5]]) {
      cases.push({ name: `a pan by (${panX}, ${panY}) at ${m} m/px`, view: held, t: new Transform(744, 650, 130, -70, panX, panY, m) });
    }
    cases.push({ name: 'the same centre with every ore shown again', view: { ...held, hiddenOres: new Set() }, t: new Transform(744, 650, 130, -70, 0, 0, 2) });
    // The widest radius thins the dots, so whole cells are counted and thinned unseen.
    expect(selectDots(index, cases[0].view, cases[0].t).stride).toBeGreaterThan(1);
    for (const row of cases) {
      const chosen = selectDots(index, row.view, row.t);
      expect({ ...chosen, kept: chosen.kept && Array.from(chosen.kept) }, row.name).toEqual(walked(row.view, row.t));
    }
  });

  it('counts the shown veins in the radius whose dot is within 10 px of the canvas', () => {
    const veins = [
      vein({ world_x: 0, world_z: 0 }),
      vein({ world_x: 0, world_z: 0, ore_name: 'Gold' }),
      vein({ world_x: 0, world_z: 0, is_surface: false }),
      vein({ world_x: 60, world_z: 0 }),
      vein({ world_x: 61, world_z: 0 }),
      vein({ world_x: 250, world_z: 0 }),
      vein({ world_x: -60, world_z: 0, total_blocks: 1000, remaining_blocks: 1000 }),
    ];
    const index = veinIndexOf(veins, 1024);
    // 100 px wide around (0, 0): x from -50 to 50; 60 is 10 px off, 61 more; 250 is outside the radius.
    const t = new Transform(100, 100, 0, 0, 0, 0, 1);
    const { raster, shapes } = recordingRaster(t);
    const count = paintSimulatedDots(raster, t, index, view({ filter: 'surface', hiddenOres: new Set(['Gold']), radius: 200 }));
    expect(count).toEqual({ stride: 1, count: 3 });
    expect(shapes.map((s) => [s[1], s[3]])).toEqual([
      [-10, 20],
      [50, 4],
      [110, 4],
    ]);
  });

  it('thins less as the view zooms in, and keeps every dot through a pan while unthinned', () => {
    // 9,000 veins on a 1 m grid.
    const veins = Array.from({ length: 9000 }, (_, k) => vein({ world_x: (k % 90) - 45, world_z: Math.floor(k / 90) - 50 }));
    const index = veinIndexOf(veins, 1024);
    const wide = selectDots(index, view({ radius: 1000 }), new Transform(200, 200, 0, 0, 0, 0, 1));
    expect([wide.stride, wide.count]).toEqual([2, 9000]);
    /** The world points of the dots drawn at 0.5 m/px with the view panned by `panX`. */
    const drawnAt = (panX: number) => {
      const t = new Transform(100, 100, 0, 0, panX, 0, 0.5);
      const { raster, shapes } = recordingRaster(t);
      const count = paintSimulatedDots(raster, t, index, view({ radius: 1000 }));
      return { count, points: new Set(shapes.map((s) => `${t.worldX(s[1] as number)},${t.worldZ(s[2] as number)}`)) };
    };
    const still = drawnAt(0);
    const panned = drawnAt(30);
    // 61 × 61 veins lie within 10 px (5 m) of the 50 m canvas: stride 1.
    expect(still.count).toEqual({ stride: 1, count: 61 * 61 });
    expect(panned.count.stride).toBe(1);
    // World x from -30 to 15 lies within 10 px of both canvases: the same dots there.
    const within = (points: Set<string>) =>
      [...points].filter((p) => Number(p.split(',')[0]) >= -30 && Number(p.split(',')[0]) <= 15).sort();
    expect(within(panned.points).length).toBe(46 * 61);
    expect(within(panned.points)).toEqual(within(still.points));
  });
});

describe('TouchedVeinMarkers', () => {
  it('draws depleted veins as full rings, others filled and outlined, within the radius and in reach of the raster', () => {
    const t = new Transform(200, 200, 0, 0, 0, 0, 1);
    const { raster, shapes } = recordingRaster(t);
    const veins = [
      vein({ remaining_blocks: 0, is_surface: false, ore_name: 'Gold' }),
      vein({ world_x: 10, remaining_blocks: 100, is_surface: false }),
      vein({ world_x: 20, remaining_blocks: 10000 }),
      vein({ world_x: 125, world_z: 0, remaining_blocks: 1 }),
      vein({ world_x: 127, world_z: 0 }),
      vein({ world_x: 0, world_z: 99, ore_name: 'Hidden' }),
    ];
    paintTouchedVeins(raster, t, veins, view({ radius: 200, hiddenOres: new Set(['Hidden']) }));
    expect(shapes).toEqual([
      ['stroke', 100, 100, 3, 1, 255, 214, 26, 1],
      ['fill', 110, 100, 12, 150, 90, 200, 0.55],
      ['stroke', 110, 100, 12, 1, 255, 255, 255, 1],
      ['fill', 120, 100, 24, 150, 90, 200, 1],
      ['stroke', 120, 100, 24, 1, 255, 255, 255, 1],
      ['fill', 225, 100, 2.1, 150, 90, 200, 1],
      ['stroke', 225, 100, 2.1, 1, 255, 255, 255, 1],
    ]);
  });
});
