// The ingot calculator's choice of recipes: one recipe per ingot (and
// charcoal), picked by tiers and a score, grouped into the picker's chips.

import type { Recipe, RecipeIngredient } from '../types/answers';
import { consumesOwnOutput } from './recipes';
import { compareText, sortStable, thenBy } from './sort';

const fixedAlloys: Record<string, [name: string, quantity: number][]> = {
  ItemAstroloyIngot: [['Steel', 2], ['Copper', 1], ['Cobalt', 1]],
  ItemHastelloyIngot: [['Silver', 2], ['Nickel', 1], ['Cobalt', 1]],
  ItemInconelIngot: [['Gold', 2], ['Nickel', 1], ['Steel', 1]],
  ItemWaspaloyIngot: [['Lead', 2], ['Silver', 1], ['Nickel', 1]],
  ItemStelliteIngot: [['Silicon', 2], ['Silver', 1], ['Cobalt', 1]],
};

/** Alloys whose ingredients the calculator fixes, replacing the recipe data's lists in the chosen recipe. */
export const FixedAlloyRecipes: ReadonlyMap<string, readonly Readonly<RecipeIngredient>[]> = new Map(
  Object.entries(fixedAlloys).map(([output, list]) => [output, list.map(([name, quantity]) => ({ name, quantity }))]),
);

const charcoal = 'ItemCharcoal';

/** The name without "Item" and "Ingot": ItemIronIngot is Iron, ItemCharcoal is Charcoal. */
export function bareName(name: string): string {
  if (name.startsWith('Item') && name.endsWith('Ingot')) return name.slice(4, -5);
  if (name.startsWith('Item')) return name.slice(4);
  return name;
}

/** A chip's text. */
export function ingotLabel(output: string): string {
  return output === charcoal ? 'Charcoal (coal)' : bareName(output);
}

export function isIngotOutput(output: string): boolean {
  return output.endsWith('Ingot') || output === charcoal;
}

/** Charcoal, or an ingot smelted from a single input named like itself (its ore). */
export function isBasicIngot(recipe: Recipe): boolean {
  if (recipe.output === charcoal) return true;
  if (!recipe.output.endsWith('Ingot') || !consumesOwnOutput(recipe)) return false;
  return recipe.ingredients.length === 1;
}

export function isSuperAlloy(recipe: Recipe): boolean {
  return recipe.fabricator.toLowerCase().includes('advanced furnace');
}

/** A single ingredient that is the output itself under another name, and that a recipe makes: melting an ingot down again. */
export function isResmelt(recipe: Recipe, byName: ReadonlyMap<string, Recipe>): boolean {
  if (recipe.ingredients.length !== 1) return false;
  const [only] = recipe.ingredients;
  return bareName(only.name) === bareName(recipe.output) && byName.has(only.name);
}

/** More ingredients, then more conditions, then the plain Furnace before the Advanced Furnace before the rest. */
export function recipeScore(recipe: Recipe): number {
  const fabricator = recipe.fabricator.toLowerCase();
  const bonus = fabricator === 'furnace' ? 5 : fabricator.includes('advanced furnace') ? 4 : 0;
  return 100 * recipe.ingredients.length + 10 * recipe.conditions.length + bonus;
}

/**
 * The recipe that stands for one ingot name: from the first non-empty tier
 * (recipes that do not consume their own output; else those with several
 * ingredients; else single-ingredient ones that are no resmelt), the highest
 * score, the earliest on a tie.
 */
export function pickBestRecipe(group: readonly Recipe[], byName: ReadonlyMap<string, Recipe>): Recipe | null {
  const tiers = [
    group.filter((recipe) => !consumesOwnOutput(recipe)),
    group.filter((recipe) => recipe.ingredients.length > 1),
    group.filter((recipe) => recipe.ingredients.length === 1 && !isResmelt(recipe, byName)),
  ];
  const candidates = tiers.find((tier) => tier.length > 0);
  if (candidates === undefined) return null;
  let best = candidates[0];
  for (const recipe of candidates) if (recipeScore(recipe) > recipeScore(best)) best = recipe;
  return best;
}

/** The recipe with the fixed ingredient list of its alloy, when it has one. */
export function withFixedIngredients(recipe: Recipe): Recipe {
  const fixed = FixedAlloyRecipes.get(recipe.output);
  if (fixed === undefined) return recipe;
  return { ...recipe, ingredients: fixed.map((ingredient) => ({ ...ingredient })) };
}

/** One chosen recipe per ingot name, basic ingots first, then by chip label. */
export function ingotRecipes(recipes: readonly Recipe[], byName: ReadonlyMap<string, Recipe>): Recipe[] {
  const groups = new Map<string, Recipe[]>();
  for (const recipe of recipes) {
    if (!isIngotOutput(recipe.output)) continue;
    const key = bareName(recipe.output);
    const group = groups.get(key);
    if (group === undefined) groups.set(key, [recipe]);
    else group.push(recipe);
  }
  const chosen: Recipe[] = [];
  for (const group of groups.values()) {
    const best = pickBestRecipe(group, byName);
    if (best !== null) chosen.push(withFixedIngredients(best));
  }
  return sortStable(
    chosen,
    thenBy(
      (a, b) => Number(isBasicIngot(b)) - Number(isBasicIngot(a)),
      (a, b) => compareText(ingotLabel(a.output), ingotLabel(b.output)),
    ),
  );
}

export interface IngotGroups {
  basics: Recipe[];
  alloys: Recipe[];
  superAlloys: Recipe[];
}

/** The picker's groups, each in `ingotRecipes` order; a basic ingot of the Advanced Furnace stands in two. */
export function ingotGroups(chosen: readonly Recipe[]): IngotGroups {
  return {
    basics: chosen.filter(isBasicIngot),
    alloys: chosen.filter((recipe) => !isBasicIngot(recipe) && !isSuperAlloy(recipe)),
    superAlloys: chosen.filter(isSuperAlloy),
  };
}
