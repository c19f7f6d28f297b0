import { describe, expect, it } from 'vitest';
import { FakeHost } from '../../testing/fakeScheduler';
import { recordingContext } from '../../testing/recordingContext';
import { Scheduler } from '../../shared/scheduler';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { simulatedColumns, veinIndexOf } from '../../testing/veinColumns';
import { vein } from '../../testing/veinRows';
import type { DeepMinerRegion, PlayerRow, WorldOverlay } from '../../types/answers';
import {
  allHidden,
  autoSelectedPlayer,
  compactNumber,
  deadPlayerIds,
  dotStrideText,
  drawRangeRings,
  formatAmount,
  formatAmountRange,
  initialScale,
  legendRows,
  newOreNames,
  OresMarkerLayer,
  playerChoices,
  rangeRingRadii,
  setKey,
  statusText,
  veinCardRoom,
  veinTooltip,
  worldPointText,
} from './oresMap';
import { cardPosition } from '../overlays';
import { RasterLayer } from '../layers/rasterLayer';
import { Transform } from '../transform';
import { type VeinView } from './visibility';

pinLocaleAndUtc();

const overlay = (fields: Partial<WorldOverlay> = {}): WorldOverlay => ({ save_has_terrain: true, veins: [], structures: [], players: [], vein_summary: [], ...fields });
const player = (fields: Partial<PlayerRow>): PlayerRow => ({ reference_id: '1', custom_name: '', x: 0, y: 0, z: 0, state: 'Alive', ...fields });
const around = (fields: Partial<VeinView> = {}): VeinView => ({ centerX: 0, centerZ: 0, radius: 100, filter: 'all', hiddenOres: new Set(), ...fields });

describe('scale and players', () => {
  it('starts at max(radius / 250, 0.25) m/px', () => {
    expect(initialScale(100)).toBe(0.4);
    expect(initialScale(50)).toBe(0.25);
    expect(initialScale(1000)).toBe(4);
  });

  it('labels players with their rounded position, "Player" without a name', () => {
    const choices = playerChoices(overlay({ players: [player({ reference_id: '7', custom_name: 'Ada', x: 10.4, y: -3.5, z: 99.5 }), player({ reference_id: '8', y: null })] }));
    expect(choices.map((c) => [c.id, c.label])).toEqual([
      ['7', 'Ada (10, -3, 100)'],
      ['8', 'Player (0, —, 0)'],
    ]);
    expect(playerChoices(null)).toEqual([]);
    expect(autoSelectedPlayer(choices, '')?.id).toBe('7');
    expect(autoSelectedPlayer(choices, '8')).toBeNull();
    expect(autoSelectedPlayer([], '')).toBeNull();
  });

  it('opens on the first living player, else on the first', () => {
    const choices = playerChoices(
      overlay({ players: ['1', '2', '3'].map((id) => ({ reference_id: id, custom_name: '', x: 0, y: 0, z: 0, state: 'Alive' })) }),
    );
    const cases: { name: string; states: [string, string][] | null; first: string }[] = [
      { name: 'humans not known yet', states: null, first: '1' },
      { name: 'a dead body first', states: [['1', 'Dead'], ['2', 'Alive'], ['3', 'Alive']], first: '2' },
      { name: 'a decaying body and a dead one', states: [['1', 'Decay'], ['2', 'Dead'], ['3', 'Unconscious']], first: '3' },
      { name: 'every player dead', states: [['1', 'Dead'], ['2', 'Dead'], ['3', 'Dead']], first: '1' },
      { name: 'a state left empty counts as living', states: [['1', ''], ['2', 'Alive']], first: '1' },
    ];
    for (const row of cases) {
      const humans = row.states?.map(([reference_id, state]) => ({ reference_id, state })) ?? null;
      expect(autoSelectedPlayer(choices, '', deadPlayerIds(humans))?.id, row.name).toBe(row.first);
    }
  });
});

describe('ores met for the first time', () => {
  it('lists names not seen yet, recorded veins first, once each', () => {
    const index = veinIndexOf([vein({ ore_name: 'Gold' }), vein({ ore_name: 'Iron' }), vein({ ore_name: 'Ice' })], 512);
    const data = overlay({ veins: [vein({ ore_name: 'Iron' }), vein({ ore_name: 'Coal' }), vein({ ore_name: 'Iron' })] });
    expect(newOreNames(new Set(['Ice']), data, index)).toEqual(['Iron', 'Coal', 'Gold']);
    expect(newOreNames(new Set(['Ice', 'Iron', 'Coal', 'Gold']), data, index)).toEqual([]);
  });
});

describe('legendRows', () => {
  it('counts recorded and simulated veins in the radius through the filter, hidden ores too, largest estimate first', () => {
    const touched = [
      vein({ ore_name: 'Iron', remaining_blocks: 10, is_touched: true }),
      vein({ ore_name: 'Coal', remaining_blocks: 0, min_drop: 1, max_drop: 1, is_touched: true }),
      vein({ ore_name: 'Iron', world_x: 500, remaining_blocks: 1000 }),
      vein({ ore_name: 'Gold', is_surface: false }),
    ];
    const index = veinIndexOf(
      [
        vein({ ore_name: 'Gold', total_blocks: 4, remaining_blocks: 4, min_drop: 2, max_drop: 2 }),
        vein({ ore_name: 'Iron', total_blocks: 2, remaining_blocks: 2 }),
        vein({ ore_name: 'Gold', total_blocks: 6, remaining_blocks: 6, min_drop: 9, max_drop: 9 }),
        vein({ ore_name: 'Ice', world_x: 900 }),
      ],
      2048,
    );
    const rows = legendRows(touched, index, around({ filter: 'surface' }), 1);
    // Iron: 10 × 1.5 + 2 × 1.5; Gold: (4 + 6) × 2 with the first Gold vein's drops; Coal depleted: a vein, no ore.
    expect(rows).toEqual([
      { name: 'Gold', veins: 2, estimatedOre: 20 },
      { name: 'Iron', veins: 2, estimatedOre: 18 },
      { name: 'Coal', veins: 1, estimatedOre: 0 },
    ]);
    expect(legendRows(null, null, around(), 1)).toEqual([]);
  });

  it('keeps the order of first entry for equal estimates; allHidden needs a row', () => {
    const rows = legendRows([vein({ ore_name: 'B' }), vein({ ore_name: 'A' })], null, around(), 1);
    expect(rows.map((r) => r.name)).toEqual(['B', 'A']);
    expect(allHidden(rows, new Set(['A', 'B']))).toBe(true);
    expect(allHidden(rows, new Set(['A']))).toBe(false);
    expect(allHidden([], new Set())).toBe(false);
  });
});

describe('range rings', () => {
  it('rings every max(50, radius / 5) metres up to 1.05 × radius', () => {
    expect(rangeRingRadii(8)).toEqual([]);
    expect(rangeRingRadii(100)).toEqual([50, 100]);
    expect(rangeRingRadii(240)).toEqual([50, 100, 150, 200, 250]);
    expect(rangeRingRadii(1000)).toEqual([200, 400, 600, 800, 1000]);
    expect(rangeRingRadii(Infinity)).toEqual([]);
    expect(rangeRingRadii(Number.NaN)).toEqual([]);
  });

  it('strokes the rings and crosshair faintly, then the radius circle', () => {
    const rec = recordingContext();
    drawRangeRings(rec.ctx, new Transform(400, 300, 10, 20, 0, 0, 0.5), { centerX: 10, centerZ: 20, radius: 100 });
    expect(rec.calls('arc')).toEqual([
      [200, 150, 100, 0, Math.PI * 2],
      [200, 150, 200, 0, Math.PI * 2],
      [200, 150, 200, 0, Math.PI * 2],
    ]);
    expect(rec.calls('lineTo')).toEqual([
      [400, 150],
      [200, 300],
    ]);
    expect(rec.sets('strokeStyle')).toEqual(['rgba(255,255,255,0.08)', 'rgba(255,255,255,0.20)']);
  });
});

describe('number texts', () => {
  it('compactNumber', () => {
    const rows: [number, string][] = [
      [12, '12'],
      [9999, '9,999'],
      [10000, '10.0k'],
      [45678, '45.7k'],
      [999999, '1000.0k'],
      [1234567, '1.23M'],
    ];
    for (const [v, text] of rows) expect(compactNumber(v)).toBe(text);
  });

  it('formatAmount and formatAmountRange', () => {
    expect([formatAmount(3), formatAmount(1.5), formatAmount(2.04), formatAmount(2.25)]).toEqual(['3', '1.5', '2', '2.3']);
    expect([formatAmountRange(1, 2), formatAmountRange(1.5, 3)]).toEqual(['1–2', '1.5–3']);
  });

  it('status and stride foot', () => {
    const simulated = simulatedColumns(new Array(45678).fill(vein()), 512);
    const twelve = overlay({ veins: new Array(12).fill(vein()) });
    expect(statusText(twelve, simulated)).toBe('◆ 12 touched · 45.7k simulated');
    expect(statusText(twelve, null)).toBe('◆ 12 touched');
    expect(statusText(null, simulated)).toBeNull();
    const bare = overlay({ save_has_terrain: false });
    expect(statusText(bare, null)).toBe('This save records no veins (it has no terrain.dat).');
    expect(statusText(bare, simulated)).toBe('This save records no veins (it has no terrain.dat). · 45.7k simulated');
    expect(dotStrideText(1, 500)).toBeNull();
    expect(dotStrideText(3, 16001)).toBe('showing 1-of-3 simulated dots (16.0k in view) — zoom in for more');
  });
});

describe('veinTooltip', () => {
  const basin: DeepMinerRegion = { id: 'b', display_name: 'Basin', r: 1, g: 2, b: 3 };

  it('tells depth, distance, blocks and the ore estimate of a recorded vein', () => {
    const tip = veinTooltip(vein({ world_x: 30, world_y: -30, world_z: 40, remaining_blocks: 10, is_touched: true }), { x: 30, y: 0, z: 0 }, 1, basin);
    expect(tip).toMatchObject({
      ore: 'Iron',
      color: 'rgb(150, 90, 200)',
      badge: 'surface',
      height: 'Y = -30 m',
      depth: '30 m below the centre',
      distance: '50 m away',
      blocks: '10',
      blocksLabel: 'blocks remaining',
      depleted: false,
      total: '≈ 15 ore total',
      perBlock: 'range 10–20 · 1–2 per block',
      position: 'X 30, Z 40',
      region: basin,
    });
  });

  it('reads a single value per block, above the centre, estimated max for a simulated vein, and depleted', () => {
    const single = veinTooltip(vein({ world_y: 12, min_drop: 1, max_drop: 1, remaining_blocks: 12345, is_surface: false }), { x: 0, y: 0, z: 0 }, 1, null);
    expect([single.depth, single.badge, single.blocks, single.blocksLabel, single.total, single.perBlock]).toEqual([
      '12 m above the centre',
      'deep',
      '12,345',
      'blocks (estimated max)',
      '≈ 12,345 ore total',
      '1 per block',
    ]);
    const level = veinTooltip(vein(), { x: 0, y: 0, z: 0 }, 1, null);
    expect(level.depth).toBe('0 m below the centre');
    const gone = veinTooltip(vein({ remaining_blocks: 0, is_touched: true }), { x: 0, y: 0, z: 0 }, 1, null);
    expect([gone.depleted, gone.total, gone.perBlock]).toEqual([true, null, 'depleted — 0 ore']);
  });

  it('keeps the card inside the canvas and rounds the region card position', () => {
    expect(cardPosition(10, 20, 800, 600, veinCardRoom)).toEqual({ left: 24, top: 34 });
    expect(cardPosition(700, 500, 800, 600, veinCardRoom)).toEqual({ left: 566, top: 380 });
    expect(worldPointText(-12.5, 7.49)).toBe('X -12, Z 7');
  });
});

describe('OresMarkerLayer', () => {
  /** A layer whose raster counts its uploads. */
  function countingLayer() {
    const uploads = { count: 0 };
    const layer = new OresMarkerLayer(new RasterLayer(100, () => ({ image: {} as CanvasImageSource, put: () => void (uploads.count += 1) })));
    return { layer, uploads };
  }

  it('makes its store in tasks while the markers are on their way, once, and not for a map gone away', () => {
    const host = new FakeHost();
    const jobs = new Scheduler(host);
    let made = 0;
    const touched: number[] = [];
    const layer = new OresMarkerLayer(
      new RasterLayer(100, () => {
        made += 1;
        return { image: {} as CanvasImageSource, put: () => {}, touch: (y0, y1) => void touched.push(y0, y1) };
      }),
      jobs,
    );
    const nothing = { structures: null, index: null, touched: null, view: around({}) };
    const t = new Transform(200, 100, 0, 0, 0, 0, 1);
    const rec = recordingContext();
    expect(layer.draw(rec.ctx, t, nothing)).toBeNull();
    expect(layer.draw(rec.ctx, t, nothing)).toBeNull();
    expect(made).toBe(0);
    while (host.waiting.tasks > 0) host.runTasks();
    // A store of 100 + 1 + 2 × 100 rows, in bands of 128 rows.
    expect([made, touched]).toEqual([1, [0, 128, 128, 256, 256, 301]]);
    // The markers go into that store.
    layer.draw(rec.ctx, t, { ...nothing, structures: [] });
    expect(made).toBe(1);

    const gone = new OresMarkerLayer(
      new RasterLayer(100, () => {
        made += 1;
        return null;
      }),
      jobs,
    );
    gone.draw(rec.ctx, t, nothing);
    gone.dispose();
    while (host.waiting.tasks > 0) host.runTasks();
    expect(made).toBe(1);
  });

  it('repaints when a hidden ore changes in place, not when only the pan moves', () => {
    const { layer, uploads } = countingLayer();
    const index = veinIndexOf([vein({ world_x: 1 })], 512);
    const hidden = new Set<string>();
    const input = { structures: [], index, touched: null, view: around({ hiddenOres: hidden }) };
    const rec = recordingContext();
    expect(layer.draw(rec.ctx, new Transform(200, 200, 0, 0, 0, 0, 1), input)).toEqual({ stride: 1, count: 1 });
    expect(layer.draw(rec.ctx, new Transform(200, 200, 0, 0, 30, 0, 1), input)).toBeNull();
    hidden.add('Iron');
    expect(layer.draw(rec.ctx, new Transform(200, 200, 0, 0, 30, 0, 1), input)).toEqual({ stride: 1, count: 0 });
    expect(layer.dots).toEqual({ stride: 1, count: 0 });
    expect(uploads.count).toBe(2);
    expect(setKey(new Set(['b', 'a']))).toBe(setKey(new Set(['a', 'b'])));
  });

  it('chooses thinned dots afresh as the view pans, painting the canvas alone', () => {
    const { layer, uploads } = countingLayer();
    // 12,000 veins on a 1 m grid, all on a 200 px canvas at 1 m/px: stride 2.
    const index = veinIndexOf(
      Array.from({ length: 12000 }, (_, k) => vein({ world_x: (k % 120) - 60, world_z: Math.floor(k / 120) - 50 })),
      1024,
    );
    const input = { structures: [], index, touched: null, view: around({ radius: 1000 }) };
    const rec = recordingContext();
    expect(layer.draw(rec.ctx, new Transform(200, 200, 0, 0, 0, 0, 1), input)).toEqual({ stride: 2, count: 12000 });
    expect(layer.draw(rec.ctx, new Transform(200, 200, 0, 0, 0, 0, 1), input)).toBeNull();
    expect(uploads.count).toBe(1);
    // 60 px further, columns leave the view: another choice, painted afresh.
    const panned = layer.draw(rec.ctx, new Transform(200, 200, 0, 0, 60, 0, 1), input);
    expect(panned?.stride).toBe(2);
    expect(panned!.count).toBeLessThan(12000);
    expect(uploads.count).toBe(2);
  });
});
