import { describe, expect, it } from 'vitest';
import { recordingContext } from '../testing/recordingContext';
import type { BatteryRow } from '../types/answers';
import {
  allBuckets,
  batteryAt,
  batteryParentText,
  batteryPositionText,
  bucketCounts,
  chargeBarPercent,
  chargeBucket,
  chargePercent,
  drawBatteryGlyphs,
  fitAll,
  formatEnergy,
  prefabCounts,
  shownBatteries,
  type BucketId,
  type PlacedBattery,
} from './battery';
import { DragPan } from './drag';
import { Transform } from './transform';

// Placed unless a test gives it a null x or z.
const battery = (fields: Partial<BatteryRow> = {}): PlacedBattery =>
  ({
    reference_id: '100',
    prefab: 'ItemBatteryCell',
    custom_name: '',
    parent_reference_id: '',
    parent_slot_id: '',
    power_stored: 500,
    capacity: 1000,
    x: 0,
    y: 0,
    z: 0,
    ...fields,
  }) as PlacedBattery;

describe('charge buckets', () => {
  it('classes by capacity, stored power and ratio', () => {
    // The native side writes a stored power or capacity that is not finite as null.
    const rows: [number | null, number | null, BucketId][] = [
      [500, null, 'unknown'],
      [null, 1000, 'empty'],
      [500, 0, 'unknown'],
      [500, -1, 'unknown'],
      [0, 1000, 'empty'],
      [995, 1000, 'full'],
      [994, 1000, 'high'],
      [660, 1000, 'high'],
      [330, 1000, 'medium'],
      [329.9, 1000, 'low'],
      [1500, 1000, 'full'],
    ];
    for (const [power_stored, capacity, bucket] of rows) expect(chargeBucket({ power_stored, capacity })).toBe(bucket);
  });

  it('percentages round halves up; the bar stays within 0-100', () => {
    expect(chargePercent({ power_stored: 125, capacity: 1000 })).toBe(13);
    expect(chargePercent({ power_stored: 1500, capacity: 1000 })).toBe(150);
    expect(chargePercent({ power_stored: 500, capacity: 0 })).toBeNull();
    expect(chargeBarPercent({ power_stored: 1500, capacity: 1000 })).toBe(100);
  });
});

describe('filters and counts', () => {
  const placed = [
    battery({ reference_id: '1', prefab: 'StructureBattery', custom_name: 'Main', power_stored: 0 }),
    battery({ reference_id: '2', prefab: 'ItemBatteryCell', custom_name: '' }),
    battery({ reference_id: '312', prefab: 'ItemBatteryCellLarge', custom_name: 'spare CELL' }),
    battery({ reference_id: '4', prefab: 'StructureBattery', capacity: 0 }),
  ];

  it('searches prefab and name without case and the reference id as it is', () => {
    const filters = { visibleBuckets: allBuckets, prefabFilter: 'All', searchText: '  CELL ' };
    expect(shownBatteries(placed, filters).map((b) => b.reference_id)).toEqual(['2', '312']);
    expect(shownBatteries(placed, { ...filters, searchText: '1' }).map((b) => b.reference_id)).toEqual(['1', '312']);
    expect(shownBatteries(placed, { ...filters, searchText: 'main' }).map((b) => b.reference_id)).toEqual(['1']);
  });

  it('filters by prefab and bucket', () => {
    const filters = { visibleBuckets: new Set<BucketId>(['empty', 'medium']), prefabFilter: 'StructureBattery', searchText: '' };
    expect(shownBatteries(placed, filters).map((b) => b.reference_id)).toEqual(['1']);
    expect(shownBatteries(placed, { ...filters, visibleBuckets: new Set() })).toEqual([]);
  });

  it('counts prefabs most first, ties in order of first battery; buckets over every placed battery', () => {
    const more = [...placed, battery({ prefab: 'ItemBatteryCellLarge' })];
    expect(prefabCounts(more)).toEqual([
      { prefab: 'StructureBattery', count: 2 },
      { prefab: 'ItemBatteryCellLarge', count: 2 },
      { prefab: 'ItemBatteryCell', count: 1 },
    ]);
    expect(bucketCounts(placed)).toEqual({ empty: 1, low: 0, medium: 2, high: 0, full: 0, unknown: 1 });
  });
});

describe('batteryAt', () => {
  it('hits closer than 16 px, the nearest and then the first', () => {
    const t = new Transform(200, 200, 0, 0, 0, 0, 1);
    const shown = [battery({ reference_id: 'a', x: 0 }), battery({ reference_id: 'b', x: 10 }), battery({ reference_id: 'c', x: 10 })];
    expect(batteryAt(115.9 + 10, 100, t, shown)?.reference_id).toBe('b');
    expect(batteryAt(126, 100, t, shown)).toBeNull();
    expect(batteryAt(100 - 15.9, 100, t, shown)?.reference_id).toBe('a');
    expect(batteryAt(84, 100, t, shown)).toBeNull();
  });
});

describe('fitAll', () => {
  it('fits the shown batteries with 20% room, at least 50 m and 0.2 m/px', () => {
    expect(fitAll([battery({ x: 5, z: 7 })], 700, 500)).toEqual({ centerX: 5, centerZ: 7, m: 0.2, panX: 0, panY: 0 });
    expect(fitAll([battery({ x: -1000, z: 0 }), battery({ x: 1000, z: 100 })], 0, 0)).toEqual({ centerX: 0, centerZ: 50, m: 2400 / 700, panX: 0, panY: 0 });
    expect(fitAll([battery({ x: 0, z: -50000 }), battery({ x: 0, z: 50000 })], 100, 100).m).toBe(1200);
    expect(fitAll([], 700, 500)).toEqual({ centerX: 0, centerZ: 0, m: 1, panX: 0, panY: 0 });
  });
});

describe('click or pan', () => {
  it('a press moved 2 px is still a click; 3 px pans', () => {
    const still = new DragPan(2, 100, 100, 0, 0);
    expect(still.move(102, 98)).toBeNull();
    expect(still.moved).toBe(false);
    const panning = new DragPan(2, 100, 100, 5, 5);
    expect(panning.move(103, 100)).toEqual({ panX: 8, panY: 5 });
    // Once panning, small moves pan too.
    expect(panning.move(101, 100)).toEqual({ panX: 6, panY: 5 });
    expect(new DragPan(0, 0, 0, 0, 0).move(0, 0)).toEqual({ panX: 0, panY: 0 });
  });
});

describe('drawBatteryGlyphs', () => {
  const t = (m: number) => new Transform(200, 200, 0, 0, 0, 0, m);

  it('fills by charge, rings the selection and labels below 0.8 m/px', () => {
    const rec = recordingContext();
    const shown = [
      battery({ reference_id: 'empty', power_stored: 0 }),
      battery({ reference_id: 'over', power_stored: 1500 }),
      battery({ reference_id: 'unknown', power_stored: 500, capacity: 0 }),
    ];
    drawBatteryGlyphs(rec.ctx, t(0.79), shown, 'over');
    // The right edge of each box path (its first curve's control point): the box,
    // the charge fill (1 px when empty, 14 px when over full), the outline, the ring.
    const rights: number[] = [];
    let open = false;
    for (const entry of rec.log) {
      if (entry.op === 'beginPath') open = true;
      if (entry.op === 'quadraticCurveTo' && open) {
        rights.push(entry.args[0] as number);
        open = false;
      }
    }
    expect(rights).toEqual([107, 94, 107, 107, 107, 107, 110, 107, 107]);
    expect(rec.calls('fillText')).toEqual([
      ['0%', 100, 91.5],
      ['150%', 100, 91.5],
      ['?', 100, 91.5],
    ]);
    expect(rec.sets('globalAlpha')).toEqual([0.9, 1, 0.9, 1, 0.45, 1]);
    expect(rec.calls('fillRect')).toEqual([
      [107, 97.75, 2, 4.5],
      [107, 97.75, 2, 4.5],
      [107, 97.75, 2, 4.5],
    ]);
    expect(rec.sets('textAlign')).toEqual(['center', 'start']);
    const noText = recordingContext();
    drawBatteryGlyphs(noText.ctx, t(0.8), shown, null);
    expect(noText.calls('fillText')).toEqual([]);
  });

  it('culls glyphs more than 40 px off the canvas', () => {
    const rec = recordingContext();
    drawBatteryGlyphs(rec.ctx, t(1), [battery({ x: 141 }), battery({ x: 140 })], null);
    expect(rec.calls('fillRect')).toHaveLength(1);
  });
});

describe('texts', () => {
  it('formatEnergy', () => {
    expect([formatEnergy(3_600_000), formatEnergy(36_000), formatEnergy(999.5), formatEnergy(0), formatEnergy(null)]).toEqual(['3.60 MJ', '36.0 kJ', '1000 J', '0 J', '—']);
  });

  it('position and parent', () => {
    expect(batteryPositionText({ x: 1.5, y: -2.5, z: Number.NaN })).toBe('X 2, Y -2, Z ');
    expect(batteryParentText(battery())).toBeNull();
    expect(batteryParentText(battery({ parent_reference_id: '55' }))).toBe('Parent ref 55 ');
    expect(batteryParentText(battery({ parent_reference_id: '55', parent_slot_id: '2' }))).toBe('Parent ref 55 · slot 2');
  });
});
