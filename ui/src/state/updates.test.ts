import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { FakeInvoke, settle } from '../testing/fakeInvoke';
import { UpdateFlow, type DownloadEvent, type UpdateState } from './updates.svelte';

const release = { rid: 4, version: '0.2.0', currentVersion: '0.1.2', date: null, body: null };

function flowWith() {
  const fake = new FakeInvoke();
  const channels: ((message: DownloadEvent) => void)[] = [];
  const flow = new UpdateFlow({
    invoke: fake.invoke,
    channel: <T>(onmessage: (message: T) => void) => {
      channels.push(onmessage as (message: DownloadEvent) => void);
      return { toJSON: () => `__channel__:${channels.length}` };
    },
  });
  return { fake, flow, channels };
}

/** A flow whose check found `release`. */
async function available() {
  const setup = flowWith();
  const checked = setup.flow.checkForUpdate(true);
  await setup.fake.answer('updater.check', release);
  await checked;
  return setup;
}

let info: MockInstance;
let warn: MockInstance;
beforeEach(() => {
  info = vi.spyOn(console, 'info').mockImplementation(() => {});
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  info.mockRestore();
  warn.mockRestore();
});

describe('checkForUpdate', () => {
  it('is checking before its first await, so a double click checks once', async () => {
    const { fake, flow } = flowWith();
    const first = flow.checkForUpdate(true);
    expect(flow.updateState).toBe('checking');
    const second = flow.checkForUpdate(true);
    await fake.answer('updater.check', null);
    await Promise.all([first, second]);
    expect(fake.names).toEqual(['updater.check']);
    expect(flow.updateState).toBe('uptodate');
  });

  it.each<{ name: string; manual: boolean; answer: unknown; fails?: string; state: UpdateState; error: string | null }>([
    { name: 'a manual check that finds nothing', manual: true, answer: null, state: 'uptodate', error: null },
    { name: 'a silent check that finds nothing', manual: false, answer: null, state: 'idle', error: null },
    { name: 'a manual check that finds a release', manual: true, answer: release, state: 'available', error: null },
    { name: 'a silent check that finds a release', manual: false, answer: release, state: 'available', error: null },
    {
      name: 'a failed manual check',
      manual: true,
      answer: null,
      fails: 'Could not fetch a valid release JSON from the remote',
      state: 'error',
      error: 'Could not fetch a valid release JSON from the remote',
    },
    { name: 'a failed silent check', manual: false, answer: null, fails: 'offline', state: 'error', error: 'offline' },
    { name: 'a manual check without a channel', manual: true, answer: { channel: 'none' }, state: 'nochannel', error: null },
    { name: 'a silent check without a channel', manual: false, answer: { channel: 'none' }, state: 'idle', error: null },
  ])('ends $name in $state', async ({ manual, answer, fails, state, error }) => {
    const { fake, flow } = flowWith();
    const checked = flow.checkForUpdate(manual);
    if (fails !== undefined) await fake.fail('updater.check', fails);
    else await fake.answer('updater.check', answer);
    await checked;
    expect(flow.updateState).toBe(state);
    expect(flow.updateError).toBe(error);
    expect(flow.pendingUpdate).toEqual(state === 'available' ? release : null);
  });

  it('a manual check drops the held release at once and lets the shell release it; a new check clears the error', async () => {
    const { fake, flow } = await available();
    const checked = flow.checkForUpdate(true);
    expect(flow.pendingUpdate).toBeNull();
    expect(fake.take('resources.close').args).toEqual({ rid: 4 });
    await fake.fail('updater.check', 'offline');
    await checked;
    expect([flow.updateState, flow.updateError]).toEqual(['error', 'offline']);

    const again = flow.checkForUpdate(true);
    expect([flow.updateState, flow.updateError]).toEqual(['checking', null]);
    await fake.answer('updater.check', { ...release, rid: 5 });
    await again;
    expect(flow.pendingUpdate?.rid).toBe(5);
  });
});

describe('installUpdate', () => {
  it('downloads with a channel whose events go to the console, and restarts only once the install resolved', async () => {
    const { fake, flow, channels } = await available();
    const installing = flow.installUpdate();
    expect(flow.updateState).toBe('downloading');
    const call = fake.take('updater.download_and_install');
    expect(JSON.parse(JSON.stringify(call.args))).toEqual({ rid: 4, onEvent: '__channel__:1' });

    channels[0]({ event: 'Started', data: { contentLength: 1000 } });
    channels[0]({ event: 'Progress', data: { chunkLength: 600 } });
    channels[0]({ event: 'Progress', data: { chunkLength: 400 } });
    channels[0]({ event: 'Finished' });
    expect(info.mock.calls).toEqual([
      ['update download started', 1000],
      ['update progress', 600],
      ['update progress', 400],
      ['update download finished'],
    ]);
    await settle();
    expect(fake.pending('process.restart')).toBe(0);

    call.resolve(null);
    await settle();
    expect(fake.pending('process.restart')).toBe(1);
    expect(flow.updateState).toBe('downloading');
    await fake.fail('process.restart', 'restart failed: No such file or directory');
    await installing;
    expect([flow.updateState, flow.updateError]).toEqual(['error', 'restart failed: No such file or directory']);
  });

  it('a failed install shows the error, keeps the record and is not offered again until a check', async () => {
    const { fake, flow } = await available();
    const installing = flow.installUpdate();
    await fake.fail('updater.download_and_install', 'The signature verification failed');
    await installing;
    expect([flow.updateState, flow.updateError]).toEqual(['error', 'The signature verification failed']);
    expect(flow.pendingUpdate).toEqual(release);
    expect(fake.pending('process.restart')).toBe(0);

    await flow.installUpdate();
    expect(fake.names.filter((name) => name === 'updater.download_and_install')).toHaveLength(1);
  });

  it('starts only from available, and no check starts while it runs', async () => {
    const { fake, flow } = flowWith();
    await flow.installUpdate();
    const checked = flow.checkForUpdate(false);
    await flow.installUpdate(); // checking
    await fake.answer('updater.check', null);
    await checked;
    await flow.installUpdate(); // idle
    expect(fake.names).toEqual(['updater.check']);

    const ready = await available();
    void ready.flow.installUpdate();
    await ready.flow.checkForUpdate(true);
    await ready.flow.installUpdate();
    expect(ready.fake.names).toEqual(['updater.check', 'updater.download_and_install']);
    expect(ready.flow.updateState).toBe('downloading');
  });
});
