// The ingot calculator's cards: a recipe scaled to a quantity, with one nested
// card per ingredient that a recipe makes, and the raw materials of the tree.

import type { Recipe } from '../types/answers';
import { parseConditions, type ParsedConditions } from './conditions';
import { bareName } from './ingots';
import { compareText, sortStable } from './sort';

export interface AlloyIngredient {
  name: string;
  displayName: string;
  /** Ingredient quantity times the card's quantity. */
  qty: number;
  /** A recipe makes this ingredient. */
  isCrafted: boolean;
  /**
   * Crafted but not expanded: its recipe is already being expanded higher up
   * this branch, or the tree reached its card budget. It then counts as a raw
   * material, so the totals still show what it needs.
   */
  isCut: boolean;
}

export interface AlloyCard {
  name: string;
  displayName: string;
  qty: number;
  recipe: Recipe;
  fabricator: string;
  conditions: ParsedConditions;
  ingredients: AlloyIngredient[];
  /** One card per crafted ingredient that is not cut, in ingredient order. */
  nested: AlloyCard[];
}

/**
 * Cards in one tree at most. Sub-trees are built once per place they are
 * needed, so recipes sharing ingredients could otherwise grow the tree
 * exponentially; the bound also keeps the recursion shallow.
 */
export const alloyCardBudget = 2000;

/**
 * The card of `recipe` at `qty`; nested cards use the recipe that `byName`
 * (recipeByName) gives for each ingredient. A recipe that leads back to one
 * already being expanded on the same branch ends there as a counted leaf.
 */
export function buildAlloyCard(recipe: Recipe, qty: number, byName: ReadonlyMap<string, Recipe>): AlloyCard {
  let budget = alloyCardBudget;
  const branch = new Set<string>();

  function build(recipe: Recipe, qty: number): AlloyCard {
    budget -= 1;
    branch.add(recipe.output);
    const ingredients: AlloyIngredient[] = [];
    const nested: AlloyCard[] = [];
    for (const ingredient of recipe.ingredients) {
      const line: AlloyIngredient = {
        name: ingredient.name,
        displayName: bareName(ingredient.name),
        qty: (ingredient.quantity ?? Number.NaN) * qty,
        isCrafted: false,
        isCut: false,
      };
      ingredients.push(line);
      const made = byName.get(ingredient.name);
      if (made === undefined) continue;
      line.isCrafted = true;
      if (branch.has(made.output) || budget <= 0) line.isCut = true;
      else nested.push(build(made, line.qty));
    }
    branch.delete(recipe.output);
    return {
      name: recipe.output,
      displayName: bareName(recipe.output),
      qty,
      recipe,
      fabricator: recipe.fabricator,
      conditions: parseConditions(recipe.conditions),
      ingredients,
      nested,
    };
  }

  return build(recipe, qty);
}

/** Totals per exact name of the ingredient lines with no recipe (and the cut ones), over the whole tree. */
export function sumRawMaterials(card: AlloyCard): Map<string, number> {
  const totals = new Map<string, number>();
  // Depth first: a card, then its nested cards in order.
  const stack = [card];
  while (stack.length > 0) {
    const next = stack.pop()!;
    for (const line of next.ingredients) {
      if (!line.isCrafted || line.isCut) totals.set(line.name, (totals.get(line.name) ?? 0) + line.qty);
    }
    for (let i = next.nested.length - 1; i >= 0; i -= 1) stack.push(next.nested[i]);
  }
  return totals;
}

export interface IngotResult {
  card: AlloyCard;
  /** Raw names with their totals, sorted by name. */
  raw: [name: string, total: number][];
}

/** What the calculator shows for a chosen recipe and quantity; null without a recipe, below 1 or for no number. */
export function ingotResult(recipe: Recipe | null, qty: number, byName: ReadonlyMap<string, Recipe>): IngotResult | null {
  // An empty field reads NaN, which fails the comparison as well.
  if (recipe === null || !(qty >= 1) || !Number.isFinite(qty)) return null;
  const card = buildAlloyCard(recipe, qty, byName);
  const raw = sortStable([...sumRawMaterials(card)], (a, b) => compareText(a[0], b[0]));
  return { card, raw };
}
