import { describe, expect, it } from 'vitest';
import { recipeList } from '../testing/recipeList';
import {
  consumesOwnOutput,
  formatQuantity,
  formatRecipeEnergy,
  formatRecipeTime,
  ingredientSummary,
  outputAliases,
  recipeByName,
} from './recipes';

describe('outputAliases and consumesOwnOutput', () => {
  it('knows an output by its full name, without Item, and without Item and Ingot', () => {
    const rows: [string, string[]][] = [
      ['ItemIronIngot', ['ItemIronIngot', 'IronIngot', 'Iron']],
      ['ItemCoalOre', ['ItemCoalOre', 'CoalOre']],
      ['StructureWall', ['StructureWall']],
      ['Itemize', ['Itemize', 'ize']],
      ['IronIngot', ['IronIngot']],
    ];
    for (const [output, aliases] of rows) expect(outputAliases(output)).toEqual(aliases);
  });

  it('is true only when an ingredient is one of those names exactly', () => {
    const [smelt, alloy, lowerCase] = recipeList(
      { output: 'ItemIronIngot', ingredients: [['Iron', 1]] },
      { output: 'ItemSteelIngot', ingredients: [['Iron', 3], ['Coal', 1]] },
      { output: 'ItemGoldIngot', ingredients: [['gold', 1]] },
    );
    expect([consumesOwnOutput(smelt), consumesOwnOutput(alloy), consumesOwnOutput(lowerCase)]).toEqual([
      true,
      false,
      false,
    ]);
  });
});

describe('recipeByName', () => {
  const outputOf = (map: Map<string, { output: string; id: number }>, name: string) => {
    const recipe = map.get(name);
    return recipe === undefined ? undefined : `${recipe.output}#${recipe.id}`;
  };

  it('resolves the exact output first, then Item{name}Ingot, then Item{name}, each the first in list order', () => {
    const map = recipeByName(
      recipeList(
        { output: 'ItemSteel' }, // 0
        { output: 'ItemSteelIngot', ingredients: [['Iron', 3], ['Coal', 1]] }, // 1
        { output: 'ItemSteelIngot', fabricator: 'Arc Furnace' }, // 2
        { output: 'Steel' }, // 3
        { output: 'ItemCopperIngot' }, // 4
        { output: 'ItemCopper' }, // 5
        { output: 'ItemKitWall' }, // 6
      ),
    );
    const rows: [string, string | undefined][] = [
      ['Steel', 'Steel#3'],
      ['ItemSteelIngot', 'ItemSteelIngot#1'],
      ['SteelIngot', 'ItemSteelIngot#1'],
      ['ItemSteel', 'ItemSteel#0'],
      ['Copper', 'ItemCopperIngot#4'],
      ['KitWall', 'ItemKitWall#6'],
      ['kitwall', undefined],
      ['Wall', undefined],
    ];
    for (const [name, found] of rows) expect(outputOf(map, name), name).toBe(found);
  });

  it('prefers Item{name}Ingot over an earlier Item{name}', () => {
    const map = recipeByName(recipeList({ output: 'ItemSteel' }, { output: 'ItemSteelIngot' }));
    expect(outputOf(map, 'Steel')).toBe('ItemSteelIngot#1');
  });

  it('leaves out recipes that consume their own output, falling back to others', () => {
    const map = recipeByName(
      recipeList(
        { output: 'ItemIronIngot', ingredients: [['ItemIronIngot', 1]] },
        { output: 'ItemGoldIngot', ingredients: [['Gold', 1]] },
        { output: 'ItemGoldIngot', ingredients: [['GoldOre', 2]] },
      ),
    );
    for (const name of ['ItemIronIngot', 'IronIngot', 'Iron']) expect(map.has(name), name).toBe(false);
    expect(outputOf(map, 'Gold')).toBe('ItemGoldIngot#2');
  });

  it('maps no empty name', () => {
    const map = recipeByName(recipeList({ output: 'Item' }, { output: 'ItemIngot' }));
    expect([...map.keys()]).toEqual(['Item', 'ItemIngot', 'Ingot']);
  });
});

describe('recipe number texts', () => {
  it('formatQuantity: whole numbers within 1e-9, else six significant digits', () => {
    const rows: [number | null, string][] = [
      [2, '2'],
      [2.0000000001, '2'],
      [1.9999999999, '2'],
      [2.5, '2.5'],
      [0.5, '0.5'],
      [1.23456789, '1.23457'],
      [1234567.5, '1234570'],
      [0.000123456789, '0.000123457'],
      [1e21, '1000000000000000000000'],
      [-0.0000000001, '0'],
      [-1.5, '-1.5'],
      [Number.NaN, '—'],
      [null, '—'],
    ];
    for (const [v, text] of rows) expect(formatQuantity(v), String(v)).toBe(text);
  });

  it('formatRecipeTime: seconds below 60, minutes below 3600, then hours', () => {
    const rows: [number | null, string][] = [
      [null, '—'],
      [0, '—'],
      [-5, '—'],
      [Number.NaN, '—'],
      [0.4, '0 s'],
      [0.5, '1 s'],
      [59.4, '59 s'],
      [59.5, '60 s'],
      [60, '1.0 min'],
      [90, '1.5 min'],
      [3599, '60.0 min'],
      [3600, '1.0 h'],
      [5400, '1.5 h'],
    ];
    for (const [s, text] of rows) expect(formatRecipeTime(s), String(s)).toBe(text);
  });

  it('formatRecipeEnergy: joules below 1000, kilojoules below a million, then megajoules', () => {
    const rows: [number | null, string][] = [
      [null, '—'],
      [0, '—'],
      [-1, '—'],
      [12.5, '13 J'],
      [999.4, '999 J'],
      [999.5, '1000 J'],
      [1000, '1.0 kJ'],
      [1550, '1.6 kJ'],
      [999_999, '1000.0 kJ'],
      [1_000_000, '1.00 MJ'],
      [2_500_000, '2.50 MJ'],
    ];
    for (const [e, text] of rows) expect(formatRecipeEnergy(e), String(e)).toBe(text);
  });

  it('ingredientSummary joins quantity and name in recipe order', () => {
    const [steel, none] = recipeList(
      { output: 'ItemSteelIngot', ingredients: [['Iron', 3], ['Coal', 0.5]] },
      { output: 'ItemNothing' },
    );
    expect(ingredientSummary(steel.ingredients)).toBe('3 Iron, 0.5 Coal');
    expect(ingredientSummary(none.ingredients)).toBe('');
  });
});
