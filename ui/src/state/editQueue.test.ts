import { describe, expect, it } from 'vitest';
import type { Edit } from '../types/edits';
import { applyResultFixture } from '../testing/fixtures';
import { FakeInvoke, settle } from '../testing/fakeInvoke';
import { EditQueue } from './editQueue.svelte';

const name = (value: string, id = '7'): Edit => ({ kind: 'SetThingText', reference_id: id, child: 'CustomName', value });
const date = (ticks: bigint): Edit => ({ kind: 'SetWorldTime', date_time_ticks: ticks, days_past: null });
const days = (n: number): Edit => ({ kind: 'SetWorldTime', date_time_ticks: null, days_past: n });

function queueWith(...edits: Edit[]) {
  const fake = new FakeInvoke();
  const queue = new EditQueue(fake.invoke);
  for (const edit of edits) queue.queueEdit(edit);
  return { fake, queue };
}

describe('queueEdit', () => {
  it('replaces a repeated key in place, keeping the first position', () => {
    const { queue } = queueWith(days(1), name('A'), name('Ad'));
    expect(queue.queueEdit(name('Ada'))).toBe(2);
    expect(queue.edits).toEqual([days(1), name('Ada')]);
  });

  it('keeps a date and a days edit apart and replaces a second date', () => {
    const { queue } = queueWith(date(10n), days(3), date(20n));
    expect(queue.edits).toEqual([date(20n), days(3)]);
    expect(queue.pendingCountForTab('overview')).toBe(2);
  });

  it('keeps one restore box per six bounds, the later ores winning', () => {
    const box = (ores: string[] | null): Edit => ({
      kind: 'RestoreOresInBox',
      x_min: 0,
      x_max: 8,
      y_min: -2147483648,
      y_max: 2147483647,
      z_min: 0,
      z_max: 8,
      allowed_ores: ores,
    });
    const { queue } = queueWith(box(['Iron']), box(null));
    expect(queue.edits).toEqual([box(null)]);
  });

  it('queues no edit that names its record by an empty reference id', () => {
    const noId: Edit[] = [
      name('Ada', ''),
      { kind: 'SetThingNestedText', reference_id: '', container: 'WorldPosition', leaf: 'x', value: '1' },
      { kind: 'SetAtmosphereText', reference_id: '', child: 'Oxygen', value: '2' },
    ];
    const { queue } = queueWith(name('Bo'));
    for (const edit of noId) expect(queue.queueEdit(edit)).toBe(1);
    queue.queueNumberInput({ kind: 'atmosphere', reference_id: '', child: 'Volume' }, '5');
    expect(queue.edits).toEqual([name('Bo')]);
  });

  it('counts per tab from the edit alone', () => {
    const { queue } = queueWith(
      { kind: 'SetThingText', reference_id: '4001', child: 'CustomName', value: 'chip' },
      { kind: 'SetThingText', reference_id: '3002', child: 'HealthCurrent', value: '1' },
      { kind: 'SetThingText', reference_id: '4001', child: 'SourceCode', value: 'yield' },
    );
    expect(['things', 'players', 'chips', 'overview'].map((tab) => queue.pendingCountForTab(tab as never))).toEqual([1, 1, 1, 0]);
    expect(queue.pendingCount).toBe(3);
  });
});

describe('pendingValue and isPending', () => {
  const field = { kind: 'thing', reference_id: '7', child: 'CustomName' } as const;

  it('answers a queued empty text, not the fallback', () => {
    const { queue } = queueWith(name(''));
    expect(queue.pendingValue(field, 'Ada')).toBe('');
    expect(queue.isPending(field)).toBe(true);
  });

  it('gives the fallback unchanged without a match', () => {
    const { queue } = queueWith(name('x', '8'));
    expect(queue.pendingValue(field, 187.5)).toBe(187.5);
    expect(queue.isPending(field)).toBe(false);
  });

  it('discardEdits empties the queue and nothing else', () => {
    const { queue } = queueWith(name('x'));
    queue.lastError = 'old';
    queue.discardEdits();
    expect([queue.edits.length, queue.lastError, queue.saving]).toEqual([0, 'old', false]);
  });
});

describe('queueNumberInput and pendingWorldTime', () => {
  const field = { kind: 'thing', reference_id: '7', child: 'Mood' } as const;
  const mood = (value: string): Edit => ({ kind: 'SetThingText', reference_id: '7', child: 'Mood', value });
  // What a number input's text queues, as typed and through a writer that rounds to integers.
  const inputCases: { name: string; text: string; write?: (text: string) => string; queued: Edit[] }[] = [
    { name: 'a number as typed', text: '2.5', queued: [mood('2.5')] },
    { name: 'an input that holds no complete number', text: '', queued: [] },
    { name: 'the text the writer makes', text: '2.5', write: (text) => String(Math.round(Number(text))), queued: [mood('3')] },
    { name: 'nothing through the writer either', text: '', write: () => '0', queued: [] },
  ];
  for (const row of inputCases) {
    it(`queues ${row.name}`, () => {
      const { queue } = queueWith();
      queue.queueNumberInput(field, row.text, row.write);
      expect(queue.edits).toEqual(row.queued);
    });
  }

  it('answers the newest queued time of each member, null for a member no edit sets', () => {
    const { queue } = queueWith(days(4), name('A'));
    expect([queue.pendingWorldTime('date_time_ticks'), queue.pendingWorldTime('days_past')]).toEqual([null, 4]);
    queue.queueEdit(date(30n));
    queue.queueEdit(days(5));
    expect([queue.pendingWorldTime('date_time_ticks'), queue.pendingWorldTime('days_past')]).toEqual([30n, 5]);
  });
});

describe('saveEdits', () => {
  it('sends nothing with an empty queue', async () => {
    const { fake, queue } = queueWith();
    queue.lastError = 'kept';
    expect(await queue.saveEdits()).toBeNull();
    expect(fake.calls).toEqual([]);
    expect(queue.lastError).toBe('kept');
  });

  it('sends the queue in order and empties it on success', async () => {
    const { fake, queue } = queueWith(name('Ada'), date(133794627166458378n));
    const saved = queue.saveEdits();
    expect(queue.saving).toBe(true);
    const call = fake.take('cmd_apply_edits');
    expect(call.args).toEqual({ edits: [name('Ada'), date(133794627166458378n)] });
    call.resolve(applyResultFixture);
    expect(await saved).toEqual(applyResultFixture);
    expect([queue.edits.length, queue.saving, queue.lastResult]).toEqual([0, false, applyResultFixture]);
  });

  it('keeps edits queued during the call, a field queued again included', async () => {
    const { fake, queue } = queueWith(name('Ada'), days(5));
    const saved = queue.saveEdits();
    queue.queueEdit(name('Ada Lovelace')); // the same field, queued again mid-call
    queue.queueEdit(date(1n)); // a new field
    await fake.answer('cmd_apply_edits', applyResultFixture);
    await saved;
    expect(queue.edits).toEqual([name('Ada Lovelace'), date(1n)]);
  });

  it('keeps every edit in order after a failure and clears the error when the next save starts', async () => {
    const { fake, queue } = queueWith(name('Ada'), days(5));
    queue.lastResult = applyResultFixture;
    const failed = queue.saveEdits();
    await fake.fail('cmd_apply_edits', 'VALIDATION:validation: 2 structure(s) inside restore box');
    expect(await failed).toBeNull();
    expect(queue.edits).toEqual([name('Ada'), days(5)]);
    expect(queue.lastError).toBe('VALIDATION:validation: 2 structure(s) inside restore box');
    expect(queue.saving).toBe(false);

    const again = queue.saveEdits();
    expect(queue.lastError).toBeNull();
    expect(queue.lastResult).toEqual(applyResultFixture);
    await fake.fail('cmd_apply_edits', 'save archive: disk full');
    await again;
  });

  it('starts no second call while one runs', async () => {
    const { fake, queue } = queueWith(name('Ada'));
    const first = queue.saveEdits();
    expect(await queue.saveEdits()).toBeNull();
    expect(fake.names).toEqual(['cmd_apply_edits']);
    await fake.answer('cmd_apply_edits', applyResultFixture);
    await first;
    await settle();
  });
});
