import { fireEvent, render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { bench, describe } from 'vitest';
import { buildThingTree, searchRoots } from '../src/shared/thingTree';
import { filterThingRows, searchTerm, sortThingRows, thingRows } from '../src/shared/things';
import { generatedThings, worldDetail } from '../src/testing/worldDetail';
import ThingsView from '../src/views/tabs/ThingsView.svelte';

// How long one search keystroke takes in the Things view over a large save,
// against the floor of testing each thing's prefab for the term once.

const smoke = process.env.QM_BENCH_SMOKE !== undefined;
const n = smoke ? 2_000 : 50_000;
const list = generatedThings(n);
const detail = worldDetail({ things: list });
const terms = ['s', 'st', 'str', 'stru', 'struc', 'struct', 'structure', 'structurel', 'named 1', '1234'];

describe(`search keystroke at ${n} things`, () => {
  const rows = thingRows(list);
  const sorted = sortThingRows(rows, { key: 'prefab', descending: false });
  let i = 0;
  // Kept so that the floor's loop is not optimised away.
  let hits = 0;
  bench('floor: one substring test per prefab', () => {
    const term = terms[i++ % terms.length];
    for (const row of rows) if (row.prefabLower.includes(term)) hits += 1;
  });
  bench('table rows: filter of the sorted list', () => {
    filterThingRows(sorted, 'All', terms[i++ % terms.length]);
  });
  const tree = buildThingTree(rows);
  bench('tree roots: search with matches below', () => {
    searchRoots(tree, rows, searchTerm(terms[i++ % terms.length]));
  });

  // A keystroke as the view takes it: the input event, the derived rows or
  // lines, and the drawn window, flushed before the next one.
  const keystroke = (input: HTMLInputElement) => () => {
    input.value = terms[i++ % terms.length];
    void fireEvent.input(input);
    flushSync();
  };
  const table = render(ThingsView, { detail });
  // Longer runs than the default: a keystroke takes tens of milliseconds.
  const long = smoke ? {} : { time: 3000, warmupTime: 500 };
  bench('ThingsView table: input event to drawn rows', keystroke(table.container.querySelector('.search')!), long);
  const treeView = render(ThingsView, { detail });
  (treeView.container.querySelectorAll('.switch button')[1] as HTMLButtonElement).click();
  flushSync();
  bench('ThingsView tree: input event to drawn lines', keystroke(treeView.container.querySelector('.search')!), long);
});
