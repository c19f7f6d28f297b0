// How the recipe tools find the recipe that makes a named item, and how they
// write quantities, times and energies.

import type { Recipe, RecipeIngredient } from '../types/answers';
import { missing } from './format';

/** Recipe ingredients refer to an output by its full name or a short one: ItemIronIngot, IronIngot, Iron. */
export function outputAliases(output: string): string[] {
  const aliases = [output];
  if (output.startsWith('Item')) {
    const rest = output.slice(4);
    aliases.push(rest);
    if (rest.endsWith('Ingot')) aliases.push(rest.slice(0, -5));
  }
  return aliases;
}

/** True when one of the recipe's ingredients is its own output under one of its names. */
export function consumesOwnOutput(recipe: Recipe): boolean {
  const aliases = outputAliases(recipe.output);
  return recipe.ingredients.some((ingredient) => aliases.includes(ingredient.name));
}

/**
 * The recipe that makes each name: first one whose output is the name, then one
 * whose output is "Item{name}Ingot", then one whose output is "Item{name}"; each
 * the first such recipe in list order. Recipes that consume their own output
 * would make every expansion through them loop, so they are left out.
 */
export function recipeByName(recipes: readonly Recipe[]): Map<string, Recipe> {
  const kept = recipes.filter((recipe) => !consumesOwnOutput(recipe));
  const byName = new Map<string, Recipe>();
  const add = (name: string, recipe: Recipe) => {
    if (name !== '' && !byName.has(name)) byName.set(name, recipe);
  };
  for (const recipe of kept) add(recipe.output, recipe);
  for (const recipe of kept) {
    const { output } = recipe;
    if (output.startsWith('Item') && output.endsWith('Ingot')) add(output.slice(4, -5), recipe);
  }
  for (const recipe of kept) {
    if (recipe.output.startsWith('Item')) add(recipe.output.slice(4), recipe);
  }
  return byName;
}

/** A whole number in plain decimal when within 1e-9 of one; otherwise 6 significant digits without trailing zeros. */
export function formatQuantity(v: number | null): string {
  if (v === null || !Number.isFinite(v)) return missing;
  const whole = Math.round(v);
  // BigInt writes large whole numbers without an exponent, and -0 as "0".
  if (Math.abs(v - whole) <= 1e-9) return BigInt(whole).toString();
  return String(Number(v.toPrecision(6)));
}

/** Seconds as "{n} s", "{n.n} min" or "{n.n} h"; "—" for none or not above 0. */
export function formatRecipeTime(s: number | null): string {
  if (s === null || !(s > 0)) return missing;
  if (s >= 3600) return `${(s / 3600).toFixed(1)} h`;
  if (s >= 60) return `${(s / 60).toFixed(1)} min`;
  return `${Math.round(s)} s`;
}

/** Joules as "{n} J", "{n.n} kJ" or "{n.nn} MJ"; "—" for none or not above 0. */
export function formatRecipeEnergy(e: number | null): string {
  if (e === null || !(e > 0)) return missing;
  if (e >= 1_000_000) return `${(e / 1_000_000).toFixed(2)} MJ`;
  if (e >= 1000) return `${(e / 1000).toFixed(1)} kJ`;
  return `${Math.round(e)} J`;
}

/** Each ingredient as "{quantity} {name}", in recipe order, joined by ", ". */
export function ingredientSummary(ingredients: readonly RecipeIngredient[]): string {
  return ingredients.map((ingredient) => `${formatQuantity(ingredient.quantity)} ${ingredient.name}`).join(', ');
}
