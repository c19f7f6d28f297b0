import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../testing/pinned';
import { recipeList, type RecipeRow } from '../testing/recipeList';
import { alloyCardBudget, buildAlloyCard, ingotResult, sumRawMaterials, type AlloyCard } from './alloyCard';
import { ingotRecipes } from './ingots';
import { recipeByName } from './recipes';

pinLocaleAndUtc();

function setup(...rows: RecipeRow[]) {
  const recipes = recipeList(...rows);
  const byName = recipeByName(recipes);
  const chosen = ingotRecipes(recipes, byName);
  const result = (output: string, qty: number) =>
    ingotResult(chosen.find((recipe) => recipe.output === output) ?? null, qty, byName);
  return { recipes, byName, result };
}

const lines = (card: AlloyCard) => card.ingredients.map((line) => [line.displayName, line.qty, line.isCrafted]);

const game: RecipeRow[] = [
  { output: 'ItemIronIngot', ingredients: [['Iron', 1]], fabricator: 'Furnace' },
  { output: 'ItemSteelIngot', ingredients: [['ItemIronIngot', 3], ['Coal', 1]], fabricator: 'Furnace', conditions: ['Temp ≥ 900 K'] },
  { output: 'ItemGoldIngot', ingredients: [['Gold', 1]], fabricator: 'Furnace' },
  {
    output: 'ItemInconelIngot',
    ingredients: [['Gold', 1], ['Nickel', 1]],
    fabricator: 'Advanced Furnace',
    conditions: ['Temp 500–1000 K', 'Pressure 100–500 kPa', 'Mix: Oxygen 2'],
  },
];

describe('ingotResult', () => {
  it('lists a fixed alloy’s table ingredients scaled, with the chosen recipe’s conditions and fabricator', () => {
    const result = setup(...game).result('ItemInconelIngot', 3)!;
    expect([result.card.displayName, result.card.qty, result.card.fabricator]).toEqual(['Inconel', 3, 'Advanced Furnace']);
    expect(lines(result.card)).toEqual([
      ['Gold', 6, false],
      ['Nickel', 3, false],
      ['Steel', 3, true],
    ]);
    expect(result.card.conditions).toEqual({
      other: ['Mix: Oxygen 2'],
      tempK: { min: 500, max: 1000 },
      tempC: { min: 226.9, max: 726.9 },
      pressureKpa: { min: 100, max: 500 },
    });
  });

  it('nests a card per crafted ingredient; deeper crafted ingredients count through their raw inputs', () => {
    const result = setup(
      ...game,
      { output: 'ItemIron', ingredients: [['IronOre', 2]] },
      { output: 'ItemIronIngot', ingredients: [['ItemIron', 1]], fabricator: 'Arc Furnace' },
    ).result('ItemInconelIngot', 3)!;
    // Steel by recipeByName: the recipe data's own ingredients, not a scored choice.
    const [steel] = result.card.nested;
    expect([steel.name, steel.qty]).toEqual(['ItemSteelIngot', 3]);
    expect(lines(steel)).toEqual([
      ['Iron', 9, true],
      ['Coal', 3, false],
    ]);
    expect(steel.nested.map((card) => card.name)).toEqual(['ItemIronIngot']);
    expect(result.raw).toEqual([
      ['Coal', 3],
      ['Gold', 6],
      ['IronOre', 18],
      ['Nickel', 3],
    ]);
  });

  it('scales by a fraction without rounding; below 1 or no number gives nothing', () => {
    const { result } = setup(...game);
    expect(lines(result('ItemInconelIngot', 2.5)!.card)[0]).toEqual(['Gold', 5, false]);
    expect(result('ItemInconelIngot', 250000)!.card.qty).toBe(250000);
    for (const qty of [0, 0.5, -1, Number.NaN, Number.POSITIVE_INFINITY]) {
      expect(result('ItemInconelIngot', qty), String(qty)).toBeNull();
    }
    expect(result('ItemNothingIngot', 1)).toBeNull();
  });

  it('sorts raw materials by their full name', () => {
    const { result } = setup({
      output: 'ItemBrassIngot',
      ingredients: [['Zinc', 1], ['ItemCopperOre', 2], ['copper', 1], ['Ash', 1]],
    });
    expect(result('ItemBrassIngot', 1)!.raw.map(([name]) => name)).toEqual(['Ash', 'copper', 'ItemCopperOre', 'Zinc']);
  });
});

describe('cycles and shared sub-trees', () => {
  it('ends a recipe that leads back to itself, counting the repeated ingredient as a leaf', () => {
    const { recipes, byName } = setup(
      { output: 'ItemAIngot', ingredients: [['B', 2], ['Ore', 1]] },
      { output: 'B', ingredients: [['A', 3]] },
    );
    const card = buildAlloyCard(recipes[0], 1, byName);
    const [b] = card.nested;
    expect(b.name).toBe('B');
    expect(b.ingredients).toEqual([{ name: 'A', displayName: 'A', qty: 6, isCrafted: true, isCut: true }]);
    expect(b.nested).toEqual([]);
    expect([...sumRawMaterials(card)]).toEqual([
      ['Ore', 1],
      ['A', 6],
    ]);
  });

  it('expands a name again on another branch', () => {
    const { recipes, byName } = setup(
      { output: 'Top', ingredients: [['Left', 1], ['Right', 1]] },
      { output: 'Left', ingredients: [['Shared', 1]] },
      { output: 'Right', ingredients: [['Shared', 2]] },
      { output: 'Shared', ingredients: [['Ore', 5]] },
    );
    expect([...sumRawMaterials(buildAlloyCard(recipes[0], 1, byName))]).toEqual([['Ore', 15]]);
  });

  it('bounds sub-trees shared at every level by the card budget, still counting every unit', () => {
    // Level n needs level n+1 twice: 2^40 cards without a bound.
    const rows: RecipeRow[] = [];
    for (let level = 0; level < 40; level += 1) {
      rows.push({ output: `L${level}`, ingredients: [[`L${level + 1}`, 1], [`L${level + 1}`, 1]] });
    }
    const { recipes, byName } = setup(...rows);
    const card = buildAlloyCard(recipes[0], 1, byName);
    let cards = 0;
    const count = (c: AlloyCard) => {
      cards += 1;
      c.nested.forEach(count);
    };
    count(card);
    expect(cards).toBe(alloyCardBudget);
    // A cut line counts its own units; in units of the last level nothing is lost.
    const leafUnits = [...sumRawMaterials(card)].reduce((n, [name, qty]) => n + qty * 2 ** (40 - Number(name.slice(1))), 0);
    expect(leafUnits).toBe(2 ** 40);
  });
});
