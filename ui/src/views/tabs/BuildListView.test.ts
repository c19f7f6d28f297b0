import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { BuildList } from '../../state/buildList.svelte';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { recipeList } from '../../testing/recipeList';
import BuildListView from './BuildListView.svelte';

pinLocaleAndUtc();

const recipes = recipeList(
  { output: 'ItemKitSolarPanel', ingredients: [['ItemSteelSheets', 2], ['Copper', 1]], time: 30, energy: 1000 },
  { output: 'ItemSteelSheets', ingredients: [['Steel', 3]], time: 10, energy: 500 },
  { output: 'ItemSteelIngot', fabricator: 'Furnace', ingredients: [['Iron', 3], ['Coal', 1]] },
  { output: 'ItemKitSolarTracker', ingredients: [['ItemSteelSheets', 1]] },
  { output: 'ItemIronIngot', fabricator: 'Furnace', ingredients: [['Iron', 1]] },
);

function view(list = new BuildList()) {
  const user = userEvent.setup();
  const result = render(BuildListView, { recipes, list });
  const box = screen.getByPlaceholderText('Add item (e.g. ItemKitSolarPanel)');
  const addQty = result.container.querySelector('.add-bar .qty') as HTMLInputElement;
  const add = screen.getByRole('button', { name: 'Add' });
  const $ = (selector: string) => result.container.querySelector(selector) as HTMLElement | null;
  const texts = (selector: string) => [...result.container.querySelectorAll(selector)].map((el) => el.textContent!.trim());
  const cells = (table: string) =>
    [...result.container.querySelectorAll(`${table} tbody tr`)].map((tr) =>
      [...tr.querySelectorAll('td')].map((td) => td.textContent!.trim()),
    );
  const stats = () => texts('.totals .stat .mono');
  return { user, result, box, addQty, add, $, texts, cells, stats, list };
}

describe('BuildListView', () => {
  it('says where the recipes were not found when the list is empty', () => {
    const { container } = render(BuildListView, { recipes: [] });
    expect(container.querySelector('.empty')).toHaveTextContent(
      "No recipes loaded — couldn't locate the install's StreamingAssets/Data folder.",
    );
  });

  it('starts empty, with zero totals and a hint', () => {
    const { $, stats, add } = view();
    expect($('.nothing')).toHaveTextContent(
      'Nothing in your build list yet. Type an item name above (e.g. "ItemKitSolarPanel"), pick a quantity, hit Add.',
    );
    expect(stats()).toEqual(['0', '0', '0', '—', '—']);
    expect(add).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Clear all' })).toBeNull();
  });

  it('suggests as the user types and adds with Enter, then empties the box and resets the quantity', async () => {
    const { user, box, addQty, add, texts, $, cells } = view();
    await user.type(box, 'solar');
    expect(texts('.suggestions .chip .mono')).toEqual(['ItemKitSolarPanel', 'ItemKitSolarTracker']);
    expect(add).toBeEnabled();
    await user.clear(addQty);
    await user.type(addQty, '2');
    await user.type(box, '{Enter}');
    expect(box).toHaveValue('');
    expect(addQty).toHaveValue(1);
    expect($('.suggestions')).toBeNull();
    expect(texts('.targets .target-name')).toEqual(['ItemKitSolarPanel']);
    expect(cells('.intermediates')).toEqual([
      ['▣ ItemKitSolarPanel', '2', '2×', 'Autolathe', '2 ItemSteelSheets, 1 Copper', '1.0 min', '2.0 kJ'],
      ['ItemSteelSheets', '4', '4×', 'Autolathe', '3 Steel', '40 s', '2.0 kJ'],
      ['Steel', '12', '12×', 'Furnace', '3 Iron, 1 Coal', '—', '—'],
    ]);
    expect(cells('.raw')).toEqual([
      ['Coal', '12'],
      ['Copper', '2'],
      ['Iron', '36'],
    ]);
  });

  it('builds two kits into their raw totals, summing shared needs', async () => {
    const { user, box, cells, stats } = view();
    await user.type(box, 'ItemKitSolarPanel{Enter}');
    await user.type(box, 'tracker');
    await user.click(screen.getByText('ItemKitSolarTracker'));
    expect(cells('.raw')).toEqual([
      ['Coal', '9'],
      ['Copper', '1'],
      ['Iron', '27'],
    ]);
    expect(stats()).toEqual(['2', '4', '3', '1.0 min', '2.5 kJ']);
  });

  it('adds to an existing target, edits and removes targets, and clears all', async () => {
    const { user, box, addQty, texts, result, cells } = view();
    await user.type(box, 'ItemKitSolarPanel{Enter}');
    await user.type(box, 'ItemKitSolarTracker{Enter}');
    await user.clear(addQty);
    await user.type(addQty, '3');
    await user.type(box, 'ItemKitSolarPanel{Enter}');
    expect(texts('.targets .target-name')).toEqual(['ItemKitSolarPanel', 'ItemKitSolarTracker']);
    const quantities = () =>
      [...result.container.querySelectorAll('.targets .qty')].map((input) => (input as HTMLInputElement).value);
    expect(quantities()).toEqual(['4', '1']);

    // The panel's quantity as the expansion reads it: the first intermediate's.
    const panelQty = () => cells('.intermediates')[0][1];
    const first = result.container.querySelector('.targets .qty') as HTMLInputElement;
    // An emptied field counts as 1 and stays empty, so the next digits start afresh.
    await user.clear(first);
    expect(quantities()).toEqual(['', '1']);
    expect(panelQty()).toBe('1');
    await user.type(first, '5');
    expect(quantities()).toEqual(['5', '1']);
    expect(panelQty()).toBe('5');
    await user.clear(first);
    await user.type(first, '20000');
    expect(quantities()).toEqual(['20000', '1']);
    // What the quantity does not take as typed gives way to what it took.
    for (const [typed, qty] of [['2.7', '2'], ['0', '1']]) {
      await user.clear(first);
      await user.type(first, typed);
      expect(quantities()).toEqual([qty, '1']);
      expect(panelQty()).toBe(qty);
    }

    const tracker = result.container.querySelectorAll('.targets li')[1] as HTMLElement;
    await user.click(within(tracker).getByTitle('Remove'));
    expect(texts('.targets .target-name')).toEqual(['ItemKitSolarPanel']);
    await user.click(screen.getByRole('button', { name: 'Clear all' }));
    expect(result.container.querySelector('.targets')).toBeNull();
  });

  it('keeps Clear all away from Add, and undoes it until the list is built anew', async () => {
    const { user, box, texts, result, $ } = view();
    // Short texts: each adds its first match.
    await user.type(box, 'panel{Enter}');
    await user.type(box, 'tracker{Enter}');
    // The button stands with the list it empties, not in the add bar where Add is clicked.
    expect($('.add-bar')!.querySelector('.clear')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Clear all' }));
    expect($('.targets')).toBeNull();
    expect($('.undo-line')).toHaveTextContent('Cleared 2 targets. Undo');
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    expect(texts('.targets .target-name')).toEqual(['ItemKitSolarPanel', 'ItemKitSolarTracker']);
    expect($('.undo-line')).toBeNull();

    // An Add after a Clear all starts a new list: the old one is gone for good.
    await user.click(screen.getByRole('button', { name: 'Clear all' }));
    await user.type(box, 'tracker{Enter}');
    expect(texts('.targets .target-name')).toEqual(['ItemKitSolarTracker']);
    await user.click(screen.getByRole('button', { name: 'Clear all' }));
    expect($('.undo-line')).toHaveTextContent('Cleared 1 target. Undo');
    result.unmount();
  });

  it('keeps the list in its state when the view goes away and comes back', async () => {
    const first = view();
    await first.user.type(first.box, 'panel{Enter}');
    const qty = first.result.container.querySelector('.targets .qty') as HTMLInputElement;
    await first.user.clear(qty);
    await first.user.type(qty, '3');
    first.result.unmount();

    const again = view(first.list);
    expect(again.texts('.targets .target-name')).toEqual(['ItemKitSolarPanel']);
    expect((again.result.container.querySelector('.targets .qty') as HTMLInputElement).value).toBe('3');
    // Ids go on from the list's own counter: a new target is not taken for an old one.
    await again.user.type(again.box, 'tracker{Enter}');
    expect(again.list.targets.map((target) => target.id)).toEqual([1, 2]);
  });

  it('names a target that no recipe resolves, shows its fabricator and lists it as raw', async () => {
    const { user, box, $, cells, texts } = view();
    await user.type(box, 'ItemIronIngot{Enter}');
    expect($('.unresolved')).toHaveTextContent(
      'No recipe found for: ItemIronIngot If it\'s a structure, try the kit form (e.g. "StructureWall" → "ItemKitWall").',
    );
    expect(texts('.targets li .small')).toEqual(['Furnace']);
    expect(cells('.raw')).toEqual([['ItemIronIngot', '1']]);
    expect($('.intermediates')).toBeNull();
  });

  it('keeps Add disabled and Enter without effect for text that matches nothing', async () => {
    const { user, box, add, $ } = view();
    await user.type(box, '   ');
    expect(add).toBeDisabled();
    await user.type(box, 'zzz{Enter}');
    expect(add).toBeDisabled();
    expect($('.targets')).toBeNull();
    expect(box).toHaveValue('   zzz');
  });

  // A thousand raw rows are slow to draw in the test DOM.
  it('groups the digits of its footer counts', { timeout: 20_000 }, async () => {
    const ores = Array.from({ length: 1000 }, (_, i): [string, number] => [`Ore${i}`, 1]);
    const user = userEvent.setup();
    const { container } = render(BuildListView, { recipes: recipeList({ output: 'K', ingredients: ores }), list: new BuildList() });
    await user.type(screen.getByPlaceholderText('Add item (e.g. ItemKitSolarPanel)'), 'K{Enter}');
    const stats = [...container.querySelectorAll('.totals .stat .mono')].map((el) => el.textContent);
    expect(stats.slice(0, 3)).toEqual(['1', '1', '1,000']);
  });
});
