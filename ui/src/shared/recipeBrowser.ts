// The Recipes view's rows: which recipes pass its filters, in which order, and
// the links from an ingredient to the recipe that makes it.

import type { Recipe } from '../types/answers';
import { compareText, sortStable } from './sort';

/** The fabricator filter's value that lets every fabricator through. */
export const allFabricators = 'All';

export interface RecipeFilter {
  /** `allFabricators` or one fabricator name, compared exactly. */
  fabricator: string;
  kitsOnly: boolean;
  search: string;
}

export type RecipeSortKey = 'output' | 'fabricator' | 'time' | 'energy';

export interface RecipeSort {
  key: RecipeSortKey;
  descending: boolean;
}

export interface FabricatorCount {
  name: string;
  count: number;
}

/** Each fabricator with its number of recipes over the whole list, in order of first appearance. */
export function fabricatorCounts(recipes: readonly Recipe[]): FabricatorCount[] {
  const counts = new Map<string, number>();
  for (const recipe of recipes) counts.set(recipe.fabricator, (counts.get(recipe.fabricator) ?? 0) + 1);
  return [...counts].map(([name, count]) => ({ name, count }));
}

/** The recipes that pass the fabricator filter, the kit filter and the search, in list order. */
export function filterRecipes(recipes: readonly Recipe[], filter: RecipeFilter): Recipe[] {
  const term = filter.search.trim().toLowerCase();
  return recipes.filter((recipe) => {
    if (filter.fabricator !== allFabricators && recipe.fabricator !== filter.fabricator) return false;
    if (filter.kitsOnly && !recipe.produces_kit) return false;
    if (term === '') return true;
    return (
      recipe.output.toLowerCase().includes(term) ||
      recipe.fabricator.toLowerCase().includes(term) ||
      recipe.ingredients.some((ingredient) => ingredient.name.toLowerCase().includes(term))
    );
  });
}

const compareBy: Record<RecipeSortKey, (a: Recipe, b: Recipe) => number> = {
  output: (a, b) => compareText(a.output, b.output),
  fabricator: (a, b) => compareText(a.fabricator, b.fabricator),
  time: (a, b) => (a.time ?? 0) - (b.time ?? 0),
  energy: (a, b) => (a.energy ?? 0) - (b.energy ?? 0),
};

/** The rows in sort order; rows that compare equal keep their order in both directions. */
export function sortRecipes(rows: readonly Recipe[], sort: RecipeSort): Recipe[] {
  return sortStable(rows, compareBy[sort.key], sort.descending);
}

/** A header click: the active column flips its direction, another one becomes the key, ascending. */
export function nextSort(sort: RecipeSort, clicked: RecipeSortKey): RecipeSort {
  return clicked === sort.key ? { key: clicked, descending: !sort.descending } : { key: clicked, descending: false };
}

/**
 * The recipe that makes an ingredient: the first in the whole list whose output
 * is the name, else "Item{name}Ingot", else "Item{name}". Unlike recipeByName it
 * keeps recipes that consume their own output, so an ingredient that is its
 * recipe's own output links to the recipe making it.
 */
export function findProducer(recipes: readonly Recipe[], name: string): Recipe | null {
  for (const output of [name, `Item${name}Ingot`, `Item${name}`]) {
    const found = recipes.find((recipe) => recipe.output === output);
    if (found !== undefined) return found;
  }
  return null;
}
