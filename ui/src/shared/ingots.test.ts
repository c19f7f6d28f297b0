import { describe, expect, it } from 'vitest';
import { pinLocaleAndUtc } from '../testing/pinned';
import { recipeList } from '../testing/recipeList';
import type { Recipe } from '../types/answers';
import {
  bareName,
  ingotGroups,
  ingotLabel,
  ingotRecipes,
  isBasicIngot,
  isIngotOutput,
  isResmelt,
  isSuperAlloy,
  pickBestRecipe,
  recipeScore,
  withFixedIngredients,
} from './ingots';
import { recipeByName } from './recipes';

pinLocaleAndUtc();

const labels = (recipes: readonly Recipe[]) => recipes.map((recipe) => `${ingotLabel(recipe.output)}#${recipe.id}`);

describe('ingot names', () => {
  it('bareName drops Item and Ingot; ingotLabel names charcoal', () => {
    const rows: [string, string, string][] = [
      ['ItemIronIngot', 'Iron', 'Iron'],
      ['ItemCharcoal', 'Charcoal', 'Charcoal (coal)'],
      ['ItemCoalOre', 'CoalOre', 'CoalOre'],
      ['IronIngot', 'IronIngot', 'IronIngot'],
      ['Steel', 'Steel', 'Steel'],
    ];
    for (const [name, bare, label] of rows) expect([bareName(name), ingotLabel(name)], name).toEqual([bare, label]);
  });

  it('isIngotOutput, isBasicIngot and isSuperAlloy', () => {
    const recipes = recipeList(
      { output: 'ItemIronIngot', ingredients: [['Iron', 1]], fabricator: 'Furnace' }, // basic
      { output: 'ItemCharcoal', ingredients: [['Biomass', 10]] }, // basic by name
      { output: 'ItemSteelIngot', ingredients: [['Iron', 3], ['Coal', 1]], fabricator: 'Furnace' },
      { output: 'ItemGoldIngot', ingredients: [['Gold', 1], ['Gold', 1]], fabricator: 'ADVANCED FURNACE' },
      { output: 'ItemIronSheets', ingredients: [['Iron', 1]] },
    );
    expect(recipes.map((recipe) => isIngotOutput(recipe.output))).toEqual([true, true, true, true, false]);
    expect(recipes.map(isBasicIngot)).toEqual([true, true, false, false, false]);
    expect(recipes.map(isSuperAlloy)).toEqual([false, false, false, true, false]);
  });

  it('isResmelt: one ingredient named like the output that a recipe makes', () => {
    const recipes = recipeList(
      { output: 'ItemIron', ingredients: [['Ore', 1]] },
      { output: 'ItemIronIngot', ingredients: [['ItemIron', 1]] },
      { output: 'ItemGoldIngot', ingredients: [['Gold', 1]] },
    );
    const byName = recipeByName(recipes);
    expect([isResmelt(recipes[1], byName), isResmelt(recipes[2], byName)]).toEqual([true, false]);
  });
});

describe('choosing a recipe', () => {
  it('recipeScore counts ingredients, conditions and the fabricator bonus', () => {
    const rows: [string, number][] = [
      ['Furnace', 215],
      ['furnace', 215],
      ['Advanced Furnace', 214],
      ['Arc Furnace', 210],
      ['Furnace Deluxe', 210],
    ];
    for (const [fabricator, score] of rows) {
      const [recipe] = recipeList({
        output: 'ItemSteelIngot',
        fabricator,
        ingredients: [['Iron', 3], ['Coal', 1]],
        conditions: ['Temp ≥ 900 K'],
      });
      expect(recipeScore(recipe), fabricator).toBe(score);
    }
  });

  const pick = (recipes: Recipe[]) => pickBestRecipe(recipes, recipeByName(recipes))?.id ?? null;

  it('takes a recipe that does not consume its output over any that does', () => {
    expect(
      pick(
        recipeList(
          { output: 'ItemSteelIngot', ingredients: [['Steel', 1], ['Iron', 2], ['Coal', 1]], fabricator: 'Furnace' },
          { output: 'ItemSteelIngot', ingredients: [['Iron', 3]], fabricator: 'Arc Furnace' },
        ),
      ),
    ).toBe(1);
  });

  it('else a recipe with several ingredients, by score', () => {
    expect(
      pick(
        recipeList(
          { output: 'ItemSteelIngot', ingredients: [['Steel', 1]], fabricator: 'Furnace' },
          { output: 'ItemSteelIngot', ingredients: [['Steel', 1], ['Coal', 1]], fabricator: 'Arc Furnace' },
          { output: 'ItemSteelIngot', ingredients: [['Steel', 1], ['Coal', 1]], fabricator: 'Furnace' },
        ),
      ),
    ).toBe(2);
  });

  it('else a single-input smelt: Furnace beats Arc Furnace, one more condition beats both', () => {
    const smelt = (fabricator: string, conditions: string[] = []) => ({
      output: 'ItemIronIngot',
      ingredients: [['Iron', 1]] as [string, number][],
      fabricator,
      conditions,
    });
    expect(pick(recipeList(smelt('Arc Furnace'), smelt('Furnace')))).toBe(1);
    expect(pick(recipeList(smelt('Arc Furnace', ['Temp ≥ 600 K']), smelt('Furnace')))).toBe(0);
    expect(pick(recipeList(smelt('Furnace'), smelt('Furnace')))).toBe(0);
  });

  it('never picks a resmelt; a name with only resmelts has no recipe', () => {
    // Iron is made by ItemIron, so smelting it into ItemIronIngot melts the same metal again.
    const recipes = recipeList(
      { output: 'ItemIron', ingredients: [['Ore', 1]] },
      { output: 'ItemIronIngot', ingredients: [['Iron', 1]], fabricator: 'Furnace' },
    );
    expect(pickBestRecipe([recipes[1]], recipeByName(recipes))).toBeNull();
    expect(pickBestRecipe([], recipeByName(recipes))).toBeNull();
  });
});

describe('ingotRecipes', () => {
  const recipes = recipeList(
    { output: 'ItemSteelIngot', ingredients: [['Iron', 3], ['Coal', 1]], fabricator: 'Furnace' }, // 0
    { output: 'ItemIronIngot', ingredients: [['Iron', 1]], fabricator: 'Arc Furnace' }, // 1
    { output: 'ItemIronIngot', ingredients: [['Iron', 1]], fabricator: 'Furnace' }, // 2
    { output: 'ItemInconelIngot', ingredients: [['Gold', 1]], fabricator: 'Advanced Furnace', conditions: ['Temp ≥ 600 K'] }, // 3
    { output: 'ItemCharcoal', ingredients: [['Biomass', 10]], fabricator: 'Furnace' }, // 4
    { output: 'ItemGoldIngot', ingredients: [['Gold', 1]], fabricator: 'Advanced Furnace' }, // 5
    { output: 'ItemKitWall', ingredients: [['Steel', 1]] }, // 6
    { output: 'ItemBrassIngot', ingredients: [['Copper', 1], ['Zinc', 1]], fabricator: 'Arc Furnace' }, // 7
  );
  const chosen = ingotRecipes(recipes, recipeByName(recipes));

  it('picks one recipe per ingot name, basics first, then by label', () => {
    expect(labels(chosen)).toEqual([
      'Charcoal (coal)#4',
      'Gold#5',
      'Iron#2',
      'Brass#7',
      'Inconel#3',
      'Steel#0',
    ]);
  });

  it('fixes the five alloys’ ingredients in the chosen recipe only, keeping its other fields', () => {
    const inconel = chosen.find((recipe) => recipe.output === 'ItemInconelIngot')!;
    expect(inconel.ingredients).toEqual([
      { name: 'Gold', quantity: 2 },
      { name: 'Nickel', quantity: 1 },
      { name: 'Steel', quantity: 1 },
    ]);
    expect([inconel.fabricator, inconel.conditions, inconel.id]).toEqual(['Advanced Furnace', ['Temp ≥ 600 K'], 3]);
    expect(recipes[3].ingredients).toEqual([{ name: 'Gold', quantity: 1 }]);
    expect(withFixedIngredients(recipes[0])).toBe(recipes[0]);
    // Each copy is fresh: changing one leaves the table as it was.
    withFixedIngredients(recipes[3]).ingredients[0].quantity = 99;
    expect(withFixedIngredients(recipes[3]).ingredients[0].quantity).toBe(2);
  });

  it('groups chips: a basic ingot of the Advanced Furnace stands under Basics and Super Alloys', () => {
    const groups = ingotGroups(chosen);
    expect(labels(groups.basics)).toEqual(['Charcoal (coal)#4', 'Gold#5', 'Iron#2']);
    expect(labels(groups.alloys)).toEqual(['Brass#7', 'Steel#0']);
    expect(labels(groups.superAlloys)).toEqual(['Gold#5', 'Inconel#3']);
  });

  it('has nothing for a list without ingots', () => {
    const kits = recipeList({ output: 'ItemKitWall' });
    expect(ingotRecipes(kits, recipeByName(kits))).toEqual([]);
  });
});
