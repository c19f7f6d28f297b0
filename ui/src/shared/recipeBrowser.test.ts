import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../testing/pinned';
import { recipeList } from '../testing/recipeList';
import type { Recipe } from '../types/answers';
import {
  allFabricators,
  fabricatorCounts,
  filterRecipes,
  findProducer,
  nextSort,
  sortRecipes,
  type RecipeFilter,
} from './recipeBrowser';

pinLocaleAndUtc();

const recipes = recipeList(
  { output: 'ItemKitWall', ingredients: [['Steel', 1]], time: 5, energy: 500 }, // 0
  { output: 'ItemIronSheets', ingredients: [['Iron', 1]], time: 0, energy: null }, // 1
  { output: 'ItemSteelIngot', fabricator: 'Furnace', ingredients: [['Iron', 3], ['Coal', 1]], time: 10 }, // 2
  { output: 'ItemKitFurnace', fabricator: 'Electronics Printer', ingredients: [['IRON', 2]], time: null }, // 3
  { output: 'itemapple', fabricator: 'Microwave / Cooker', energy: 20 }, // 4
  { output: 'ItemIronIngot', fabricator: 'Furnace', ingredients: [['Iron', 1]], conditions: ['Iron hot'], time: 5 }, // 5
);
const ids = (rows: readonly Recipe[]) => rows.map((recipe) => recipe.id);

describe('fabricatorCounts', () => {
  it('counts each fabricator over the whole list, in order of first appearance', () => {
    expect(fabricatorCounts(recipes)).toEqual([
      { name: 'Autolathe', count: 2 },
      { name: 'Furnace', count: 2 },
      { name: 'Electronics Printer', count: 1 },
      { name: 'Microwave / Cooker', count: 1 },
    ]);
    expect(fabricatorCounts([])).toEqual([]);
  });
});

describe('filterRecipes', () => {
  const none: RecipeFilter = { fabricator: allFabricators, kitsOnly: false, search: '' };
  const cases: { name: string; filter: Partial<RecipeFilter>; ids: number[] }[] = [
    { name: 'no filter keeps every recipe in list order', filter: {}, ids: [0, 1, 2, 3, 4, 5] },
    { name: 'blanks only filter nothing', filter: { search: '   ' }, ids: [0, 1, 2, 3, 4, 5] },
    {
      name: 'a term matches output, fabricator or an ingredient, in any letter case',
      filter: { search: ' iron ' },
      ids: [1, 2, 3, 5],
    },
    { name: 'the fabricator field is searched', filter: { search: 'PRINTER' }, ids: [3] },
    { name: 'conditions, time and energy are not searched', filter: { search: 'hot' }, ids: [] },
    { name: 'the fabricator is compared exactly', filter: { fabricator: 'Furnace' }, ids: [2, 5] },
    { name: 'a fabricator in another case matches none', filter: { fabricator: 'furnace' }, ids: [] },
    { name: 'kits only', filter: { kitsOnly: true }, ids: [0, 3] },
    { name: 'a row must pass every filter', filter: { fabricator: 'Autolathe', kitsOnly: true, search: 'steel' }, ids: [0] },
    { name: 'nothing passes', filter: { fabricator: 'Furnace', kitsOnly: true }, ids: [] },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(ids(filterRecipes(recipes, { ...none, ...row.filter }))).toEqual(row.ids);
    });
  }
});

describe('sortRecipes', () => {
  const cases = [
    { name: 'output ascending, by collation not code units', key: 'output', descending: false, ids: [4, 5, 1, 3, 0, 2] },
    { name: 'output descending', key: 'output', descending: true, ids: [2, 0, 3, 1, 5, 4] },
    { name: 'fabricator ascending keeps list order within one', key: 'fabricator', descending: false, ids: [0, 1, 3, 2, 5, 4] },
    { name: 'fabricator descending keeps list order within one', key: 'fabricator', descending: true, ids: [4, 2, 5, 3, 0, 1] },
    { name: 'time: null counts as 0, ties in list order', key: 'time', descending: false, ids: [1, 3, 4, 0, 5, 2] },
    { name: 'time descending: ties still in list order', key: 'time', descending: true, ids: [2, 0, 5, 1, 3, 4] },
    { name: 'energy ascending', key: 'energy', descending: false, ids: [1, 2, 3, 5, 4, 0] },
  ] as const;
  for (const row of cases) {
    it(row.name, () => {
      expect(ids(sortRecipes(recipes, { key: row.key, descending: row.descending }))).toEqual(row.ids);
    });
  }

  it('leaves its input unchanged', () => {
    const rows = recipes.slice();
    sortRecipes(rows, { key: 'output', descending: true });
    expect(ids(rows)).toEqual([0, 1, 2, 3, 4, 5]);
  });

  it('nextSort flips the active column and starts another ascending', () => {
    expect(nextSort({ key: 'output', descending: false }, 'output')).toEqual({ key: 'output', descending: true });
    expect(nextSort({ key: 'output', descending: true }, 'output')).toEqual({ key: 'output', descending: false });
    expect(nextSort({ key: 'output', descending: true }, 'time')).toEqual({ key: 'time', descending: false });
  });
});

describe('findProducer', () => {
  const list = recipeList(
    { output: 'ItemIron' }, // 0
    { output: 'ItemIronIngot', ingredients: [['Iron', 1]] }, // 1
    { output: 'Iron' }, // 2
    { output: 'Iron' }, // 3
    { output: 'ItemGoldIngot', ingredients: [['Gold', 1]] }, // 4
    { output: 'ItemGold' }, // 5
    { output: 'ItemCopper' }, // 6
  );
  const cases: [string, number | null][] = [
    ['Iron', 2],
    ['Gold', 4],
    ['Copper', 6],
    ['ItemIronIngot', 1],
    ['copper', null],
    ['Silver', null],
  ];
  for (const [name, id] of cases) {
    it(`${name} links to ${id === null ? 'nothing' : `recipe ${id}`}`, () => {
      expect(findProducer(list, name)?.id ?? null).toBe(id);
    });
  }
});
