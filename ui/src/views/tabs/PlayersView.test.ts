import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { EditQueue } from '../../state/editQueue.svelte';
import { FakeInvoke } from '../../testing/fakeInvoke';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { human, thing, worldDetail } from '../../testing/worldDetail';
import type { HumanDetail, ThingDetail } from '../../types/answers';
import PlayersView from './PlayersView.svelte';

pinLocaleAndUtc();

const ada = human('2001', {
  custom_name: 'Ada',
  owner_steam_id: '76561198000000001',
  state: 'Dead',
  health_current: 187.5,
  oxygenation: 0.98,
  nutrition: 82.25,
  hydration: null,
  currency: 12500,
  days_lived: 42,
  damage: { brute: 0, burn: 2.5, oxygen: 0, hydration: 0, starvation: 0, toxic: null, radiation: 0.125, stun: 0, decay: 0 },
});

const carried = [
  thing('31', { prefab: 'ItemWrench', parent_reference_id: '2001', parent_slot_id: '12' }),
  thing('32', { prefab: 'ItemFlashlight', parent_reference_id: '2001', parent_slot_id: '', custom_name: 'Torch', quantity: '0' }),
  thing('33', { prefab: 'ItemCable', parent_reference_id: '2001', parent_slot_id: '4', quantity: '30' }),
  thing('34', { prefab: 'ItemBattery', parent_reference_id: '2001', parent_slot_id: '4' }),
  thing('35', { prefab: 'ItemInside', parent_reference_id: '33' }),
];

function view(humans: HumanDetail[] = [ada], list: ThingDetail[] = carried) {
  const user = userEvent.setup();
  const queue = new EditQueue(new FakeInvoke().invoke);
  const result = render(PlayersView, { detail: worldDetail({ humans, things: list }), queue });
  const cards = () => [...result.container.querySelectorAll('.card')] as HTMLElement[];
  const vital = (field: string, card = cards()[0]) => {
    const row = card.querySelector(`[data-vital="${field}"]`)!;
    return {
      input: row.querySelector('input') as HTMLInputElement,
      fill: row.querySelector('.fill') as HTMLElement,
    };
  };
  const text = (element: Element) => element.textContent!.replace(/\s+/g, ' ').trim();
  return { user, queue, result, cards, vital, text };
}

describe('PlayersView', () => {
  it('says when the save has no human', () => {
    const { result } = view([], []);
    expect(result.container.querySelector('.empty')).toHaveTextContent('No HumanSaveData entries in this save.');
    expect(result.container.querySelector('.empty code')).toHaveTextContent('HumanSaveData');
  });

  it('shows a card with the loaded identity, facts and vitals', () => {
    const { cards, vital, text } = view();
    const card = cards()[0];
    expect((card.querySelector('.head input') as HTMLInputElement).value).toBe('Ada');
    expect(text(card.querySelector('.ident')!)).toBe('#2001 · Character · Dead');
    expect(text(card.querySelector('.facts')!)).toBe('Currency 12,500 Days lived 42 Owner SteamID 76561198000000001');
    expect(card.querySelector('.heal')).toHaveAttribute('title', 'Queue 0 damage + full vitals + Alive state');
    const shown = ['HealthCurrent', 'Oxygenation', 'Nutrition', 'Hydration', 'Mood', 'Hygiene', 'FoodQuality'].map(
      (field) => vital(field).input.value,
    );
    expect(shown).toEqual(['187.5', '0.98', '82.25', '', '1', '1', '0.5']);
    expect([...card.querySelectorAll('.vital .label')].map((label) => label.textContent)).toEqual([
      'Damage (total)',
      'Oxygenation',
      'Nutrition',
      'Hydration',
      'Mood',
      'Hygiene',
      'Food quality',
    ]);
    expect([...card.querySelectorAll('.unit')].map((unit) => unit.textContent)).toEqual([
      '/ 100',
      '/ 1',
      '/ 100',
      '/ 100',
      '/ 1',
      '/ 1',
      '/ 1',
    ]);
    expect(vital('Nutrition').input).toHaveAttribute('max', '100');
  });

  it('draws the damage bar inverted and a missing vital as 0', () => {
    const { vital, cards } = view([
      human('1', { health_current: 0, hydration: null, oxygenation: 0.5 }),
      human('2', { health_current: 100 }),
      human('3', { health_current: null }),
    ]);
    const bar = (field: string, card: Element) => {
      const fill = vital(field, card as HTMLElement).fill;
      const colour = ['good', 'warn', 'bad'].find((name) => fill.classList.contains(name));
      return `${parseFloat(fill.style.width)} ${colour}`;
    };
    expect(bar('HealthCurrent', cards()[0])).toBe('100 good');
    expect(bar('Hydration', cards()[0])).toBe('0 bad');
    expect(bar('Oxygenation', cards()[0])).toBe('50 warn');
    expect(bar('HealthCurrent', cards()[1])).toBe('0 bad');
    expect(bar('HealthCurrent', cards()[2])).toBe('100 good');
    expect(vital('HealthCurrent', cards()[2] as HTMLElement).input.value).toBe('');
  });

  it('queues a typed vital with six significant digits and rewrites the field with it', async () => {
    const { user, queue, vital } = view();
    await user.clear(vital('Oxygenation').input);
    await user.type(vital('Oxygenation').input, '0.1234567');
    await user.clear(vital('Nutrition').input);
    await user.type(vital('Nutrition').input, '42');
    expect(queue.edits).toEqual([
      { kind: 'SetThingText', reference_id: '2001', child: 'Oxygenation', value: '0.123457' },
      { kind: 'SetThingText', reference_id: '2001', child: 'Nutrition', value: '42' },
    ]);
    expect(vital('Oxygenation').input.value).toBe('0.123457');
    expect(vital('Oxygenation').input).toHaveClass('dirty');
    expect(vital('Mood').input).not.toHaveClass('dirty');
    expect(parseFloat(vital('Nutrition').fill.style.width)).toBe(42);
    expect(queue.pendingCountForTab('players')).toBe(2);
  });

  it('queues values beyond the field limits as typed', async () => {
    const { queue, vital } = view();
    await fireEvent.input(vital('Nutrition').input, { target: { value: '150' } });
    await fireEvent.input(vital('Mood').input, { target: { value: '-2' } });
    expect(queue.edits.map((edit) => edit.kind === 'SetThingText' && edit.value)).toEqual(['150', '-2']);
    expect(parseFloat(vital('Nutrition').fill.style.width)).toBe(100);
  });

  it('queues nothing while a vital field holds no number', async () => {
    const { queue, vital } = view();
    await fireEvent.input(vital('Nutrition').input, { target: { value: '' } });
    expect(queue.edits).toEqual([]);
    expect(parseFloat(vital('Nutrition').fill.style.width)).toBe(82.3);
  });

  it('"Heal & refill" queues eight edits once and leaves the header on the loaded state', async () => {
    const { user, queue, vital, cards, text } = view();
    await user.click(screen.getByRole('button', { name: 'Heal & refill' }));
    expect(queue.pendingCountForTab('players')).toBe(8);
    const before = queue.edits;
    await user.click(screen.getByRole('button', { name: 'Heal & refill' }));
    expect(queue.edits).toEqual(before);
    expect(vital('HealthCurrent').input.value).toBe('0');
    expect(vital('Hydration').input.value).toBe('100');
    expect(parseFloat(vital('HealthCurrent').fill.style.width)).toBe(100);
    expect(text(cards()[0].querySelector('.ident')!)).toBe('#2001 · Character · Dead');
  });

  it('queues the name as typed, also empty, counted on the things tab', async () => {
    const { user, queue, cards } = view();
    const name = cards()[0].querySelector('.head input') as HTMLInputElement;
    await user.clear(name);
    expect(queue.edits).toEqual([{ kind: 'SetThingText', reference_id: '2001', child: 'CustomName', value: '' }]);
    await user.type(name, 'Bo');
    expect(queue.edits).toEqual([{ kind: 'SetThingText', reference_id: '2001', child: 'CustomName', value: 'Bo' }]);
    expect(name).toHaveClass('dirty');
    expect(queue.pendingCountForTab('things')).toBe(1);
  });

  it('shows a human without an id with its values but no field and no "Heal & refill"', () => {
    const { cards, text, queue } = view([human('', { custom_name: 'Nameless', oxygenation: 0.9845 }), ada]);
    const [card, other] = cards();
    expect(card).toHaveTextContent('this player has no id in the save, so it cannot be edited');
    expect(card.querySelector('.name')).toHaveTextContent('Nameless');
    expect(card.querySelectorAll('input')).toHaveLength(0);
    expect(card.querySelector('.heal')).toBeNull();
    expect(text(card.querySelector('[data-vital="Oxygenation"]')!)).toBe('Oxygenation 0.9845 / 1');
    expect(other.querySelector('.heal')).not.toBeNull();
    expect(other.querySelectorAll('input')).toHaveLength(8);
    expect(queue.edits).toEqual([]);
  });

  it('sizes the vital fields of a card to its longest value, at least 70 px', () => {
    const long = human('7', { oxygenation: 0.98453217, nutrition: 100 });
    const { cards } = view([ada, long]);
    const width = (card: HTMLElement) => card.querySelector<HTMLElement>('.vitals')!.style.getPropertyValue('--vital-field');
    // The longest of Ada's values is 187.5; of the other's, 0.98453217.
    expect(cards().map(width)).toEqual(['max(70px, calc(5ch + 36px))', 'max(70px, calc(10ch + 36px))']);
  });

  it('lists the damage state with two decimals, warn above 0', async () => {
    const { user, cards, text } = view();
    const damage = cards()[0].querySelector('details')!;
    expect(damage.open).toBe(false);
    await user.click(damage.querySelector('summary')!);
    const pairs = [...damage.querySelectorAll('dt')].map((dt) => `${dt.textContent} ${dt.nextElementSibling!.textContent}`);
    expect(pairs).toEqual([
      'Brute 0.00',
      'Burn 2.50',
      'Oxygen 0.00',
      'Hydration 0.00',
      'Starvation 0.00',
      'Toxic —',
      'Radiation 0.13',
      'Stun 0.00',
      'Decay 0.00',
    ]);
    expect([...damage.querySelectorAll('dd.hurt')].map((dd) => dd.textContent)).toEqual(['2.50', '0.13']);
  });

  it('lists the direct children in slot order with slot names, quantities and ids', () => {
    const { cards, text } = view();
    const card = cards()[0];
    expect(text(card.querySelector('h3')!)).toBe('Equipped & Inventory (4 items)');
    expect([...card.querySelectorAll('.items li')].map(text)).toEqual([
      'Hand (left) Torch · ItemFlashlight #32',
      'Back ItemCable ×30 #33',
      'Back ItemBattery #34',
      'Slot 12 ItemWrench #31',
    ]);
  });

  it('counts one item in the singular and none in the plural', () => {
    const { cards, text } = view([human('1'), human('2')], [thing('9', { parent_reference_id: '1' })]);
    expect(text(cards()[0].querySelector('h3')!)).toBe('Equipped & Inventory (1 item)');
    expect(text(cards()[1].querySelector('h3')!)).toBe('Equipped & Inventory (0 items)');
    expect(cards()[1]).toHaveTextContent('— nothing equipped —');
    expect(cards()[1].querySelector('.facts')).not.toHaveTextContent('Owner SteamID');
  });
});
