import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { recipeList } from '../../testing/recipeList';
import RecipesView from './RecipesView.svelte';

pinLocaleAndUtc();

const recipes = recipeList(
  { output: 'ItemKitWall', ingredients: [['Steel', 2], ['Iron', 1]], time: 5, energy: 500 },
  { output: 'ItemIronSheets', ingredients: [['Iron', 1]], time: 0, energy: null },
  {
    output: 'ItemSteelIngot',
    fabricator: 'Furnace',
    ingredients: [['Iron', 3], ['Coal', 1]],
    time: 59.5,
    energy: 2_500_000,
    conditions: ['Temp ≥ 900 K', 'Oxygen: Oxygen, Nitrogen 0.5'],
  },
  { output: 'ItemIronIngot', fabricator: 'Furnace', ingredients: [['Iron', 1]], time: 3600 },
);

function view() {
  const user = userEvent.setup();
  const result = render(RecipesView, { recipes });
  const rows = () =>
    [...result.container.querySelectorAll('tbody tr')].map((tr) => tr.querySelector('td .mono')!.textContent);
  const detail = () => result.container.querySelector('.detail') as HTMLElement;
  const selectedRow = () => result.container.querySelector('tbody tr.selected .mono')?.textContent ?? null;
  return { user, result, rows, detail, selectedRow };
}

describe('RecipesView', () => {
  it('says where the recipes were not found when the list is empty', () => {
    const { container } = render(RecipesView, { recipes: [] });
    expect(container.querySelector('.empty')).toHaveTextContent(
      "No recipes found. Couldn't locate the install's StreamingAssets/Data folder.",
    );
    expect(container.querySelector('.empty code')).toHaveTextContent('StreamingAssets/Data');
  });

  it('lists every recipe sorted by output, with counts per fabricator over the whole list', () => {
    const { rows, result } = view();
    expect(rows()).toEqual(['ItemIronIngot', 'ItemIronSheets', 'ItemKitWall', 'ItemSteelIngot']);
    const options = [...result.container.querySelectorAll('option')].map((o) => [o.value, o.textContent]);
    expect(options).toEqual([
      ['All', 'All fabricators'],
      ['Autolathe', 'Autolathe (2)'],
      ['Furnace', 'Furnace (2)'],
    ]);
    expect(screen.getByText('4 of 4')).toBeInTheDocument();
    const steel = result.container.querySelectorAll('tbody tr')[3];
    expect([...steel.querySelectorAll('td')].map((td) => td.textContent!.trim())).toEqual([
      'ItemSteelIngot',
      'Furnace',
      '3 Iron, 1 Coal',
      '60 s',
      '2.50 MJ',
    ]);
    const kit = result.container.querySelectorAll('tbody tr')[2];
    expect(within(kit as HTMLElement).getByTitle('Structure kit')).toHaveTextContent('▣');
  });

  it('filters as the user types and chooses, counting rows of the whole list', async () => {
    const { user, rows, result } = view();
    await user.type(screen.getByPlaceholderText('Search…'), 'SHEETS');
    expect(rows()).toEqual(['ItemIronSheets']);
    await user.clear(screen.getByPlaceholderText('Search…'));
    await user.selectOptions(result.container.querySelector('select')!, 'Furnace');
    expect(rows()).toEqual(['ItemIronIngot', 'ItemSteelIngot']);
    await user.click(screen.getByLabelText('Kits only'));
    expect(rows()).toEqual([]);
    expect(screen.getByText('0 of 4')).toBeInTheDocument();
    expect(result.container.querySelectorAll('thead th')).toHaveLength(5);
  });

  it('sorts by a clicked header, flipping on a second click, and marks the direction', async () => {
    const { user, rows } = view();
    await user.click(screen.getByText('Time'));
    expect(screen.getByText('Time ▲')).toBeInTheDocument();
    expect(rows()).toEqual(['ItemIronSheets', 'ItemKitWall', 'ItemSteelIngot', 'ItemIronIngot']);
    await user.click(screen.getByText('Time ▲'));
    expect(rows()).toEqual(['ItemIronIngot', 'ItemSteelIngot', 'ItemKitWall', 'ItemIronSheets']);
    expect(screen.getByText('Output')).toBeInTheDocument();
    await user.click(screen.getByText('Ingredients'));
    expect(screen.getByText('Time ▼')).toBeInTheDocument();
  });

  it('shows the selected recipe, and keeps it while a filter hides its row', async () => {
    const { user, detail, selectedRow } = view();
    expect(detail()).toHaveTextContent('Select a recipe on the left.');
    await user.click(screen.getByText('ItemSteelIngot'));
    expect(selectedRow()).toBe('ItemSteelIngot');
    const panel = within(detail());
    expect(panel.getByRole('heading', { level: 2 })).toHaveTextContent('ItemSteelIngot');
    expect(detail().querySelector('.made-in')).toHaveTextContent(/^Made in Furnace$/);
    expect([...detail().querySelectorAll('.ingredients li')].map((li) => li.textContent!.trim())).toEqual([
      '3 Iron Furnace',
      '1 Coal',
    ]);
    expect([...detail().querySelectorAll('dt, dd')].map((el) => el.textContent)).toEqual([
      'Time',
      '60 s',
      'Energy',
      '2.50 MJ',
    ]);
    expect([...detail().querySelectorAll('.conditions li')].map((li) => li.textContent)).toEqual([
      '🌡 Temp ≥ 900 K',
      '🌡 Oxygen: Oxygen, Nitrogen 0.5',
    ]);

    await user.type(screen.getByPlaceholderText('Search…'), 'sheets');
    expect(selectedRow()).toBeNull();
    expect(panel.getByRole('heading', { level: 2 })).toHaveTextContent('ItemSteelIngot');
    await user.clear(screen.getByPlaceholderText('Search…'));
    expect(selectedRow()).toBe('ItemSteelIngot');
  });

  it('links an ingredient to its producer, which a click selects', async () => {
    const { user, detail, selectedRow } = view();
    await user.click(screen.getByText('ItemKitWall'));
    expect(detail().querySelector('.made-in')).toHaveTextContent('▣ Structure kit · Made in Autolathe');
    const badges = [...detail().querySelectorAll('.ingredients li')].map((li) => li.querySelector('button'));
    expect(badges[0]).toHaveAttribute('title', 'Crafted in Furnace as ItemSteelIngot');
    expect(badges[1]).toHaveAttribute('title', 'Crafted in Furnace as ItemIronIngot');
    await user.click(badges[0]!);
    expect(selectedRow()).toBe('ItemSteelIngot');
    // Coal has no producer, so no badge.
    expect(detail().querySelectorAll('.ingredients button')).toHaveLength(1);
  });

  it('leaves out the Cost rows of null values and the section when both are null', async () => {
    const { user, detail } = view();
    await user.click(screen.getByText('ItemIronSheets'));
    expect(within(detail()).getByText('Cost')).toBeInTheDocument();
    expect([...detail().querySelectorAll('dt, dd')].map((el) => el.textContent)).toEqual(['Time', '—']);
    const bare = render(RecipesView, { recipes: recipeList({ output: 'ItemBare' }) });
    await user.click(within(bare.container).getByText('ItemBare'));
    const panel = bare.container.querySelector('.detail') as HTMLElement;
    expect(within(panel).queryByText('Cost')).toBeNull();
    expect(panel).toHaveTextContent('— no tracked ingredients —');
  });

  it('groups the digits of its counts', () => {
    const many = recipeList(...Array.from({ length: 1200 }, (_, i) => ({ output: `ItemPart${i}` })));
    const { container } = render(RecipesView, { recipes: many });
    expect(container.querySelector('.count')).toHaveTextContent('1,200 of 1,200');
    expect(container.querySelector('.fabricator option:nth-child(2)')).toHaveTextContent('Autolathe (1,200)');
  });
});
