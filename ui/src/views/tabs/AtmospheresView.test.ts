import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { EditQueue } from '../../state/editQueue.svelte';
import { FakeInvoke } from '../../testing/fakeInvoke';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { atmosphere, cellRow, room, things, worldDetail } from '../../testing/worldDetail';
import type { AtmosphereDetail, WorldDetail } from '../../types/answers';
import AtmospheresView from './AtmospheresView.svelte';

pinLocaleAndUtc();

const base: AtmosphereDetail[] = [
  atmosphere('100', { gases: [['Oxygen', 10]], energy: 2110, volume: 8000, position: [12.44, 102, -5.5] }),
  atmosphere('15', { network_reference_id: '15', gases: [['Nitrogen', 30], ['Argon', 2]], energy: 0, volume: 100 }),
  atmosphere('3', { thing_reference_id: '20', gases: [['LiquidOxygen', 1]], energy: 5600, volume: 1e21 }),
  atmosphere('45', { gases: [], position: [-1, 0, 3] }),
];

function view(change: Partial<WorldDetail> = {}) {
  const user = userEvent.setup();
  const queue = new EditQueue(new FakeInvoke().invoke);
  const detail = worldDetail({
    atmospheres: base,
    things: things(['20', { prefab: 'StructureTank', custom_name: 'Fuel' }], ['30', { prefab: 'Pipe', pipe_network_id: '15' }]),
    // Atmosphere 45 lies in a cell of room 12.
    rooms: [room('7', cellRow([0, 0, 0], 24)), room('12', [...cellRow([500, 500, 500], 1199), [-10, 0, 30]])],
    planetary: { gases: [['CarbonDioxide', 0.95], ['Nitrogen', null]] },
    ...change,
  });
  const result = render(AtmospheresView, { detail, queue });
  const $ = (selector: string) => result.container.querySelector(selector) as HTMLElement;
  const $$ = (selector: string) => [...result.container.querySelectorAll(selector)] as HTMLElement[];
  const refs = () => $$('tbody tr.row').map((tr) => tr.querySelector('td')!.textContent);
  const cells = (ref: string) =>
    [...$$('tbody tr.row').find((tr) => tr.querySelector('td')!.textContent === ref)!.querySelectorAll('td')].map(
      (td) => td.textContent,
    );
  const row = (ref: string) => $$('tbody tr.row').find((tr) => tr.querySelector('td')!.textContent === ref)!;
  const heading = (label: string) => $$('th').find((th) => th.textContent!.startsWith(label))!;
  const panel = () => $('.detail');
  const value = (label: string) =>
    [...panel().querySelectorAll('dt')].find((dt) => dt.textContent === label)!.nextElementSibling as HTMLElement;
  const field = (label: string) => value(label).querySelector('input') as HTMLInputElement;
  const gasFields = () =>
    [...panel().querySelectorAll('.gases input')].map((input) => (input as HTMLInputElement).value);
  return { user, queue, result, $, $$, refs, cells, row, heading, panel, value, field, gasFields };
}

describe('AtmospheresView table', () => {
  it('lists the atmospheres by total moles, largest first, with their cells', () => {
    const { refs, cells, $, heading } = view();
    expect(refs()).toEqual(['15', '100', '3', '45']);
    expect(heading('Total moles')).toHaveTextContent('Total moles ▼');
    expect($('.count')).toHaveTextContent('4 of 4');
    expect(cells('100')).toEqual(['100', 'World', 'Outside', '12.4, 102.0, -5.5', '8000.0', '10.00', '10.0 K (-263.1 °C)']);
    expect(cells('15')).toEqual(['15', 'Pipe', 'Pipe net #15', '—', '100.0', '32.00', '—']);
    expect(cells('3')).toEqual(['3', 'Thing', 'Fuel', '—', '1e+21', '1.00', '100.0 K (-173.1 °C)']);
    expect(cells('45')[6]).toBe('—');
  });

  it('sorts by a clicked heading: numbers largest first, texts as text, a second click flips', async () => {
    const { user, refs, heading } = view();
    await user.click(heading('Temp'));
    expect(refs()).toEqual(['3', '100', '15', '45']);
    expect(heading('Temp')).toHaveTextContent('Temp ▼');
    await user.click(heading('Ref'));
    expect(refs()).toEqual(['100', '15', '3', '45']);
    expect(heading('Ref')).toHaveTextContent('Ref ▲');
    await user.click(heading('Ref'));
    expect(refs()).toEqual(['45', '3', '15', '100']);
    expect(heading('Position')).not.toHaveClass('sortable');
  });

  it('filters by kind, room and search; the room list names each room', async () => {
    const { user, refs, cells, $ } = view();
    const rooms = [...$('.room-filter').querySelectorAll('option')].map((o) => [o.value, o.textContent]);
    expect(rooms).toEqual([
      ['All', 'All rooms'],
      ['7', 'Room 7 (24)'],
      ['12', 'Room 12 (1,200)'],
      ['Outside', 'Outside'],
    ]);
    await user.selectOptions($('.kind-filter'), 'Pipe');
    expect(refs()).toEqual(['15']);
    await user.selectOptions($('.kind-filter'), 'All');
    await user.selectOptions($('.room-filter'), 'Outside');
    expect(refs()).toEqual(['100']);
    await user.selectOptions($('.room-filter'), '12');
    expect(refs()).toEqual(['45']);
    expect(cells('45').slice(1, 3)).toEqual(['World', 'Room 12']);
    await user.selectOptions($('.room-filter'), '7');
    expect(refs()).toEqual([]);
    expect($('.count')).toHaveTextContent('0 of 4');
    await user.selectOptions($('.room-filter'), 'All');
    await user.type(screen.getByPlaceholderText('Search name or ref…'), '5');
    expect(refs()).toEqual(['15', '45']);
  });

  it('shows an empty list with the counter at 0 and the planetary gases in the panel', () => {
    const { refs, $, panel } = view({ atmospheres: [] });
    expect(refs()).toEqual([]);
    expect($('.count')).toHaveTextContent('0 of 0');
    expect(panel()).toHaveTextContent('Select an atmosphere on the left.');
    const planetary = [...panel().querySelectorAll('.planetary span')].map((span) => span.textContent);
    expect(planetary).toEqual(['CarbonDioxide', '0.9500', 'Nitrogen', '—']);
  });

  it('shows only the prompt without a planetary atmosphere', () => {
    const { panel } = view({ planetary: null });
    expect(panel()).toHaveTextContent(/^Select an atmosphere on the left\.$/);
  });
});

describe('AtmospheresView selection and panel', () => {
  it('shows the selected atmosphere with its totals and gases', async () => {
    const { user, row, panel, value, field, gasFields } = view();
    await user.click(row('100'));
    expect(row('100')).toHaveClass('selected');
    expect(panel().querySelector('.title')).toHaveTextContent('Atmosphere #100');
    expect(panel().querySelector('.owner-detail')).toHaveTextContent('World cell @ 12, 102, -6');
    expect(panel().querySelector('.position')).toHaveTextContent('Position: 12.4, 102.0, -5.5');
    expect(field('Volume (L)').value).toBe('8000');
    expect(field('Energy (J)').value).toBe('2110');
    expect(value('Total moles')).toHaveTextContent('10.000');
    expect(value('Temperature')).toHaveTextContent('10.00 K · -263.15 °C');
    expect(gasFields()).toEqual(['10']);
    expect(panel()).toHaveTextContent(
      'Editing a gas changes its moles only — temperature stays fixed; update Energy by hand if you want a specific T.',
    );
  });

  it('reads no temperature without a capacity or energy, and an empty mix', async () => {
    const { user, row, value, panel } = view();
    await user.click(row('15'));
    expect(value('Temperature')).toHaveTextContent('— (no gas)');
    expect(panel().querySelector('.position')).toBeNull();
    expect(panel().querySelector('.owner-detail')).toHaveTextContent('Pipe network #15 — 1 member, e.g. Pipe');
    await user.click(row('45'));
    expect(panel()).toHaveTextContent('— empty —');
  });

  it('shows its prompt while the filters hide the selected row and selects it again when it shows', async () => {
    const { user, row, panel, $ } = view();
    await user.click(row('100'));
    await user.selectOptions($('.kind-filter'), 'Pipe');
    expect(panel()).toHaveTextContent('Select an atmosphere on the left.');
    expect(panel()).toHaveTextContent('Planetary atmosphere');
    await user.selectOptions($('.kind-filter'), 'All');
    expect(panel().querySelector('.title')).toHaveTextContent('Atmosphere #100');
    expect(row('100')).toHaveClass('selected');
  });
});

describe('AtmospheresView atmospheres without an id', () => {
  const idless = [
    atmosphere('', { gases: [['Oxygen', 1]], volume: 100 }),
    atmosphere('', { gases: [['Oxygen', 2]], volume: 200 }),
    atmosphere('9', { gases: [['Oxygen', 3]] }),
  ];

  it('selects one of two rows without an id, shows it and offers no field', async () => {
    const { user, $$, panel, value, queue } = view({ atmospheres: idless });
    const byMoles = () => $$('tbody tr.row');
    // Largest first: the second id-less atmosphere, then the first.
    await user.click(byMoles()[2]);
    expect($$('tbody tr.selected')).toEqual([byMoles()[2]]);
    expect(value('Volume (L)')).toHaveTextContent(/^100$/);
    await user.click(byMoles()[1]);
    expect($$('tbody tr.selected')).toEqual([byMoles()[1]]);
    expect(panel().querySelector('.title')).toHaveTextContent('Atmosphere without an id');
    expect(value('Volume (L)')).toHaveTextContent(/^200$/);
    expect(panel()).toHaveTextContent('this atmosphere has no id in the save, so it cannot be edited');
    expect(panel().querySelector('.gases')).toHaveTextContent('Oxygen 2');
    expect(panel().querySelectorAll('input')).toHaveLength(0);
    await user.click(byMoles()[0]);
    expect(panel().querySelector('.title')).toHaveTextContent('Atmosphere #9');
    await user.type(panel().querySelector('.gases input')!, '0');
    expect(queue.edits).toEqual([{ kind: 'SetAtmosphereText', reference_id: '9', child: 'Oxygen', value: '30' }]);
  });
});

describe('AtmospheresView edits', () => {
  it('queues a gas as typed and marks it, while the totals keep the loaded values', async () => {
    const { user, row, queue, value, panel } = view();
    await user.click(row('100'));
    const oxygen = panel().querySelector('.gases input') as HTMLInputElement;
    await user.clear(oxygen);
    await user.type(oxygen, '25');
    expect(queue.edits).toEqual([{ kind: 'SetAtmosphereText', reference_id: '100', child: 'Oxygen', value: '25' }]);
    expect(oxygen).toHaveClass('dirty');
    expect(value('Total moles')).toHaveTextContent('10.000');
    expect(value('Temperature')).toHaveTextContent('10.00 K · -263.15 °C');
    expect(row('100').querySelectorAll('td')[5]).toHaveTextContent('10.00');
    expect(queue.pendingCountForTab('atmospheres')).toBe(1);
  });

  it('queues volume and energy, shows them on return, and holds back a field without a number', async () => {
    const { user, row, queue, field } = view();
    await user.click(row('3'));
    expect(field('Volume (L)').value).toBe('1e+21');
    await user.clear(field('Energy (J)'));
    await user.type(field('Energy (J)'), '1e4');
    await fireEvent.input(field('Volume (L)'), { target: { value: '' } });
    expect(queue.edits).toEqual([{ kind: 'SetAtmosphereText', reference_id: '3', child: 'Energy', value: '1e4' }]);
    await user.click(row('100'));
    expect(field('Energy (J)')).not.toHaveClass('dirty');
    await user.click(row('3'));
    expect(field('Energy (J)').value).toBe('1e4');
    expect(field('Energy (J)')).toHaveClass('dirty');
    expect(field('Volume (L)')).not.toHaveClass('dirty');
  });
});
