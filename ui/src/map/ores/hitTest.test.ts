import { describe, expect, it } from 'vitest';
import { veinIndexOf } from '../../testing/veinColumns';
import { vein } from '../../testing/veinRows';
import { Transform } from '../transform';
import { veinAt } from './hitTest';
import type { VeinView } from './visibility';

const view = (fields: Partial<VeinView> = {}): VeinView => ({ centerX: 0, centerZ: 0, radius: 100, filter: 'all', hiddenOres: new Set(), ...fields });

describe('veinAt', () => {
  const t = new Transform(400, 400, 0, 0, 0, 0, 1);

  it('finds the nearest vein closer than 12 px; a recorded one wins only when strictly nearer', () => {
    const index = veinIndexOf([vein({ world_x: 5, world_z: 0, ore_name: 'Coal', min_drop: 2, max_drop: 2 }), vein({ world_x: 12, world_z: 0 })], 1024);
    const touched = [vein({ world_x: -5, world_z: 0, is_touched: true }), vein({ world_x: 0, world_z: 3, is_touched: true, ore_name: 'Gold' })];
    // At the canvas middle: the simulated Coal (5 px) ties the first touched vein and keeps it; Gold at 3 px is nearer.
    expect(veinAt(200, 200, t, view(), index, touched.slice(0, 1))?.ore_name).toBe('Coal');
    expect(veinAt(200, 200, t, view(), index, touched)?.ore_name).toBe('Gold');
    // 12 px away is no hit.
    expect(veinAt(224, 200, t, view(), index, null)).toBeNull();
    expect(veinAt(200, 200, t, view(), index, null)).toEqual({
      ore_name: 'Coal',
      world_x: 5,
      world_y: 0,
      world_z: 0,
      remaining_blocks: 9,
      total_blocks: 9,
      is_surface: true,
      is_touched: false,
      min_drop: 2,
      max_drop: 2,
    });
  });

  it('finds nothing hidden, filtered or outside the radius', () => {
    const index = veinIndexOf([vein({ world_x: 100, world_z: 0 })], 1024);
    const touched = [vein({ world_x: 100, world_z: 1, is_touched: true })];
    expect(veinAt(300, 200, t, view({ hiddenOres: new Set(['Iron']) }), index, touched)).toBeNull();
    expect(veinAt(300, 200, t, view({ filter: 'deep' }), index, touched)).toBeNull();
    expect(veinAt(300, 200, t, view({ radius: 99 }), index, touched)).toBeNull();
    expect(veinAt(300, 200, t, view({ radius: 100 }), index, touched)?.is_touched).toBe(false);
  });
});
