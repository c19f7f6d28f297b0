import { describe, expect, it } from 'vitest';
import { applyResultFixture } from '../testing/fixtures';
import {
  baseName,
  lastComponent,
  pathPieces,
  pendingEditsText,
  plural,
  resultCountsText,
  resultNotes,
  shortInstallPath,
  ticksToDate,
} from './format';
import { unixEpochTicks } from './ticks';
import { pinLocaleAndUtc } from '../testing/pinned';

pinLocaleAndUtc();

describe('resultCountsText', () => {
  const none = { ...applyResultFixture, time_set: false };
  const cases = [
    { name: 'nothing counted', result: none, text: '' },
    {
      name: 'every part in order, blocks plural at 1',
      result: { ...none, things_modified: 1, atmospheres_modified: 2, time_set: true, blocks_restored: 1 },
      text: '1 thing, 2 atmos, time, 1 blocks',
    },
    { name: 'things plural', result: { ...none, things_modified: 3 }, text: '3 things' },
    { name: 'blocks with digit grouping', result: { ...none, blocks_restored: 12345 }, text: '12,345 blocks' },
    {
      name: 'veins and voxels are not shown',
      result: { ...none, veins_touched: 4, voxels_refilled: 900 },
      text: '',
    },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(resultCountsText(row.result)).toBe(row.text);
    });
  }
});

describe('resultNotes', () => {
  const cases = [
    { name: 'a clean save says nothing more', result: applyResultFixture, unmatched: null, warnings: [] },
    {
      name: 'each kind of unmatched edit, in the order sent',
      result: {
        ...applyResultFixture,
        unmatched: [
          { kind: 'SetThingText', reference_id: '123', child: 'Health' },
          { kind: 'SetThingNestedText', reference_id: '7', child: 'DamageState/Brute' },
          { kind: 'SetWorldTime', reference_id: '', child: 'DateTime' },
        ] as const,
      },
      unmatched: 'but 3 edits matched nothing: SetThingText #123 Health, SetThingNestedText #7 DamageState/Brute, SetWorldTime DateTime',
      warnings: [],
    },
    {
      name: 'one edit in the singular, and the warnings as sent',
      result: {
        ...applyResultFixture,
        unmatched: [{ kind: 'SetAtmosphereText', reference_id: '9', child: 'Volume' }] as const,
        warnings: ['syncing the save folder failed: Input/output error'],
      },
      unmatched: 'but 1 edit matched nothing: SetAtmosphereText #9 Volume',
      warnings: ['syncing the save folder failed: Input/output error'],
    },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(resultNotes({ ...row.result, unmatched: [...row.result.unmatched] })).toEqual({ unmatched: row.unmatched, warnings: row.warnings });
    });
  }
});

describe('path texts', () => {
  it('baseName takes what follows the last separator of either kind', () => {
    const rows = [
      ['/home/ada/saves/Mars.bak-20260316T0912Z', 'Mars.bak-20260316T0912Z'],
      ['C:\\Users\\ada\\saves\\Mars.bak-1', 'Mars.bak-1'],
      ['C:\\Users/ada\\saves/Mars.bak-2', 'Mars.bak-2'],
      ['plain', 'plain'],
    ];
    for (const [path, name] of rows) expect(baseName(path)).toBe(name);
  });

  it('lastComponent skips empty pieces and gives null when none is left', () => {
    const rows: [string, string | null][] = [
      ['/a/b/Mars Colony.save', 'Mars Colony.save'],
      ['C:\\saves\\Mars\\', 'Mars'],
      ['//', null],
      ['', null],
    ];
    for (const [path, name] of rows) expect(lastComponent(path)).toBe(name);
  });

  it('shortInstallPath keeps the last three slash pieces', () => {
    const rows = [
      ['/home/ada/.steam/steamapps/common/Stationeers', 'steamapps/common/Stationeers'],
      ['C:\\Program Files\\Steam\\Stationeers', 'C:\\Program Files\\Steam\\Stationeers'],
      ['a/b', 'a/b'],
    ];
    for (const [root, short] of rows) expect(shortInstallPath(root)).toBe(short);
  });

  it('pathPieces cuts after each separator and loses nothing', () => {
    const rows: [string, string[]][] = [
      ['steamapps/common/Stationeers', ['steamapps/', 'common/', 'Stationeers']],
      ['C:\\Steam\\Stationeers', ['C:\\', 'Steam\\', 'Stationeers']],
      ['/root/', ['/', 'root/']],
      ['Stationeers', ['Stationeers']],
    ];
    for (const [path, pieces] of rows) expect(pathPieces(path)).toEqual(pieces);
  });
});

describe('counts before a word', () => {
  it('plural has no "s" at exactly 1 and groups digits', () => {
    expect([plural(0, 'save'), plural(1, 'save'), plural(1200, 'save')]).toEqual(['0 saves', '1 save', '1,200 saves']);
    expect([pendingEditsText(1), pendingEditsText(3)]).toEqual(['1 pending edit', '3 pending edits']);
  });
});

describe('ticksToDate', () => {
  const cases = [
    { name: 'ticks 0 is no date', ticks: 0n, text: '—' },
    { name: 'before 1970 is no date', ticks: unixEpochTicks - 10000n, text: '—' },
    { name: 'the epoch itself', ticks: unixEpochTicks, text: 'Jan 1, 1970, 12:00 AM' },
    { name: 'a real save', ticks: 133794627166458378n, text: 'Dec 23, 2024, 9:25 PM' },
    { name: 'the largest 64-bit count is still a date', ticks: 9223372036854775807n, text: 'Sep 14, 30828, 2:48 AM' },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(ticksToDate(row.ticks)).toBe(row.text);
    });
  }
});
