import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { nextTask, settle } from '../../testing/fakeInvoke';
import { batteryOverlayFixture, terrainSnapshotFixture } from '../../testing/fixtures';
import { dragOn, hoverOn, useMapStage } from '../../testing/mapStage';
import { pinLocaleAndUtc } from '../../testing/pinned';
import type { BatteryOverlay, BatteryRow, TerrainSnapshot } from '../../types/answers';
import BatteryMapView from './BatteryMapView.svelte';

pinLocaleAndUtc();
const stage = useMapStage();

const battery = (fields: Partial<BatteryRow>): BatteryRow => ({ ...batteryOverlayFixture.batteries[1], ...fields });

// Main bank (14, -2) is low, the cell (11.5, -6) full; one more cell without
// capacity data, and one carried battery without a position.
const data: BatteryOverlay = {
  ...batteryOverlayFixture,
  batteries: [
    ...batteryOverlayFixture.batteries,
    battery({ reference_id: '3003', custom_name: 'Spare Cell', power_stored: 500, capacity: 0, x: 20, z: 10 }),
    battery({ reference_id: '3004', x: null as unknown as number, z: null as unknown as number }),
  ],
};

function mount(snapshot: TerrainSnapshot | null = null) {
  const view = render(BatteryMapView, { data, snapshot });
  const canvas = view.container.querySelector('canvas')!;
  const $ = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
  return { view, canvas, $ };
}

const scale = () => screen.getByTitle('Metres per pixel').textContent;

describe('BatteryMapView', () => {
  it('fits itself once to the placed batteries and counts them by charge', async () => {
    const { $, view } = mount();
    await settle();
    // Spans of 8.5 m and 16 m: the 50 m floor, so m = max(50 / 600, 50 / 400, 0.2).
    expect(scale()).toBe('0.20 m/px');
    expect($('.count')).toHaveTextContent('3 of 3 batteries');
    const rows = [...view.container.querySelectorAll('.bucket-row')].map((row) => row.textContent!.trim().replace(/\s+/g, ' '));
    expect(rows).toEqual(['Empty 0', 'Low 1', 'Medium 0', 'High 0', 'Full 1', 'Unknown 1']);
    expect(screen.getByRole('button', { name: 'All' })).toBeDisabled();
    expect([...(screen.getByRole('combobox') as HTMLSelectElement).options].map((o) => o.text)).toEqual([
      'All',
      'ItemBatteryCell (2)',
      'StructureBatteryLarge (1)',
    ]);
  });

  it('filters by bucket, prefab and typed search; Fit all then resets to the world middle', async () => {
    const user = userEvent.setup();
    const { $, view } = mount();
    await settle();
    await user.type(screen.getByPlaceholderText('Search prefab / name / ref…'), ' CELL ');
    expect($('.count')).toHaveTextContent('2 of 3 batteries');
    await user.clear(screen.getByPlaceholderText('Search prefab / name / ref…'));
    await user.type(screen.getByPlaceholderText('Search prefab / name / ref…'), '300');
    expect($('.count')).toHaveTextContent('3 of 3 batteries');
    await user.clear(screen.getByPlaceholderText('Search prefab / name / ref…'));
    await user.selectOptions(screen.getByRole('combobox'), 'StructureBatteryLarge');
    expect($('.count')).toHaveTextContent('1 of 3 batteries');
    await user.selectOptions(screen.getByRole('combobox'), 'All');
    for (const row of view.container.querySelectorAll('.bucket-row')) await fireEvent.click(row);
    expect($('.count')).toHaveTextContent('0 of 3 batteries');
    expect(view.container.querySelectorAll('.bucket-row.hidden')).toHaveLength(6);
    await user.click(screen.getByTitle('Recentre on the visible batteries'));
    expect(scale()).toBe('1.00 m/px');
    await user.click(screen.getByRole('button', { name: 'All' }));
    expect($('.count')).toHaveTextContent('3 of 3 batteries');
  });

  it('selects the battery clicked, not one panned over, and keeps it through filters', async () => {
    const { $, canvas } = mount();
    await settle();
    expect($('.hint')).toHaveTextContent('Click a battery to select.');
    // At 0.2 m/px around (15.75, 2): the cell at (11.5, -6) lies at (278.75, 240).
    await dragOn(canvas, [290, 240], [292, 238]);
    const panel = $('.selection')!;
    expect(panel).toHaveTextContent('ItemBatteryCell');
    expect(panel).toHaveTextContent('Ref 3002');
    expect(panel).toHaveTextContent('100% · 36.0 kJ / 36.0 kJ');
    expect(panel).toHaveTextContent('X 12, Y 102, Z -6');
    expect(panel).toHaveTextContent('Parent ref 2001 · slot 4');
    // A press that travels 3 px pans and selects nothing.
    await dragOn(canvas, [400, 100], [403, 100]);
    expect($('.selection')).toHaveTextContent('Ref 3002');
    // Hidden by a filter, the cell stays selected.
    await fireEvent.click(screen.getByText('Full'));
    expect($('.selection')).toHaveTextContent('Ref 3002');
    // A click that hits nothing clears it.
    await dragOn(canvas, [50, 50]);
    expect($('.selection')).toBeNull();
  });

  it('shows the hover card of the battery under the cursor', async () => {
    const { $, canvas } = mount();
    await settle();
    // The spare cell at (20, 10): (321.25, 160) at 0.2 m/px.
    await hoverOn(canvas, [325, 162]);
    const card = $('.battery-card')!;
    expect(card).toHaveTextContent('Spare Cell');
    expect(card).toHaveTextContent('—');
    expect(card).toHaveTextContent('ItemBatteryCell');
    expect(card).toHaveTextContent('no capacity data');
    expect(card.style.left).toBe('339px');
    expect(card.style.top).toBe('176px');
    await hoverOn(canvas, [20, 20]);
    expect($('.battery-card')).toBeNull();
  });

  it('gains the terrain check boxes and relief when a snapshot arrives', async () => {
    const { view } = mount(null);
    await settle();
    expect(screen.queryByLabelText('Terrain')).toBeNull();
    stage.runFrames();
    expect(stage.rec.calls('drawImage').filter((args) => args.length === 5)).toEqual([]);
    await view.rerender({ data, snapshot: terrainSnapshotFixture });
    expect(screen.getByLabelText('Terrain')).toBeChecked();
    expect(screen.getByLabelText('Contours')).toBeChecked();
    stage.rec.clear();
    // New data: drawn on the frame after the page has painted.
    stage.runFrames();
    await nextTask();
    await settle();
    stage.runFrames();
    // The relief, stretched over the world square at alpha 0.65.
    expect(stage.rec.calls('drawImage').filter((args) => args.length === 5)).toHaveLength(1);
    expect(stage.rec.sets('globalAlpha')).toContain(0.65);
  });
});
