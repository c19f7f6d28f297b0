import { describe, expect, it } from 'vitest';
import { thing, things } from '../testing/worldDetail';
import type { ThingDetail } from '../types/answers';
import { buildThingTree, isContainerOpen, noContainerOpen, searchRoots, setContainerOpen, treeLines } from './thingTree';
import { searchTerm, thingRows, type ThingRow } from './things';

const all = () => true;
const none = () => false;
const refs = (rows: readonly ThingRow[]) => rows.map((row) => row.thing.reference_id);
const tree = (list: ThingDetail[]) => buildThingTree(thingRows(list));
const lines = (list: ReturnType<typeof treeLines>) =>
  list.map((line) => `${'  '.repeat(line.depth)}${line.thing.reference_id}${line.container ? `(${line.childCount})` : ''}`);

function search(list: ThingDetail[], text: string) {
  const rows = thingRows(list);
  return searchRoots(buildThingTree(rows), rows, searchTerm(text));
}

describe('tree roots', () => {
  it('puts containers first, then prefab by code units in lower case, then the leading integer of the id', () => {
    const list = things(
      ['1', { prefab: 'Alpha' }],
      ['2', { prefab: 'Zeta' }],
      ['3', { prefab: 'Banana' }],
      ['4', { prefab: 'apple' }],
      ['10', { prefab: 'Same' }],
      ['9', { prefab: 'Same' }],
      ['5', { prefab: 'item_b' }],
      ['6', { prefab: 'ItemA' }],
      ['20', { parent_reference_id: '2' }],
    );
    // Lower-cased, "item_b" comes before "itema" ("_" is 0x5f, "a" 0x61); as
    // saved, "ItemA" would come first ("A" is 0x41).
    expect(refs(tree(list).roots)).toEqual(['2', '1', '4', '3', '5', '6', '9', '10']);
  });

  it('has no root for things below a parent id that names no thing', () => {
    const list = things(['1'], ['2', { parent_reference_id: '77' }], ['3', { parent_reference_id: '2' }]);
    const built = tree(list);
    expect(refs(built.roots)).toEqual(['1']);
    expect(lines(treeLines(built, built.roots, all))).toEqual(['1']);
    expect(built.containers).toEqual(new Set(['77', '2']));
  });
});

describe('searchRoots', () => {
  const list = things(
    ['1', { prefab: 'StructureLocker' }],
    ['2', { prefab: 'ItemOre', parent_reference_id: '1' }],
    ['3124', { prefab: 'ItemNugget', parent_reference_id: '2' }],
    ['5', { prefab: 'StructureWall', custom_name: 'North wall' }],
    ['6', { prefab: 'StructureTank' }],
  );
  const cases: { name: string; search: string; kept: string[] }[] = [
    { name: 'an empty search keeps every root', search: '', kept: ['1', '6', '5'] },
    { name: 'a match two levels down keeps its root', search: '12', kept: ['1'] },
    { name: 'a root that matches itself', search: 'north', kept: ['5'] },
    { name: 'matches at several levels', search: 'item', kept: ['1'] },
    { name: 'the prefab of a root, any case', search: 'STRUCTURE', kept: ['1', '6', '5'] },
    { name: 'no match', search: 'zzz', kept: [] },
  ];
  it.each(cases)('$name', ({ search: text, kept }) => {
    expect(refs(search(list, text))).toEqual(kept);
  });
});

describe('treeLines', () => {
  const list = things(
    ['1', { prefab: 'Locker' }],
    ['3', { parent_reference_id: '1', parent_slot_id: '1' }],
    ['2', { parent_reference_id: '1', parent_slot_id: '0' }],
    ['4', { parent_reference_id: '2' }],
    ['9', { prefab: 'Wall' }],
  );
  const built = tree(list);

  it('draws the roots alone while closed', () => {
    expect(lines(treeLines(built, built.roots, none))).toEqual(['1(2)', '9']);
  });

  it('draws every subtree in children order while open', () => {
    expect(lines(treeLines(built, built.roots, all))).toEqual(['1(2)', '  2(1)', '    4', '  3', '9']);
  });

  it('draws the children of the open containers only, a closed one hiding all below it', () => {
    expect(lines(treeLines(built, built.roots, (id) => id === '1'))).toEqual(['1(2)', '  2(1)', '  3', '9']);
    expect(lines(treeLines(built, built.roots, (id) => id === '2'))).toEqual(['1(2)', '9']);
    expect(treeLines(built, built.roots, (id) => id === '1').map((line) => line.open)).toEqual([true, false, false, false]);
  });
});

describe('open containers', () => {
  type Step = [id: string, term: string, open: boolean];
  const cases: { name: string; steps: Step[]; term: string; open: string[] }[] = [
    { name: 'every container closed at first', steps: [], term: '', open: [] },
    { name: 'every container open during a search', steps: [], term: 'ingot', open: ['1', '2', '3'] },
    { name: 'opened without a search', steps: [['1', '', true]], term: '', open: ['1'] },
    { name: 'opened, then closed', steps: [['1', '', true], ['1', '', false]], term: '', open: [] },
    { name: 'closed during a search', steps: [['2', 'ingot', false]], term: 'ingot', open: ['1', '3'] },
    { name: 'closed during a search, open again for another term', steps: [['2', 'ingot', false]], term: 'copper', open: ['1', '2', '3'] },
    { name: 'closed during a search, reopened in it', steps: [['2', 'ingot', false], ['2', 'ingot', true]], term: 'ingot', open: ['1', '2', '3'] },
    { name: 'a search leaves the opened ones for when it ends', steps: [['3', '', true], ['3', 'ingot', false]], term: '', open: ['3'] },
    { name: 'what a search closed is not kept for the next one', steps: [['1', 'a', false], ['2', 'ab', false]], term: 'a', open: ['1', '2', '3'] },
  ];
  it.each(cases)('$name', ({ steps, term, open }) => {
    let state = noContainerOpen;
    for (const [id, at, to] of steps) state = setContainerOpen(state, id, at, to);
    expect(['1', '2', '3'].filter((id) => isContainerOpen(state, id, term))).toEqual(open);
  });
});

describe('repeated reference ids', () => {
  // A root with id 5 and a second thing with id 5 whose parent is 5: the second
  // lies below itself.
  const looped = things(['5', { prefab: 'Root' }], ['5', { prefab: 'Loop', parent_reference_id: '5' }], ['6', { parent_reference_id: '5' }]);

  it('ends the search and the drawing, drawing each thing once', () => {
    const built = tree(looped);
    expect(refs(search(looped, 'loop'))).toEqual(['5']);
    expect(refs(search(looped, 'nothing'))).toEqual([]);
    expect(lines(treeLines(built, built.roots, all))).toEqual(['5(2)', '  5(2)', '  6']);
  });

  it('ends on a cycle without a root', () => {
    const cycle = things(['1', { parent_reference_id: '2' }], ['2', { parent_reference_id: '1' }]);
    expect(tree(cycle).roots).toEqual([]);
    expect(search(cycle, '1')).toEqual([]);
  });

  it('walks a chain deeper than the call stack without recursion', () => {
    const depth = 50_000;
    const chain = [thing('1')];
    for (let i = 2; i <= depth; i += 1) chain.push(thing(String(i), { parent_reference_id: String(i - 1), prefab: 'Link' }));
    chain[depth - 1].prefab = 'Bottom';
    const built = tree(chain);
    expect(refs(search(chain, 'bottom'))).toEqual(['1']);
    const drawn = treeLines(built, built.roots, all);
    expect(drawn).toHaveLength(depth);
    expect(drawn[depth - 1].depth).toBe(depth - 1);
  });
});
