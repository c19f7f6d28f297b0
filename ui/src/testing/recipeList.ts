// Recipe lists for the recipe tools' tests, written as the reader answers them:
// ids running from 0, kits marked by their output.

import type { Recipe } from '../types/answers';

export type RecipeRow = {
  output: string;
  ingredients?: [name: string, quantity: number][];
} & Partial<Omit<Recipe, 'output' | 'ingredients'>>;

export function recipeList(...rows: RecipeRow[]): Recipe[] {
  return rows.map(({ output, ingredients = [], ...rest }, index) => ({
    id: index,
    fabricator: 'Autolathe',
    time: null,
    energy: null,
    conditions: [],
    produces_kit: output.startsWith('ItemKit'),
    ...rest,
    output,
    ingredients: ingredients.map(([name, quantity]) => ({ name, quantity })),
  }));
}
