import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../testing/pinned';
import { recipeList, type RecipeRow } from '../testing/recipeList';
import type { Recipe } from '../types/answers';
import {
  addTarget,
  exactRecipe,
  expandBuildList,
  maxExpansionSteps,
  readQuantity,
  recipeForBox,
  setTargetQty,
  suggestRecipes,
  targetIds,
  type BuildPlan,
  type BuildTarget,
} from './buildPlan';
import { recipeByName } from './recipes';

pinLocaleAndUtc();

const outputs = (recipes: readonly Recipe[]) => recipes.map((recipe) => `${recipe.output}#${recipe.id}`);

describe('suggestions and the Add box', () => {
  const recipes = recipeList(
    { output: 'ItemKitSolarPanel' }, // 0
    { output: 'SolarFlare' }, // 1
    { output: 'ItemSolarPanel' }, // 2
    { output: 'solarium' }, // 3
    { output: 'ItemKitSolarPanel', fabricator: 'Tool Manufacturer' }, // 4
    { output: 'ItemWall' }, // 5
  );

  it('offers prefix matches first, then containing ones, each in list order, cut to the limit', () => {
    expect(outputs(suggestRecipes(recipes, ' SOLAR ', 8))).toEqual([
      'SolarFlare#1',
      'solarium#3',
      'ItemKitSolarPanel#0',
      'ItemSolarPanel#2',
      'ItemKitSolarPanel#4',
    ]);
    expect(outputs(suggestRecipes(recipes, 'solar', 3))).toEqual(['SolarFlare#1', 'solarium#3', 'ItemKitSolarPanel#0']);
    expect(suggestRecipes(recipes, '   ', 8)).toEqual([]);
    expect(suggestRecipes(recipes, 'nothing', 8)).toEqual([]);
  });

  it('takes the exact output first, else the first suggestion', () => {
    const rows: [string, string | null][] = [
      [' ItemSolarPanel ', 'ItemSolarPanel#2'],
      ['itemsolarpanel', 'ItemSolarPanel#2'],
      ['itemkitsolarpanel', 'ItemKitSolarPanel#0'],
      ['panel', 'ItemKitSolarPanel#0'],
      ['  ', null],
      ['xyz', null],
    ];
    for (const [text, found] of rows) {
      const recipe = recipeForBox(recipes, text);
      expect(recipe === null ? null : `${recipe.output}#${recipe.id}`, text).toBe(found);
    }
    expect(exactRecipe(recipes, 'itemwall')).toBeNull();
    expect(exactRecipe(recipes, 'ItemWall')?.id).toBe(5);
  });

  it('reads a typed quantity as a whole number of at least 1, without an upper limit', () => {
    const rows: [string, number][] = [
      ['3', 3],
      ['2.7', 2],
      ['', 1],
      ['0', 1],
      ['-4', 1],
      ['0.9', 1],
      ['abc', 1],
      ['20000', 20000],
      ['1e400', 1],
    ];
    for (const [text, qty] of rows) expect(readQuantity(text), text).toBe(qty);
  });
});

describe('targets', () => {
  it('adds to an existing target in place, appends new ones, and never reuses an id', () => {
    const nextId = targetIds();
    let targets: BuildTarget[] = [];
    targets = addTarget(targets, 'ItemKitWall', 2, nextId);
    targets = addTarget(targets, 'ItemKitDoor', 1, nextId);
    targets = addTarget(targets, 'ItemKitWall', 3, nextId);
    expect(targets).toEqual([
      { id: 1, name: 'ItemKitWall', qty: 5 },
      { id: 2, name: 'ItemKitDoor', qty: 1 },
    ]);
    targets = targets.filter((target) => target.id !== 2);
    targets = addTarget(targets, 'ItemKitDoor', 1, nextId);
    targets = setTargetQty(targets, 1, 7);
    expect(targets).toEqual([
      { id: 1, name: 'ItemKitWall', qty: 7 },
      { id: 3, name: 'ItemKitDoor', qty: 1 },
    ]);
  });
});

function plan(rows: RecipeRow[], targets: [string, number][]): BuildPlan {
  const byName = recipeByName(recipeList(...rows));
  return expandBuildList(
    targets.map(([name, qty], index) => ({ id: index + 1, name, qty })),
    byName,
  );
}

const intermediateTable = (result: BuildPlan) =>
  result.intermediates.map((row) => [row.name, row.totalQty, row.runs, row.time, row.energy]);
const rawTable = (result: BuildPlan) => result.raw.map((row) => [row.name, row.totalQty]);

describe('expandBuildList', () => {
  it('expands a chain: the target and B are crafted, C is raw at the product of the quantities', () => {
    const result = plan(
      [
        { output: 'ItemKitA', ingredients: [['B', 2]], time: 10, energy: 1000 },
        { output: 'B', ingredients: [['C', 3]], time: 2, energy: null },
      ],
      [['ItemKitA', 4]],
    );
    expect(intermediateTable(result)).toEqual([
      ['ItemKitA', 4, 4, 40, 4000],
      ['B', 8, 8, 16, 0],
    ]);
    expect(rawTable(result)).toEqual([['C', 24]]);
    expect([result.totalTime, result.totalEnergy, result.unresolved]).toEqual([56, 4000, []]);
  });

  it('lists a name needed at several depths once, at its deepest, after every shallower row', () => {
    // T needs X at depth 1 and, through P and Q, again at depth 3.
    const result = plan(
      [
        { output: 'T', ingredients: [['X', 1], ['P', 1]] },
        { output: 'P', ingredients: [['Q', 2]] },
        { output: 'Q', ingredients: [['X', 3], ['Ore', 1]] },
        { output: 'X', ingredients: [['Ore', 1]] },
        { output: 'Alpha', ingredients: [['Ore', 1]] },
      ],
      [['T', 1], ['Alpha', 1]],
    );
    expect(result.intermediates.map((row) => row.name)).toEqual(['Alpha', 'T', 'P', 'Q', 'X']);
    expect(result.intermediates.find((row) => row.name === 'X')!.totalQty).toBe(7);
    expect(rawTable(result)).toEqual([['Ore', 1 + 2 + 7]]);
  });

  it('follows fractional needs: half a unit takes one run, its ingredients count at half', () => {
    const result = plan(
      [
        { output: 'T', ingredients: [['Half', 0.5]], time: 1 },
        { output: 'Half', ingredients: [['Ore', 3]], time: 8, energy: 100 },
      ],
      [['T', 1]],
    );
    expect(intermediateTable(result)).toEqual([
      ['T', 1, 1, 1, 0],
      ['Half', 0.5, 1, 8, 100],
    ]);
    expect(rawTable(result)).toEqual([['Ore', 1.5]]);
  });

  it('counts a sum that is whole but for rounding as that whole number of runs', () => {
    // 3 × 0.1 × 10 is 3.0000000000000004 in binary floating point.
    const result = plan(
      [
        { output: 'T', ingredients: [['Tenth', 0.1]] },
        { output: 'Tenth', ingredients: [['Plate', 10]] },
        { output: 'Plate', ingredients: [['Ore', 1]], time: 1 },
      ],
      [['T', 3]],
    );
    const plate = result.intermediates.find((row) => row.name === 'Plate')!;
    expect(plate.totalQty).not.toBe(3);
    expect([plate.runs, plate.time]).toEqual([3, 3]);
  });

  it('sums needs over targets and places, and sorts raw rows by name', () => {
    const result = plan(
      [
        { output: 'ItemKitWall', ingredients: [['Steel', 2], ['Copper', 1]] },
        { output: 'ItemKitDoor', ingredients: [['Steel', 1], ['aluminium', 1]] },
        { output: 'ItemSteelIngot', ingredients: [['Iron', 3], ['Coal', 1]], fabricator: 'Furnace' },
      ],
      [['ItemKitWall', 2], ['ItemKitDoor', 1]],
    );
    expect(intermediateTable(result)).toEqual([
      ['ItemKitDoor', 1, 1, 0, 0],
      ['ItemKitWall', 2, 2, 0, 0],
      ['Steel', 5, 5, 0, 0],
    ]);
    expect(result.intermediates[2].recipe.output).toBe('ItemSteelIngot');
    expect(rawTable(result)).toEqual([
      ['aluminium', 1],
      ['Coal', 5],
      ['Copper', 2],
      ['Iron', 15],
    ]);
  });

  it('names a target that no recipe makes, and lists it as raw', () => {
    const result = plan(
      [
        { output: 'ItemIronIngot', ingredients: [['Iron', 1]] },
        { output: 'ItemKitWall', ingredients: [['Iron', 1]] },
      ],
      [['ItemIronIngot', 2], ['ItemKitWall', 1], ['StructureWall', 1]],
    );
    expect(result.unresolved).toEqual(['ItemIronIngot', 'StructureWall']);
    expect(intermediateTable(result)).toEqual([['ItemKitWall', 1, 1, 0, 0]]);
    expect(rawTable(result)).toEqual([
      ['Iron', 1],
      ['ItemIronIngot', 2],
      ['StructureWall', 1],
    ]);
  });

  it('stops two recipes that need each other after the step bound, with the partial totals', () => {
    const result = plan(
      [
        { output: 'A', ingredients: [['B', 1]], time: 1 },
        { output: 'B', ingredients: [['A', 1]], time: 1 },
      ],
      [['A', 1]],
    );
    const half = maxExpansionSteps / 2;
    expect(intermediateTable(result)).toEqual([
      ['A', half, half, half, 0],
      ['B', half, half, half, 0],
    ]);
    expect(result.totalTime).toBe(maxExpansionSteps);
  });

  it('takes exactly the bound of entries from a cycle that fans out', () => {
    // Each step queues four entries of quantity 1, so the needs add up to the steps taken.
    const result = plan(
      [
        { output: 'A', ingredients: [['B', 1], ['B', 1], ['Ore', 1], ['Ore', 1]] },
        { output: 'B', ingredients: [['A', 1], ['A', 1], ['Ore', 1], ['Ore', 1]] },
      ],
      [['A', 1]],
    );
    const rows = [...result.intermediates, ...result.raw];
    expect(rows.map((row) => row.name).sort()).toEqual(['A', 'B', 'Ore']);
    expect(rows.reduce((n, row) => n + row.totalQty, 0)).toBe(maxExpansionSteps);
  });

  it('gives an empty plan with zero totals for no targets', () => {
    expect(plan([{ output: 'A' }], [])).toEqual({
      intermediates: [],
      raw: [],
      totalTime: 0,
      totalEnergy: 0,
      unresolved: [],
    });
  });
});
