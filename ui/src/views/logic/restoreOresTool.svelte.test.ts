import { describe, expect, it } from 'vitest';
import type { CanvasPoint } from '../../map/MapCanvas.svelte';
import { Transform } from '../../map/transform';
import { EditQueue } from '../../state/editQueue.svelte';
import { FakeInvoke, settle } from '../../testing/fakeInvoke';
import { restoreBlockedFixture } from '../../testing/fixtures';
import { vein } from '../../testing/veinRows';
import type { VeinRow } from '../../types/answers';
import { RestoreOresTool } from './restoreOresTool.svelte';

// 1 m/px with world (0, 0) at canvas (100, 100).
const t = new Transform(200, 200, 0, 0, 0, 0, 1);
const at = (sx: number, sy: number): CanvasPoint => ({ sx, sy, t });

function setup(veins: VeinRow[] | null = [vein({ world_x: 5, world_z: -5, is_touched: true, total_blocks: 20, remaining_blocks: 5 })]) {
  const inputs = $state({ enabled: true, veins, hidden: new Set<string>() as ReadonlySet<string> });
  const fake = new FakeInvoke();
  const queue = new EditQueue(fake.invoke);
  const tool = new RestoreOresTool(
    { enabled: () => inputs.enabled, veins: () => inputs.veins, hiddenOres: () => inputs.hidden, miningYield: () => 1 },
    queue,
    fake.invoke,
  );
  /** A drag from canvas point `from` to `to`, released there. */
  const drag = (from: [number, number], to: [number, number]) => {
    const taken = tool.press(at(...from));
    taken?.move(at(...to));
    taken?.end(at(...to));
    return taken;
  };
  return { inputs, fake, queue, tool, drag };
}

describe('RestoreOresTool boxes', () => {
  it('draws a box only while armed and enabled; more than 4 px each way selects it', () => {
    const { tool, drag, inputs } = setup();
    expect(tool.press(at(10, 10))).toBeNull();
    tool.toggleArmed();
    expect(tool.coaching).toBe(true);
    const taken = tool.press(at(90, 90));
    expect(taken).not.toBeNull();
    taken!.move(at(120, 110));
    expect(tool.drag).toEqual({ sx0: 90, sy0: 90, sx1: 120, sy1: 110, live: true });
    expect(tool.coaching).toBe(false);
    taken!.end(at(120, 110));
    expect(tool.drag).toBeNull();
    expect(tool.selection).toEqual({ xMin: -10, xMax: 20, zMin: -10, zMax: 10 });
    // 4 px across chooses nothing and keeps the box chosen before.
    drag([10, 10], [14, 60]);
    expect(tool.selection).toEqual({ xMin: -10, xMax: 20, zMin: -10, zMax: 10 });
    // With the setting off, presses pan again; the panel stays.
    inputs.enabled = false;
    expect(tool.press(at(10, 10))).toBeNull();
    expect(tool.selection).not.toBeNull();
  });

  it('previews the mined-out blocks of touched veins in the box, hidden ores apart', () => {
    const { tool, drag, inputs } = setup([
      vein({ world_x: 5, world_z: -5, is_touched: true, total_blocks: 20, remaining_blocks: 5, min_drop: 1, max_drop: 3 }),
      vein({ world_x: 6, world_z: -6, is_touched: true, total_blocks: 20, remaining_blocks: 20 }),
      vein({ world_x: 7, world_z: -7, is_touched: true, total_blocks: 9, remaining_blocks: 0, ore_name: 'Gold' }),
      vein({ world_x: 80, world_z: 0, is_touched: true, total_blocks: 9, remaining_blocks: 0 }),
    ]);
    tool.toggleArmed();
    drag([90, 90], [120, 110]);
    expect(tool.preview).toMatchObject({ totalVeins: 2, totalBlocks: 24, skippedHiddenVeins: 0 });
    expect(tool.preview!.rows.map((row) => [row.ore_name, row.blocks])).toEqual([
      ['Iron', 15],
      ['Gold', 9],
    ]);
    inputs.hidden = new Set(['Gold']);
    expect(tool.preview).toMatchObject({ totalVeins: 1, totalBlocks: 15, skippedHiddenVeins: 1 });
  });
});

describe('RestoreOresTool confirmation', () => {
  it('queues the box with the previewed ores once no structure stands in it, then disarms', async () => {
    const { tool, drag, fake, queue } = setup();
    tool.toggleArmed();
    drag([90, 90], [120, 110]);
    const confirming = tool.confirm();
    expect(tool.busy).toBe(true);
    expect(fake.calls.at(-1)).toMatchObject({ name: 'cmd_validate_restore', args: { xMin: -10, xMax: 20, zMin: -10, zMax: 10 } });
    await fake.answer('cmd_validate_restore', null);
    await confirming;
    expect(queue.edits).toEqual([
      {
        kind: 'RestoreOresInBox',
        x_min: -10,
        x_max: 20,
        y_min: -2147483648,
        y_max: 2147483647,
        z_min: -10,
        z_max: 10,
        allowed_ores: ['Iron'],
      },
    ]);
    expect(tool.queued).toEqual({ queued: true, veins: 1, blocks: 15, ore: 22.5 });
    expect([tool.selection, tool.armed, tool.busy]).toEqual([null, false, false]);
    // The same box again: one edit, the later.
    tool.toggleArmed();
    drag([90, 90], [120, 110]);
    expect(tool.queued).toBeNull();
    const again = tool.confirm();
    await fake.answer('cmd_validate_restore', null);
    await again;
    expect(queue.edits).toHaveLength(1);
    tool.dismissToast();
    expect(tool.outcome).toBeNull();
  });

  it('queues every ore of the box when confirmed before the overlay arrived', async () => {
    const { tool, drag, fake, queue } = setup(null);
    tool.toggleArmed();
    drag([90, 90], [120, 110]);
    expect(tool.preview).toBeNull();
    const confirming = tool.confirm();
    await fake.answer('cmd_validate_restore', null);
    await confirming;
    expect(queue.edits).toMatchObject([{ kind: 'RestoreOresInBox', allowed_ores: null }]);
    expect(tool.queued).toEqual({ queued: true, veins: 0, blocks: 0, ore: 0 });
  });

  it('refuses a blocked box until another is drawn, and shows other failures whole', async () => {
    const { tool, drag, fake, queue } = setup();
    tool.toggleArmed();
    drag([90, 90], [120, 110]);
    const first = tool.confirm();
    await fake.fail('cmd_validate_restore', `BLOCKED:${JSON.stringify(restoreBlockedFixture)}`);
    await first;
    expect(tool.blocked).toEqual(restoreBlockedFixture);
    expect(tool.canConfirm).toBe(false);
    expect(queue.edits).toEqual([]);
    expect(tool.armed).toBe(true);
    // A new box while the panel is open: no blocked list, confirm enabled.
    drag([20, 20], [60, 60]);
    expect(tool.selection).toEqual({ xMin: -80, xMax: -40, zMin: 40, zMax: 80 });
    expect([tool.blocked, tool.canConfirm]).toEqual([null, true]);

    for (const text of ['no world loaded', 'BLOCKED:{not json', 'BLOCKED:']) {
      const confirming = tool.confirm();
      await fake.fail('cmd_validate_restore', text);
      await confirming;
      expect(tool.error, text).toBe(text);
      expect(tool.canConfirm, text).toBe(true);
    }
    tool.cancel();
    expect([tool.selection, tool.outcome]).toEqual([null, null]);
  });

  it('ignores drags, Cancel and a second confirmation while it runs', async () => {
    const { tool, drag, fake } = setup();
    tool.toggleArmed();
    drag([90, 90], [120, 110]);
    const box = tool.selection;
    const confirming = tool.confirm();
    expect(drag([10, 10], [60, 60])).not.toBeNull();
    expect([tool.selection, tool.drag]).toEqual([box, null]);
    tool.cancel();
    expect(tool.selection).toBe(box);
    void tool.confirm();
    expect(fake.pending('cmd_validate_restore')).toBe(1);
    await fake.fail('cmd_validate_restore', 'no world loaded');
    await confirming;
    expect(tool.busy).toBe(false);
  });

  it('drops an answer that arrives after the map went away', async () => {
    for (const answer of ['ok', 'fail'] as const) {
      const { tool, drag, fake, queue } = setup();
      tool.toggleArmed();
      drag([90, 90], [120, 110]);
      const confirming = tool.confirm();
      tool.dispose();
      if (answer === 'ok') await fake.answer('cmd_validate_restore', null);
      else await fake.fail('cmd_validate_restore', 'no world loaded');
      await confirming;
      await settle();
      expect(queue.edits, answer).toEqual([]);
      expect(tool.outcome, answer).toBeNull();
    }
  });
});
