import { describe, expect, it } from 'vitest';
import { vein } from '../../testing/veinRows';
import type { VeinRow } from '../../types/answers';
import { clampRadius, isVeinShown, passesLayerFilter, type VeinView } from './visibility';

const view = (fields: Partial<VeinView> = {}): VeinView => ({ centerX: 0, centerZ: 0, radius: 100, filter: 'all', hiddenOres: new Set(), ...fields });

describe('visibility', () => {
  it('filters by layer, radius (bound included, height ignored) and hidden ores', () => {
    expect([passesLayerFilter(true, 'all'), passesLayerFilter(false, 'all')]).toEqual([true, true]);
    expect([passesLayerFilter(true, 'surface'), passesLayerFilter(false, 'surface')]).toEqual([true, false]);
    expect([passesLayerFilter(true, 'deep'), passesLayerFilter(false, 'deep')]).toEqual([false, true]);
    const cases: { name: string; row: VeinRow; view: VeinView; shown: boolean }[] = [
      { name: 'on the radius, height ignored', row: vein({ world_x: 60, world_z: 80, world_y: -500 }), view: view(), shown: true },
      { name: 'just beyond the radius', row: vein({ world_x: 60, world_z: 80.01 }), view: view(), shown: false },
      { name: 'a hidden ore', row: vein({ ore_name: 'Gold' }), view: view({ hiddenOres: new Set(['Gold']) }), shown: false },
      { name: 'another ore hidden', row: vein({ ore_name: 'Iron' }), view: view({ hiddenOres: new Set(['Gold']) }), shown: true },
      { name: 'a deep vein on the surface layer', row: vein({ is_surface: false }), view: view({ filter: 'surface' }), shown: false },
      { name: 'a deep vein on the deep layer', row: vein({ is_surface: false }), view: view({ filter: 'deep' }), shown: true },
    ];
    for (const row of cases) expect(isVeinShown(row.row, row.view), row.name).toBe(row.shown);
  });

  it('clamps a typed radius to 8-1000 m, an unreadable one to 8', () => {
    const rows = [
      [100, 100],
      [2, 8],
      [5000, 1000],
      [Number.NaN, 8],
      [Infinity, 8],
      [12.5, 12.5],
    ];
    for (const [typed, radius] of rows) expect(clampRadius(typed)).toBe(radius);
  });
});
