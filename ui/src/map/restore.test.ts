import { describe, expect, it } from 'vitest';
import { editKey } from '../state/editKeys';
import { pinLocaleAndUtc } from '../testing/pinned';
import { recordingContext } from '../testing/recordingContext';
import { vein } from '../testing/veinRows';
import {
  allHiddenTexts,
  blockedTexts,
  drawRestoreBox,
  queuedToastTexts,
  readRestoreFailure,
  restoreBoundsTexts,
  restoreEdit,
  restorePreview,
  restoreSummaryParts,
  selectionFromDrag,
  skippedHiddenText,
  type RestoreSelection,
} from './restore';
import { Transform } from './transform';

pinLocaleAndUtc();

// 1 m/px, world (0, 0) at canvas (100, 100).
const t = new Transform(200, 200, 0, 0, 0, 0, 1);
const drag = (sx0: number, sy0: number, sx1: number, sy1: number) => ({ sx0, sy0, sx1, sy1, live: true });
const box: RestoreSelection = { xMin: -10, xMax: 10, zMin: -10, zMax: 10 };

describe('selectionFromDrag', () => {
  it('selects only drags of more than 4 px both ways', () => {
    expect(selectionFromDrag(drag(100, 100, 105, 105), t)).toEqual({ xMin: 0, xMax: 5, zMin: -5, zMax: 0 });
    expect(selectionFromDrag(drag(100, 100, 104, 140), t)).toBeNull();
    expect(selectionFromDrag(drag(100, 100, 140, 104), t)).toBeNull();
  });

  it('floors the low and ceils the high world bounds, whichever way it was dragged', () => {
    const selection = selectionFromDrag(drag(110.2, 80.5, 96.3, 120.25), t)!;
    expect(selection).toEqual({ xMin: -4, xMax: 11, zMin: -21, zMax: 20 });
    expect(restoreBoundsTexts(selection)).toEqual({ x: '-4 … 11 m', width: '(15 m wide)', z: '-21 … 20 m', depth: '(41 m deep)' });
  });
});

describe('restorePreview', () => {
  it('adds the mined blocks of the recorded veins whose origin is in the box, per ore, most blocks first', () => {
    const veins = [
      vein({ is_touched: true, total_blocks: 20, remaining_blocks: 20 }),
      vein({ is_touched: true, total_blocks: 20, remaining_blocks: 5 }),
      vein({ is_touched: true, ore_name: 'Gold', world_x: 10, world_z: -10, total_blocks: 40, remaining_blocks: 0, min_drop: 2, max_drop: 2, world_y: -900 }),
      vein({ is_touched: true, world_x: 11, total_blocks: 9, remaining_blocks: 0 }),
      vein({ is_touched: false, total_blocks: 9, remaining_blocks: 0 }),
      vein({ is_touched: true, ore_name: 'Coal', total_blocks: 3, remaining_blocks: 1 }),
      vein({ is_touched: true, ore_name: 'Coal', total_blocks: 3, remaining_blocks: 4 }),
    ];
    const preview = restorePreview(veins, box, new Set(['Coal']), 2);
    expect(preview).toEqual({
      rows: [
        { ore_name: 'Gold', veins: 1, blocks: 40, ore: 160 },
        { ore_name: 'Iron', veins: 1, blocks: 15, ore: 45 },
      ],
      totalVeins: 2,
      totalBlocks: 55,
      totalOre: 205,
      skippedHiddenVeins: 1,
    });
    expect(restoreSummaryParts(preview!)).toEqual({ blocks: '55', blockWord: 'blocks', veins: '2', veinWord: 'veins', ore: '205' });
    expect(skippedHiddenText(1)).toBe('Skipping 1 vein hidden in the legend. Show those ores to include them.');
  });

  it('is none without a box or an overlay', () => {
    expect(restorePreview(null, box, new Set(), 1)).toBeNull();
    expect(restorePreview([], null, new Set(), 1)).toBeNull();
    expect(restorePreview([], box, new Set(), 1)!.rows).toEqual([]);
  });
});

describe('restoreEdit', () => {
  it('restores at any depth the preview ores, every ore without a preview', () => {
    const preview = restorePreview([vein({ is_touched: true, remaining_blocks: 0 })], box, new Set(), 1);
    const edit = restoreEdit(box, preview);
    expect(Object.entries(edit)).toEqual([
      ['kind', 'RestoreOresInBox'],
      ['x_min', -10],
      ['x_max', 10],
      ['y_min', -2147483648],
      ['y_max', 2147483647],
      ['z_min', -10],
      ['z_max', 10],
      ['allowed_ores', ['Iron']],
    ]);
    expect(restoreEdit(box, null).allowed_ores).toBeNull();
    expect(restoreEdit(box, { rows: [], totalVeins: 0, totalBlocks: 0, totalOre: 0, skippedHiddenVeins: 3 }).allowed_ores).toEqual([]);
    // Two confirmations of one box are one queued edit.
    expect(editKey(restoreEdit(box, null))).toBe(editKey(edit));
  });
});

describe('readRestoreFailure', () => {
  const blocked = { count: 7, samples: [1, 2, 3, 4, 5].map((k) => ({ prefab: `StructureWall${k}`, x: k, y: 0, z: -k })) };

  it('reads the structures after the first "BLOCKED:", line breaks included', () => {
    expect(readRestoreFailure(`BLOCKED:${JSON.stringify(blocked)}`)).toEqual({ blockedStructures: blocked });
    expect(readRestoreFailure(`validation BLOCKED:\n${JSON.stringify(blocked, null, 2)}\n`)).toEqual({ blockedStructures: blocked });
  });

  it('shows any other text whole', () => {
    for (const text of ['no world loaded', 'BLOCKED:', 'BLOCKED:{"count":', 'BLOCKED:5', 'BLOCKED:{"count":1,"samples":[{"prefab":3}]}', 'BLOCKED:{"count":"1","samples":[]}']) {
      expect(readRestoreFailure(text)).toEqual({ error: text });
    }
  });

  it('names the count and the samples left out', () => {
    expect(blockedTexts(blocked)).toEqual({ heading: 'Region blocked by 7 structures.', more: '… and 2 more' });
    expect(blockedTexts({ count: 1, samples: blocked.samples.slice(0, 1) })).toEqual({ heading: 'Region blocked by 1 structure.', more: null });
  });
});

describe('panel and toast texts', () => {
  it('words counts in the singular for exactly 1', () => {
    expect(queuedToastTexts({ veins: 1, blocks: 1, ore: 1.5 })).toEqual({ title: '✓ Queued: restore 1 blocks', detail: 'across 1 vein (≈ 2 ore).' });
    expect(queuedToastTexts({ veins: 0, blocks: 12345, ore: 0 })).toEqual({ title: '✓ Queued: restore 12,345 blocks', detail: 'across 0 veins (≈ 0 ore).' });
    expect(allHiddenTexts(2).after).toBe(' in the legend (2 veins would have been restored). Show the relevant ores to include them.');
  });
});

describe('drawRestoreBox', () => {
  it('fills and dashes the rectangle between the corners, then resets the dash', () => {
    const rec = recordingContext();
    drawRestoreBox(rec.ctx, drag(50, 60, 20, 10));
    expect(rec.calls('fillRect')).toEqual([[20, 10, 30, 50]]);
    expect(rec.calls('strokeRect')).toEqual([[20, 10, 30, 50]]);
    expect(rec.calls('setLineDash')).toEqual([[[4, 3]], [[]]]);
    expect(rec.sets('lineWidth')).toEqual([1.2]);
  });
});
