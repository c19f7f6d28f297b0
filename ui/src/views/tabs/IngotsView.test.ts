import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { recipeList } from '../../testing/recipeList';
import IngotsView from './IngotsView.svelte';

pinLocaleAndUtc();

const recipes = recipeList(
  { output: 'ItemIronIngot', fabricator: 'Furnace', ingredients: [['Iron', 1]] },
  { output: 'ItemGoldIngot', fabricator: 'Advanced Furnace', ingredients: [['Gold', 1]] },
  {
    output: 'ItemSteelIngot',
    fabricator: 'Furnace',
    ingredients: [['ItemIronIngot', 3], ['ItemCoalOre', 1]],
    conditions: ['Temp ≥ 600 K'],
  },
  { output: 'ItemIronIngot', fabricator: 'Arc Furnace', ingredients: [['ItemIronOre', 2]] },
  {
    output: 'ItemInconelIngot',
    fabricator: 'Advanced Furnace',
    ingredients: [['Gold', 5]],
    conditions: ['Temp 500–1000 K', 'Pressure 100–500 kPa', 'Mix: Oxygen 2'],
  },
  { output: 'ItemCharcoal', fabricator: 'Furnace', ingredients: [['Biomass', 10]] },
  { output: 'ItemKitWall', ingredients: [['Steel', 1]] },
);

function view(list = recipes) {
  const user = userEvent.setup();
  const result = render(IngotsView, { recipes: list });
  const texts = (selector: string) => [...result.container.querySelectorAll(selector)].map((el) => el.textContent!.trim());
  const qty = result.container.querySelector('.qty') as HTMLInputElement;
  const body = () => result.container.querySelector('.body') as HTMLElement;
  return { user, result, texts, qty, body };
}

describe('IngotsView', () => {
  it('gives its message for no recipes and for no ingot recipes', () => {
    expect(render(IngotsView, { recipes: [] }).container.querySelector('.empty')).toHaveTextContent(
      "No recipes loaded — couldn't locate the install's StreamingAssets/Data folder.",
    );
    expect(render(IngotsView, { recipes: recipeList({ output: 'ItemKitWall' }) }).container.querySelector('.empty')).toHaveTextContent(
      'No ingot recipes found in the game data.',
    );
  });

  it('offers one chip per ingot in its groups, a basic Advanced Furnace ingot in two', () => {
    const { texts, body } = view();
    expect(texts('.picker > *')).toEqual([
      'Basics',
      'Charcoal (coal)',
      'Gold',
      'Alloys',
      'Iron',
      'Steel',
      'Super Alloys',
      'Gold',
      'Inconel',
    ]);
    expect(body()).toHaveTextContent('Select an ingot above to see material requirements.');
  });

  it('shows a fixed alloy with the table’s ingredients, the chosen conditions and a component card', async () => {
    const { user, qty, texts, result } = view();
    await user.clear(qty);
    await user.type(qty, '3');
    await user.click(screen.getByRole('button', { name: 'Inconel' }));
    expect(screen.getByRole('button', { name: 'Inconel' })).toHaveClass('selected');
    const top = result.container.querySelector('.card:not(.nested)') as HTMLElement;
    expect(top.querySelector('.card-title')).toHaveTextContent('Inconel × 3');
    expect(top.querySelector('.tag')).toHaveTextContent('Advanced Furnace');
    expect([...top.querySelectorAll('.conditions > *')].map((el) => el.textContent)).toEqual([
      'Temperature',
      '500–1000 K (226.9–726.9 °C)',
      'Pressure',
      '100–500 kPa',
      'Other',
      'Mix: Oxygen 2',
    ]);
    expect([...top.querySelectorAll('.lines li')].map((li) => li.textContent!.replace(/\s+/g, ' ').trim())).toEqual([
      '6 Gold ore / raw',
      '3 Nickel ore / raw',
      '3 Steel alloy',
    ]);
    expect(result.container.querySelector('.components p')).toHaveTextContent(
      'These intermediates are crafted separately — ingredients below are scaled for 3 Inconel.',
    );
    expect(texts('.card.nested .card-title')).toEqual(['Steel × 3']);
    expect(texts('.card.nested .conditions dd')).toEqual(['≥ 600 K (≥ 326.9 °C)']);
    // Steel's iron is crafted (by the Arc Furnace recipe); its raw input still counts.
    expect(texts('.raw tbody td')).toEqual(['Gold', '6', 'CoalOre', '3', 'IronOre', '18', 'Nickel', '3']);
  });

  it('scales by a fraction, and shows nothing for a quantity below 1 or an empty field', async () => {
    const { user, qty, texts, body } = view();
    await user.click(screen.getByRole('button', { name: 'Charcoal (coal)' }));
    expect(texts('.card .card-title')).toEqual(['Charcoal × 1']);
    expect(texts('.card .conditions > *')).toEqual(['Conditions', '—']);
    await user.clear(qty);
    await user.type(qty, '2.5');
    expect(texts('.card .card-title')).toEqual(['Charcoal × 2.5']);
    expect(texts('.raw tbody td')).toEqual(['Biomass', '25']);
    await user.clear(qty);
    expect(body()).toBeEmptyDOMElement();
    await user.type(qty, '0');
    expect(body()).toBeEmptyDOMElement();
    expect(screen.getAllByRole('button', { name: 'Charcoal (coal)' })[0]).toHaveClass('selected');
  });
});
