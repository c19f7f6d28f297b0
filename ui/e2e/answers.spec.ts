// The page's answer types and fixtures against what the native side really
// answers: every member the fixture has, the answer has, and no more, with the
// same kinds of values. Commands not built yet are noted and left out.
import * as fixtures from '../src/testing/fixtures';
import { expect, test } from './fixtures';

/** Differences between `actual` and `wanted` below `at`; a null on either side matches anything. */
function differences(actual: unknown, wanted: unknown, at: string): string[] {
  if (actual === null || wanted === null) return [];
  const kind = (value: unknown) => (Array.isArray(value) ? 'array' : typeof value);
  if (kind(actual) !== kind(wanted)) return [`${at}: ${kind(actual)} where the page expects ${kind(wanted)}`];
  if (Array.isArray(actual) && Array.isArray(wanted)) {
    if (actual.length === 0 || wanted.length === 0) return [];
    return differences(actual[0], wanted[0], `${at}[0]`);
  }
  if (typeof actual !== 'object') return [];
  const a = actual as Record<string, unknown>;
  const w = wanted as Record<string, unknown>;
  const out: string[] = [];
  for (const key of Object.keys(w)) {
    if (!(key in a)) out.push(`${at}.${key}: missing from the answer`);
    else out.push(...differences(a[key], w[key], `${at}.${key}`));
  }
  for (const key of Object.keys(a)) if (!(key in w)) out.push(`${at}.${key}: not in the page's types`);
  return out;
}

test('answers have the shapes of the page’s types', async ({ app }, testInfo) => {
  const save = app.profile.saves.mars;
  const calls: { cmd: string; args: object; fixture: unknown }[] = [
    { cmd: 'cmd_discover_saves', args: {}, fixture: fixtures.discoveryFixture },
    { cmd: 'cmd_load_world', args: { savePath: save }, fixture: fixtures.loadWorldFixture },
    { cmd: 'cmd_get_terrain_snapshot', args: {}, fixture: fixtures.terrainSnapshotFixture },
    { cmd: 'cmd_get_world_overlay', args: {}, fixture: fixtures.worldOverlayFixture },
    { cmd: 'cmd_get_simulated_veins', args: {}, fixture: fixtures.simulatedVeinsRowsFixture },
    { cmd: 'cmd_get_battery_overlay', args: {}, fixture: fixtures.batteryOverlayFixture },
    { cmd: 'cmd_load_world_detail', args: { savePath: save }, fixture: fixtures.worldDetailFixture },
    { cmd: 'cmd_load_recipes', args: { installRoot: null }, fixture: fixtures.recipesFixture },
    {
      cmd: 'cmd_apply_edits',
      args: { edits: [{ kind: 'SetWorldTime', date_time_ticks: null, days_past: 43 }] },
      fixture: fixtures.applyResultFixture,
    },
  ];
  const answers = app.invoke(calls);
  const problems: string[] = [];
  const notBuilt: string[] = [];
  calls.forEach((call, index) => {
    const answer = answers[index];
    if (!answer.ok) {
      if (answer.error === `${call.cmd} is not available yet in this build`) notBuilt.push(call.cmd);
      else problems.push(`${call.cmd} failed: ${answer.error}`);
      return;
    }
    problems.push(...differences(answer.value, call.fixture, call.cmd));
  });
  if (notBuilt.length > 0) testInfo.annotations.push({ type: 'not built yet', description: notBuilt.join(', ') });
  expect(problems).toEqual([]);

  // The blocked-box answer of the restore check, parsed as the Ores view will.
  const [blocked] = app.invoke([
    { cmd: 'cmd_load_world', args: { savePath: save } },
    { cmd: 'cmd_validate_restore', args: { xMin: -100000, xMax: 100000, zMin: -100000, zMax: 100000 } },
  ]).slice(1);
  if (!blocked.ok && blocked.error.startsWith('BLOCKED:')) {
    expect(differences(JSON.parse(blocked.error.slice('BLOCKED:'.length)), fixtures.restoreBlockedFixture, 'RestoreBlocked')).toEqual([]);
  } else if (!(!blocked.ok && blocked.error.endsWith('is not available yet in this build'))) {
    throw new Error(`the sample save's structures should block a box around the world: ${JSON.stringify(blocked)}`);
  }
});
