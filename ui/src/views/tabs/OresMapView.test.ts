import { fireEvent, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { EditQueue } from '../../state/editQueue.svelte';
import { FakeInvoke, nextTask, settle } from '../../testing/fakeInvoke';
import {
  restoreBlockedFixture,
  simulatedVeinsFixture,
  terrainSnapshotFixture,
  worldOverlayFixture,
} from '../../testing/fixtures';
import { dragOn, hoverOn, useMapStage } from '../../testing/mapStage';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { simulatedColumns } from '../../testing/veinColumns';
import { vein } from '../../testing/veinRows';
import type { SimulatedVeins, TerrainSnapshot, WorldOverlay } from '../../types/answers';
import OresMapView from './OresMapView.svelte';

pinLocaleAndUtc();
const stage = useMapStage();

const snapshot: TerrainSnapshot = { ...terrainSnapshotFixture, world_size: 2048 };
// Ada stands at (11.5, 102, -6): the map opens on her.
const overlay: WorldOverlay = {
  ...worldOverlayFixture,
  veins: [
    vein({ world_x: 21, world_y: 72, world_z: -6, ore_name: 'Iron', is_touched: true, total_blocks: 30, remaining_blocks: 10, min_drop: 1, max_drop: 3 }),
    vein({ world_x: 41, world_y: 100, world_z: -6, ore_name: 'Gold', is_touched: true, total_blocks: 8, remaining_blocks: 0, is_surface: false }),
    vein({ world_x: 900, world_z: 900, ore_name: 'Far', is_touched: true }),
  ],
  players: [...worldOverlayFixture.players, { reference_id: '2002', custom_name: '', x: 200.4, y: 50, z: -300.6, state: 'Alive' }],
};
const simulated: SimulatedVeins = {
  ...simulatedVeinsFixture,
  veins: simulatedColumns([vein({ world_x: -20, world_y: 60, world_z: 10, ore_name: 'Copper', is_surface: false, total_blocks: 100, remaining_blocks: 100, min_drop: 2, max_drop: 5 })], 2048).veins,
};

async function mount(
  props: { overlay?: WorldOverlay | null; simulated?: SimulatedVeins | null; enableRestoreOres?: boolean } = {},
) {
  const fake = new FakeInvoke();
  const queue = new EditQueue(fake.invoke);
  const all = {
    snapshot,
    overlay: overlay as WorldOverlay | null,
    simulated: simulated as SimulatedVeins | null,
    miningYield: 1,
    enableRestoreOres: false,
    queue,
    invoke: fake.invoke,
    ...props,
  };
  const view = render(OresMapView, all);
  // The legend is made once the page has painted the map's first frame.
  stage.runFrames();
  await nextTask();
  await settle();
  stage.runFrames();
  await nextTask();
  await settle();
  const $ = <E extends Element = HTMLElement>(selector: string) => view.container.querySelector<E>(selector);
  const canvas = $('canvas')!;
  const legendRow = (name: string) => screen.getAllByRole('button').find((b) => b.classList.contains('ore-row') && b.textContent!.includes(name))!;
  const rerender = async (change: Partial<typeof all>) => {
    Object.assign(all, change);
    await view.rerender(all);
    await settle();
  };
  return { view, $, canvas, fake, queue, legendRow, rerender };
}

const picker = () => screen.getByRole('combobox') as HTMLSelectElement;
const field = (label: string) => screen.getByLabelText(label, { selector: 'input[type=number]' }) as HTMLInputElement;

describe('OresMapView centre and radius', () => {
  it('opens on the first player, and "— pick player —" goes back to it', async () => {
    const { rerender } = await mount({ overlay: null });
    expect(field('X').value).toBe('0');
    await rerender({ overlay });
    expect(picker().value).toBe('2001');
    expect([...picker().options].map((o) => o.text)).toEqual(['— pick player —', 'Ada (12, 102, -6)', 'Player (200, 50, -301)']);
    expect([field('X').value, field('Y').value, field('Z').value]).toEqual(['11.5', '102', '-6']);
    await fireEvent.change(picker(), { target: { value: '2002' } });
    expect([field('X').value, field('Z').value]).toEqual(['200.4', '-300.6']);
    await fireEvent.change(picker(), { target: { value: '' } });
    await settle();
    expect(picker().value).toBe('2001');
    expect(field('X').value).toBe('11.5');
  });

  it('opens on the first living player, also when the overlay comes later', async () => {
    // Ada (2001) is a body; the second player lives.
    const bodyFirst: WorldOverlay = { ...overlay, players: overlay.players.map((p) => (p.reference_id === '2001' ? { ...p, state: 'Dead' } : p)) };
    const known = await mount({ overlay: bodyFirst });
    await settle();
    expect(picker().value).toBe('2002');
    expect([field('X').value, field('Y').value, field('Z').value]).toEqual(['200.4', '50', '-300.6']);
    known.view.unmount();

    const { rerender } = await mount({ overlay: null });
    await rerender({ overlay: bodyFirst });
    expect(picker().value).toBe('2002');
    expect(field('X').value).toBe('200.4');
    // Once the user has chosen, the view leaves the choice alone.
    await fireEvent.change(picker(), { target: { value: '2001' } });
    await rerender({ overlay: { ...bodyFirst } });
    expect(picker().value).toBe('2001');
  });

  it('brings a typed radius into range when the field is left, so field and slider agree', async () => {
    const user = userEvent.setup();
    const { view } = await mount();
    await settle();
    const radius = field('Radius');
    const slider = view.container.querySelector('.radius-slider') as HTMLInputElement;
    const cases = [
      { typed: '5000', shown: '1000' },
      { typed: '3', shown: '8' },
      { typed: '250.6', shown: '251' },
      { typed: '', shown: '251' },
      { typed: '640', shown: '640' },
    ];
    for (const row of cases) {
      await user.clear(radius);
      if (row.typed !== '') await user.type(radius, row.typed);
      await user.tab();
      expect([radius.value, slider.value], row.typed).toEqual([row.shown, row.shown]);
    }
    // Enter takes the radius as well.
    await user.clear(radius);
    await user.type(radius, '1200{Enter}');
    expect([radius.value, slider.value]).toEqual(['1000', '1000']);
  });

  it('stays at the middle of the world without players', async () => {
    await mount({ overlay: { ...overlay, players: [] } });
    await settle();
    expect([field('X').value, field('Y').value, field('Z').value]).toEqual(['0', '0', '0']);
    expect([...picker().options].map((o) => o.text)).toEqual(['— pick player —']);
  });

  it('takes typed centres and radii as the user types them', async () => {
    const user = userEvent.setup();
    const { view } = await mount();
    await settle();
    await user.clear(field('X'));
    expect(field('X').value).toBe('');
    await user.type(field('X'), '-40.5');
    expect(field('X').value).toBe('-40.5');
    const radius = field('Radius');
    const slider = view.container.querySelector('.radius-slider') as HTMLInputElement;
    await user.clear(radius);
    // An emptied radius keeps the radius drawn; typing one digit at a time passes through small radii.
    expect([radius.value, slider.value]).toEqual(['', '100']);
    await user.type(radius, '2000');
    expect(slider.value).toBe('1000');
    await fireEvent.input(slider, { target: { value: '50' } });
    expect(radius.value).toBe('50');
    await user.click(screen.getByTitle('Recenter the view'));
    expect(screen.getByTitle('Metres per pixel')).toHaveTextContent('0.25 m/px');
  });
});

describe('OresMapView legend', () => {
  it('hides every ore when first met; its row shows it again', async () => {
    const { legendRow, view } = await mount();
    await settle();
    const rows = view.container.querySelectorAll('.ore-row');
    // In the radius around Ada: Iron (touched), Gold (depleted) and the simulated Copper.
    expect([...rows].map((row) => row.querySelector('.name')!.textContent)).toEqual(['Copper', 'Iron', 'Gold']);
    expect([...rows].map((row) => row.getAttribute('title'))).toEqual(['Show Copper', 'Show Iron', 'Show Gold']);
    expect(legendRow('Copper')).toHaveTextContent('1 vein');
    expect(legendRow('Copper')).toHaveTextContent('≈ 300');
    expect(legendRow('Gold')).toHaveTextContent('≈ 0');
    expect(screen.getByText('Hide all')).toBeDisabled();
    expect(screen.getByText('Show all')).toBeEnabled();
    await fireEvent.click(legendRow('Iron'));
    expect(legendRow('Iron')).toHaveAttribute('title', 'Hide Iron');
    expect(legendRow('Iron')).not.toHaveClass('hidden');
    await fireEvent.click(screen.getByText('Show all'));
    expect(screen.getByText('Show all')).toBeDisabled();
    await fireEvent.click(screen.getByText('Hide all'));
    expect(view.container.querySelectorAll('.ore-row.hidden')).toHaveLength(3);
  });

  it('"Hide all" shows an ore hidden out of range again, and names met again stay as the user left them', async () => {
    const { legendRow, rerender, view } = await mount();
    await settle();
    await fireEvent.click(screen.getByText('Show all'));
    await fireEvent.click(screen.getByText('Hide all'));
    // Far lies out of range: no row, and no longer hidden.
    await rerender({ overlay: { ...overlay, veins: overlay.veins.map((v) => (v.ore_name === 'Far' ? { ...v, world_x: 30, world_z: 0 } : v)) } });
    expect(legendRow('Far')).toHaveAttribute('title', 'Hide Far');
    // After a save the overlay comes again with a new ore: only that one starts hidden.
    await rerender({ overlay: null });
    await rerender({ overlay: { ...overlay, veins: [...overlay.veins, vein({ world_x: 12, world_z: -5, ore_name: 'Uranium' })] } });
    expect(legendRow('Uranium')).toHaveAttribute('title', 'Show Uranium');
    expect(legendRow('Iron')).toHaveAttribute('title', 'Show Iron');
    expect(view.container.querySelector('.status')).toHaveTextContent('◆ 4 touched · 1 simulated');
  });

  it('filters by layer and says when nothing is in range', async () => {
    const { view, rerender } = await mount();
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: 'Surface only' }));
    expect([...view.container.querySelectorAll('.ore-row .name')].map((n) => n.textContent)).toEqual(['Iron']);
    expect(screen.getByRole('button', { name: 'Surface only' })).toHaveClass('active');
    await rerender({ overlay: null, simulated: null });
    expect(screen.getByText('No veins in range.')).toBeInTheDocument();
    expect(view.container.querySelector('.status')).toBeNull();
  });

  it('says in its status that a save without terrain.dat records no veins, beside the simulated ones', async () => {
    const { view } = await mount({ overlay: { ...overlay, save_has_terrain: false, veins: [], vein_summary: [] } });
    await settle();
    expect(view.container.querySelector('.status')).toHaveTextContent('This save records no veins (it has no terrain.dat). · 1 simulated');
    expect([...view.container.querySelectorAll('.ore-row .name')].map((n) => n.textContent)).toEqual(['Copper']);
  });
});

describe('OresMapView hover', () => {
  it('tells the vein under the cursor once its ore is shown, and the region otherwise', async () => {
    const { canvas, legendRow, view } = await mount();
    await settle();
    // Iron at (21, -6) lies 9.5 m east of Ada: 23.75 px right of the middle at 0.4 m/px.
    await hoverOn(canvas, [324, 200]);
    expect(view.container.querySelector('.vein-card')).toBeNull();
    await fireEvent.click(legendRow('Iron'));
    await hoverOn(canvas, [324, 200]);
    const card = view.container.querySelector('.vein-card') as HTMLElement;
    expect(card).toHaveTextContent('Iron');
    expect(card).toHaveTextContent('surface');
    expect(card).toHaveTextContent('Y = 72 m');
    expect(card).toHaveTextContent('30 m below the centre');
    expect(card).toHaveTextContent('10 blocks remaining');
    expect(card).toHaveTextContent('≈ 15 ore total');
    expect(card).toHaveTextContent('range 10–20 · 1–2 per block');
    expect(card).toHaveTextContent('X 21, Z -6');
    expect(card.style.left).toBe('338px');
    await fireEvent.pointerLeave(canvas);
    expect(view.container.querySelector('.vein-card')).toBeNull();
  });
});

describe('OresMapView paints in turns', () => {
  const compassDrawn = () => stage.rec.calls('fillText').some((args) => args[0] === 'X+');

  it("makes its legend after the map's first frame, and draws what arrives after the legend has shown it", async () => {
    const fake = new FakeInvoke();
    const props = { snapshot, overlay: null, simulated: null, miningYield: 1, enableRestoreOres: false, invoke: fake.invoke };
    const view = render(OresMapView, props);
    const legend = () => view.container.querySelector('.ore-legend');
    stage.runFrames();
    await nextTask();
    await settle();
    stage.runFrames();
    expect(compassDrawn()).toBe(true);
    expect(legend()).toBeNull();
    await nextTask();
    await settle();
    expect(legend()).toHaveTextContent('No veins in range.');

    for (const change of [{ overlay }, { overlay, simulated }]) {
      await view.rerender({ ...props, ...change });
      await settle();
      stage.rec.clear();
      stage.runFrames();
      expect(compassDrawn()).toBe(false);
      await nextTask();
      stage.runFrames();
      expect(compassDrawn()).toBe(true);
    }
    expect(legend()).toHaveTextContent('Copper');
  });
});

describe('OresMapView restore tool', () => {
  it('shows its button only with the setting, and turns a drawn box into a queued edit', async () => {
    const { view, canvas, fake, queue, rerender, legendRow } = await mount();
    await settle();
    expect(screen.queryByText('✨ Restore ores…')).toBeNull();
    await rerender({ enableRestoreOres: true });
    await fireEvent.click(legendRow('Iron'));
    await fireEvent.click(screen.getByText('✨ Restore ores…'));
    expect(canvas).toHaveClass('restore-mode');
    expect(view.container.querySelector('.coach')).toHaveTextContent('Restore Ores');
    // A box around Iron, 12 m by 12 m at 0.4 m/px.
    await dragOn(canvas, [310, 185], [340, 215]);
    const panel = screen.getByRole('dialog');
    expect(view.container.querySelector('.coach')).toBeNull();
    expect(panel).toHaveTextContent('X 15 … 28 m (13 m wide)');
    expect(panel).toHaveTextContent('Z -12 … 0 m (12 m deep)');
    expect(panel).toHaveTextContent('Will restore 20 blocks across 1 vein (≈ 30 ore)');
    expect(within(panel).getAllByRole('row').map((row) => row.textContent)).toEqual(['OreVeinsBlocksOre (est.)', 'Iron12030']);

    await fireEvent.click(within(panel).getByText('Restore ores'));
    expect(within(panel).getByText('Restoring…')).toBeDisabled();
    expect(within(panel).getByText('Cancel')).toBeDisabled();
    await fake.fail('cmd_validate_restore', `BLOCKED:${JSON.stringify(restoreBlockedFixture)}`);
    expect(panel).toHaveTextContent('Region blocked by 7 structures.');
    expect(within(panel).getAllByRole('listitem').map((item) => item.textContent)).toHaveLength(6);
    expect(within(panel).getByText('… and 2 more')).toBeInTheDocument();
    expect(within(panel).getByText('Restore ores')).toBeDisabled();

    await dragOn(canvas, [312, 186], [340, 215]);
    await fireEvent.click(within(screen.getByRole('dialog')).getByText('Restore ores'));
    await fake.answer('cmd_validate_restore', null);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(queue.edits).toMatchObject([{ kind: 'RestoreOresInBox', x_min: 16, x_max: 28, allowed_ores: ['Iron'] }]);
    const toast = view.container.querySelector('.queued-toast') as HTMLElement;
    expect(toast).toHaveTextContent('✓ Queued: restore 20 blocks');
    expect(toast).toHaveTextContent('across 1 vein (≈ 30 ore).');
    expect(canvas).not.toHaveClass('restore-mode');
    await fireEvent.click(toast);
    expect(view.container.querySelector('.queued-toast')).toBeNull();
  });

  it('draws the box being dragged over everything else, and nothing once released', async () => {
    const { canvas, rerender } = await mount({ enableRestoreOres: true });
    await rerender({});
    stage.runFrames();
    await fireEvent.click(screen.getByText('✨ Restore ores…'));
    await fireEvent.pointerDown(canvas, { clientX: 100, clientY: 100, button: 0, pointerId: 1 });
    await fireEvent.pointerMove(canvas, { clientX: 150, clientY: 130, button: 0, pointerId: 1 });
    stage.rec.clear();
    expect(stage.runFrames()).toBe(1);
    const drawn = stage.rec.log.map((entry) => entry.op);
    // The box comes after the compass, whose last text is "X+".
    const compass = stage.rec.log.findIndex((entry) => entry.op === 'fillText' && entry.args[0] === 'X+');
    const box = stage.rec.log.findIndex((entry) => entry.op === 'strokeRect');
    expect(compass).toBeGreaterThan(0);
    expect(box).toBeGreaterThan(compass);
    expect(stage.rec.calls('strokeRect')).toEqual([[100, 100, 50, 30]]);
    expect(drawn).toContain('setLineDash');
    await fireEvent.pointerUp(canvas, { clientX: 150, clientY: 130, button: 0, pointerId: 1 });
    stage.rec.clear();
    stage.runFrames();
    expect(stage.rec.calls('strokeRect')).toEqual([]);
  });
});
