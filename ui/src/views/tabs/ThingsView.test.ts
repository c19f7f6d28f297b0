import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { tick } from 'svelte';
import { describe, expect, it } from 'vitest';
import { EditQueue } from '../../state/editQueue.svelte';
import { FakeInvoke } from '../../testing/fakeInvoke';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { generatedThings, things, worldDetail } from '../../testing/worldDetail';
import type { ThingDetail } from '../../types/answers';
import ThingsView from './ThingsView.svelte';

pinLocaleAndUtc();

const base = things(
  ['1', { prefab: 'StructureLocker', custom_name: 'Tool locker', xsi_type: 'StructureSaveData', position: [10, 2, -3.5] }],
  ['3124', { prefab: 'ItemWrench', parent_reference_id: '1', parent_slot_id: '2', quantity: '0' }],
  ['12', { prefab: 'ItemIronOre', parent_reference_id: '1', parent_slot_id: '', quantity: '40' }],
  ['9', { prefab: 'ItemBatteryCell', parent_reference_id: '1', parent_slot_id: '10', power_stored: 1234.5, health_current: 0.1 }],
  ['10', { prefab: 'StructureWall', xsi_type: 'StructureSaveData', position: [1e21, null, 0] }],
  ['77', { prefab: 'ItemLost', parent_reference_id: '555', quantity: 'lots' }],
);

function view(list: ThingDetail[] = base) {
  const user = userEvent.setup();
  const queue = new EditQueue(new FakeInvoke().invoke);
  const detail = worldDetail({
    things: list,
    thing_type_counts: [
      ['DynamicThingSaveData', 4],
      ['StructureSaveData', 2],
    ],
  });
  const result = render(ThingsView, { detail, queue });
  const $ = (selector: string) => result.container.querySelector(selector) as HTMLElement | null;
  const $$ = (selector: string) => [...result.container.querySelectorAll(selector)] as HTMLElement[];
  const tableRefs = () => $$('tbody tr.row').map((tr) => tr.querySelector('td')!.textContent);
  const treeLines = () =>
    $$('.line').map((line) => `${line.style.paddingLeft} ${line.textContent!.replace(/\s+/g, ' ').trim()}`);
  const count = () => $('.count')!.textContent!.trim();
  const panel = () => $('.detail')!;
  const value = (label: string) =>
    [...panel().querySelectorAll('dt')].find((dt) => dt.textContent === label)?.nextElementSibling as
      | HTMLElement
      | undefined;
  const field = (label: string) => value(label)?.querySelector('input') as HTMLInputElement | undefined;
  const search = () => screen.getByPlaceholderText('Search prefab or name…');
  const row = (ref: string) => $$('tbody tr.row').find((tr) => tr.querySelector('td')!.textContent === ref)!;
  return { user, queue, result, $, $$, tableRefs, treeLines, count, panel, value, field, search, row };
}

describe('ThingsView table', () => {
  it('lists every thing by prefab with its cells, and counts', () => {
    const { tableRefs, count, row, $ } = view();
    expect(tableRefs()).toEqual(['9', '12', '77', '3124', '1', '10']);
    expect(count()).toBe('6 of 6');
    expect([...row('1').querySelectorAll('td')].map((td) => td.textContent)).toEqual([
      '1',
      'StructureLocker',
      'StructureSaveData',
      'Tool locker',
      '',
      '',
      '10.0, 2.0, -3.5',
    ]);
    expect(row('1').querySelectorAll('td')[3]).toHaveAttribute('title', 'Tool locker');
    expect([...row('3124').querySelectorAll('td')].slice(4, 7).map((td) => td.textContent)).toEqual(['0', '1', '—']);
    expect(row('10').querySelectorAll('td')[6]).toHaveTextContent('1e+21, —, 0.0');
    expect(row('77').querySelectorAll('td')[5]).toHaveTextContent('555');
    expect($('th')).toHaveTextContent('Ref');
    expect([...document.querySelectorAll('th')][1]).toHaveTextContent('Prefab ▲');
  });

  it('sorts by a clicked heading, ascending first, and flips on the second click', async () => {
    const { user, tableRefs, $$ } = view();
    const heading = (label: string) => $$('th').find((th) => th.textContent!.startsWith(label))!;
    await user.click(heading('Ref'));
    expect(tableRefs()).toEqual(['1', '9', '10', '12', '77', '3124']);
    await user.click(heading('Qty'));
    // "lots" and the empty quantities count as 0 and keep list order.
    expect(tableRefs()).toEqual(['1', '3124', '9', '10', '77', '12']);
    expect(heading('Qty')).toHaveTextContent('Qty ▲');
    await user.click(heading('Qty'));
    expect(tableRefs()).toEqual(['12', '1', '3124', '9', '10', '77']);
    expect(heading('Qty')).toHaveTextContent('Qty ▼');
    expect(heading('Ref')).toHaveTextContent(/^Ref$/);
  });

  it('filters by search and type as the user types', async () => {
    const { user, tableRefs, count, search, $ } = view();
    await user.type(search(), '12');
    expect(tableRefs()).toEqual(['12', '3124']);
    expect(count()).toBe('2 of 6');
    await user.clear(search());
    await user.type(search(), '   ');
    expect(tableRefs()).toHaveLength(6);
    await user.clear(search());
    await user.selectOptions($('.type-filter')!, 'StructureSaveData');
    expect(tableRefs()).toEqual(['1', '10']);
    const options = [...$('.type-filter')!.querySelectorAll('option')].map((o) => o.textContent);
    expect(options).toEqual(['All', 'DynamicThingSaveData (4)', 'StructureSaveData (2)']);
  });

  it('keeps the selected thing in the panel while the search hides its row and in the tree', async () => {
    const { user, row, panel, search, $, $$ } = view();
    await user.click(row('12'));
    expect(row('12')).toHaveClass('selected');
    expect(panel().querySelector('.title')).toHaveTextContent('ItemIronOre');
    await user.type(search(), 'wall');
    expect($$('tbody tr.row')).toHaveLength(1);
    expect(panel().querySelector('.title')).toHaveTextContent('ItemIronOre');
    await user.click(screen.getByRole('button', { name: 'Tree' }));
    expect(panel().querySelector('.title')).toHaveTextContent('ItemIronOre');
    expect($('.type-filter')).toBeNull();
    await user.clear(search());
    await user.click(screen.getByRole('button', { name: 'Table' }));
    expect(row('12')).toHaveClass('selected');
  });

  it('tells things without an id apart by their place, shows them and offers no field', async () => {
    const { user, $$, panel, value, queue } = view(
      things(
        ['', { prefab: 'A', custom_name: 'First', position: [1, 2, 3] }],
        ['', { prefab: 'B', quantity: '4' }],
        ['5', { prefab: 'C' }],
      ),
    );
    const rows = $$('tbody tr.row');
    await user.click(rows[1]);
    expect($$('tbody tr.selected')).toEqual([rows[1]]);
    expect(panel().querySelector('.title')).toHaveTextContent('B');
    expect(panel()).toHaveTextContent('No ref · DynamicThingSaveData');
    expect(panel()).toHaveTextContent('this thing has no id in the save, so it cannot be edited');
    expect(value('Quantity')).toHaveTextContent(/^4$/);
    await user.click(rows[0]);
    expect($$('tbody tr.selected')).toEqual([rows[0]]);
    expect(panel().querySelector('.title')).toHaveTextContent('A');
    expect(value('Custom name')).toHaveTextContent(/^First$/);
    expect(value('y')).toHaveTextContent(/^2$/);
    expect(panel().querySelectorAll('input')).toHaveLength(0);
    // A thing with an id is edited as before.
    await user.click(rows[2]);
    expect(panel()).not.toHaveTextContent('cannot be edited');
    await user.type(panel().querySelector('input')!, 'x');
    expect(queue.edits).toEqual([{ kind: 'SetThingText', reference_id: '5', child: 'CustomName', value: 'x' }]);
  });

  it('shows an empty list as 0 of 0, an empty tree and the prompt', async () => {
    const { user, tableRefs, count, panel } = view([]);
    expect(tableRefs()).toEqual([]);
    expect(count()).toBe('0 of 0');
    expect(panel()).toHaveTextContent(/^Select a thing on the left\.$/);
    await user.click(screen.getByRole('button', { name: 'Tree' }));
    expect(count()).toBe('0 top-level · 0 containers');
  });
});

describe('ThingsView tree', () => {
  it('shows the roots closed, containers first, and counts every parent id as a container', async () => {
    const { user, treeLines, count } = view();
    await user.click(screen.getByRole('button', { name: 'Tree' }));
    expect(treeLines()).toEqual(['6px ▸ 📦 Tool locker StructureLocker 3 items #1', '6px · StructureWall #10']);
    expect(count()).toBe('2 top-level · 2 containers');
  });

  it('opens every container while searching and keeps the root above a match, with its whole subtree', async () => {
    const { user, treeLines, count, search } = view();
    await user.click(screen.getByRole('button', { name: 'Tree' }));
    await user.type(search(), '12');
    expect(treeLines()).toEqual([
      '6px ▾ 📦 Tool locker StructureLocker 3 items #1',
      '22px · ItemIronOre ×40 #12',
      '22px · [2] ItemWrench #3124',
      '22px · [10] ItemBatteryCell #9',
    ]);
    expect(count()).toBe('1 top-level · 2 containers');
  });

  it('selects a container on a click without opening or closing it', async () => {
    const { user, $$, panel } = view();
    await user.click(screen.getByRole('button', { name: 'Tree' }));
    await user.click($$('.line')[0]);
    expect($$('.line')).toHaveLength(2);
    expect($$('.line')[0]).toHaveClass('selected');
    expect($$('.line')[0]).toHaveTextContent('▸');
    expect(panel().querySelector('.title')).toHaveTextContent('StructureLocker');
  });

  it('opens and closes a container by a click on its mark, selecting nothing', async () => {
    const { user, $$, treeLines, panel } = view();
    await user.click(screen.getByRole('button', { name: 'Tree' }));
    await user.click($$('.line .mark')[0]);
    expect(treeLines()).toEqual([
      '6px ▾ 📦 Tool locker StructureLocker 3 items #1',
      '22px · ItemIronOre ×40 #12',
      '22px · [2] ItemWrench #3124',
      '22px · [10] ItemBatteryCell #9',
      '6px · StructureWall #10',
    ]);
    expect($$('.line')[0]).toHaveAttribute('aria-expanded', 'true');
    expect(panel()).toHaveTextContent('Select a thing on the left.');
    await user.click($$('.line .mark')[0]);
    expect(treeLines()).toEqual(['6px ▸ 📦 Tool locker StructureLocker 3 items #1', '6px · StructureWall #10']);
    // A leaf's mark is part of its line: it selects.
    await user.click($$('.line .mark')[1]);
    expect(panel().querySelector('.title')).toHaveTextContent('StructureWall');
  });

  it('opens a container with the Right arrow and closes it with the Left arrow', async () => {
    const { user, $$ } = view();
    await user.click(screen.getByRole('button', { name: 'Tree' }));
    $$('.line')[0].focus();
    await user.keyboard('{ArrowRight}');
    expect($$('.line')).toHaveLength(5);
    // Right on an open container and on a leaf changes nothing.
    await user.keyboard('{ArrowRight}');
    $$('.line')[1].focus();
    await user.keyboard('{ArrowLeft}');
    expect($$('.line')).toHaveLength(5);
    $$('.line')[0].focus();
    await user.keyboard('{ArrowLeft}');
    expect($$('.line')).toHaveLength(2);
    expect($$('.line')[0]).toHaveAttribute('aria-expanded', 'false');
  });

  it('lets a container be closed during a search, and opens it again for the next term', async () => {
    const { user, $$, search } = view();
    await user.click(screen.getByRole('button', { name: 'Tree' }));
    await user.type(search(), 'iron');
    expect($$('.line')).toHaveLength(4);
    await user.click($$('.line .mark')[0]);
    expect($$('.line')).toHaveLength(1);
    await user.type(search(), ' ');
    expect($$('.line')).toHaveLength(1);
    await user.type(search(), '{Backspace}{Backspace}');
    expect($$('.line')).toHaveLength(4);
    // Without a search the tree is as the user left it: closed.
    await user.clear(search());
    expect($$('.line')).toHaveLength(2);
  });

  it('ends on a thing that lies below itself', async () => {
    const { user, treeLines, search } = view(
      things(['5', { prefab: 'Root' }], ['5', { prefab: 'Loop', parent_reference_id: '5' }]),
    );
    await user.click(screen.getByRole('button', { name: 'Tree' }));
    await user.type(search(), 'loop');
    expect(treeLines()).toEqual(['6px ▾ 📦 Root 1 item #5', '22px ▾ 📦 Loop 1 item #5']);
  });
});

describe('ThingsView detail panel', () => {
  it('shows the fields the thing has, its parent link and its contents in slot order', async () => {
    const { user, row, panel, value, field } = view();
    await user.click(row('9'));
    expect(panel().querySelector('.title')).toHaveTextContent('ItemBatteryCell');
    expect(panel()).toHaveTextContent('Ref 9 · DynamicThingSaveData');
    expect(field('Custom name')!.value).toBe('');
    expect(field('Custom name')).toHaveAttribute('placeholder', '—');
    expect(field('Quantity')).toBeUndefined();
    expect(field('Stored (J)')!.value).toBe('1234.5');
    expect(field('Damage')!.value).toBe('0.1');
    expect(panel()).toHaveTextContent('— no WorldPosition (held in slot or virtual) —');
    expect(value('Slot id')).toHaveTextContent(/^10$/);
    await user.click(screen.getByRole('button', { name: '1 · StructureLocker' }));
    expect(panel().querySelector('.title')).toHaveTextContent('StructureLocker');
    expect(value('Parent ref')).toHaveTextContent(/^\(world\)$/);
    expect(panel().querySelector('h3:last-of-type')).toHaveTextContent('Contents (3)');
    const entries = [...panel().querySelectorAll('.contents li')].map((li) => li.textContent!.replace(/\s+/g, ' ').trim());
    expect(entries).toEqual(['[?] ItemIronOre ×40 #12', '[2] ItemWrench #3124', '[10] ItemBatteryCell #9']);
    await user.click(screen.getByRole('button', { name: 'ItemWrench' }));
    expect(field('Quantity')!.value).toBe('0');
  });

  it('reads a parent that names no thing as unresolved', async () => {
    const { user, row, value } = view();
    await user.click(row('77'));
    expect(value('Parent ref')).toHaveTextContent(/^555 \(unresolved\)$/);
    expect(value('Slot id')).toBeUndefined();
  });

  it('shows positions as the shortest decimal text, and none for a coordinate that is not finite', async () => {
    const { user, row, field } = view();
    await user.click(row('10'));
    expect([field('x')!.value, field('y')!.value, field('z')!.value]).toEqual(['1e+21', '', '0']);
  });
});

describe('ThingsView edits', () => {
  it('queues the whole name on every keystroke and marks the field, while the row keeps the loaded name', async () => {
    const { user, row, field, queue } = view();
    await user.click(row('1'));
    await user.clear(field('Custom name')!);
    await user.type(field('Custom name')!, 'Bin');
    expect(queue.edits).toEqual([{ kind: 'SetThingText', reference_id: '1', child: 'CustomName', value: 'Bin' }]);
    expect(field('Custom name')).toHaveClass('dirty');
    expect(row('1').querySelectorAll('td')[3]).toHaveTextContent('Tool locker');
    await user.click(row('10'));
    expect(field('Custom name')!.value).toBe('');
    expect(field('Custom name')).not.toHaveClass('dirty');
    await user.click(row('1'));
    expect(field('Custom name')!.value).toBe('Bin');
    expect(queue.pendingCountForTab('things')).toBe(1);
  });

  it('queues stored power, damage and position as typed; damage counts on the players tab', async () => {
    const { user, row, field, queue } = view();
    await user.click(row('9'));
    await user.clear(field('Damage')!);
    await user.type(field('Damage')!, '50');
    await user.clear(field('Stored (J)')!);
    await user.type(field('Stored (J)')!, '-2');
    await user.click(row('1'));
    await user.clear(field('y')!);
    await user.type(field('y')!, '7.25');
    expect(queue.edits).toEqual([
      { kind: 'SetThingText', reference_id: '9', child: 'HealthCurrent', value: '50' },
      { kind: 'SetThingText', reference_id: '9', child: 'PowerStored', value: '-2' },
      { kind: 'SetThingNestedText', reference_id: '1', container: 'WorldPosition', leaf: 'y', value: '7.25' },
    ]);
    expect(queue.pendingCountForTab('players')).toBe(1);
    expect(queue.pendingCountForTab('things')).toBe(2);
    expect(field('y')).toHaveClass('dirty');
    expect(field('x')).not.toHaveClass('dirty');
  });

  it('queues nothing while a number field holds no number', async () => {
    const { row, field, queue } = view();
    await userEvent.click(row('12'));
    const quantity = field('Quantity')!;
    await fireEvent.input(quantity, { target: { value: '' } });
    expect(queue.edits).toEqual([]);
    await fireEvent.input(quantity, { target: { value: '41' } });
    expect(queue.edits).toEqual([{ kind: 'SetThingText', reference_id: '12', child: 'Quantity', value: '41' }]);
  });

  it('keeps the selection when a new list arrives and finds the thing of that id in it', async () => {
    const { user, row, panel, result } = view();
    await user.click(row('12'));
    const renamed = base.map((t) => (t.reference_id === '12' ? { ...t, prefab: 'ItemGoldOre' } : t));
    await result.rerender({ detail: worldDetail({ things: renamed }) });
    expect(panel().querySelector('.title')).toHaveTextContent('ItemGoldOre');
    await result.rerender({ detail: worldDetail({ things: renamed.filter((t) => t.reference_id !== '12') }) });
    expect(panel()).toHaveTextContent('Select a thing on the left.');
  });
});

describe('ThingsView with many things', () => {
  it('draws only the rows in view, and the last row once scrolled to the end', async () => {
    const list = generatedThings(20_000);
    const { $, $$ } = view(list);
    const drawn = $$('tbody tr.row');
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThan(100);
    const area = $('.table-area')!;
    Object.defineProperty(area, 'clientHeight', { configurable: true, value: 480 });
    area.scrollTop = 20_000 * 24;
    await fireEvent.scroll(area);
    await tick();
    const refs = $$('tbody tr.row').map((tr) => tr.querySelector('td')!.textContent);
    // The last row by prefab: the highest id among the last prefab's things.
    const lastPrefab = [...new Set(list.map((t) => t.prefab))].sort((a, b) => a.localeCompare(b, 'en-US')).pop();
    const lastRef = list.filter((t) => t.prefab === lastPrefab).pop()!.reference_id;
    expect(refs[refs.length - 1]).toBe(lastRef);
    const spacers = $$('tbody tr.spacer-row td').map((td) => parseFloat(td.style.height));
    expect(spacers[0] + refs.length * 24 + (spacers[1] ?? 0)).toBe(20_000 * 24);
  });
});
