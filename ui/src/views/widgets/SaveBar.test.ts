import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setLocale } from '../../shared/intl';
import { AppShellState } from '../../state/appShell.svelte';
import { EditQueue } from '../../state/editQueue.svelte';
import { FakeInvoke, nextTask } from '../../testing/fakeInvoke';
import type { Edit } from '../../types/edits';
import { applyResultFixture, loadWorldFixture } from '../../testing/fixtures';
import SaveBar from './SaveBar.svelte';
import SaveResult from './SaveResult.svelte';

beforeAll(() => setLocale('en-US'));
afterAll(() => setLocale(undefined));

/** The save controls and the result line below them, over one frame and queue. */
function bar(...edits: Edit[]) {
  const fake = new FakeInvoke();
  const queue = new EditQueue(fake.invoke);
  const shell = new AppShellState({ invoke: fake.invoke, queue, ask: () => Promise.resolve(false), toastMs: 0 });
  shell.summary = loadWorldFixture;
  for (const edit of edits) queue.queueEdit(edit);
  render(SaveBar, { shell });
  render(SaveResult, { shell });
  const view = { container: document.body };
  return { fake, queue, shell, view };
}

const field = (child: string): Edit => ({ kind: 'SetThingText', reference_id: '1', child, value: 'x' });

describe('SaveBar', () => {
  it('is hidden without a save, or with nothing to show', async () => {
    const { view, shell, queue } = bar();
    const shown = () => [view.container.querySelector('.save-controls'), view.container.querySelector('.save-result')];
    expect(shown()).toEqual([null, null]);
    queue.lastError = 'x';
    queue.queueEdit(field('A'));
    shell.summary = null;
    await Promise.resolve();
    expect(shown()).toEqual([null, null]);
  });

  it('counts one edit in the singular and three in the plural', async () => {
    const { view, queue } = bar(field('A'));
    expect(view.container.querySelector('.pending-count')).toHaveTextContent(/^1 pending edit$/);
    queue.queueEdit(field('B'));
    queue.queueEdit(field('C'));
    await Promise.resolve();
    expect(view.container.querySelector('.pending-count')).toHaveTextContent(/^3 pending edits$/);
  });

  it('shows the toast with the counts and the backup file name, the whole path as its tooltip', async () => {
    const { view, queue } = bar();
    const backup = 'C:\\Users\\ada\\saves\\Mars\\Mars.save.bak-20260316T0912Z';
    queue.lastResult = { ...applyResultFixture, things_modified: 1, atmospheres_modified: 2, blocks_restored: 12345, backup_path: backup };
    await Promise.resolve();
    const toast = view.container.querySelector('.save-toast')!;
    expect(toast).toHaveTextContent(/^✓ Saved 1 thing, 2 atmos, time, 12,345 blocks → Mars.save.bak-20260316T0912Z$/);
    expect(screen.getByTitle(backup)).toHaveTextContent('→ Mars.save.bak-20260316T0912Z');
    // The result stands apart from the save controls: it never takes their place, nor a tab's.
    expect(view.container.querySelector('.save-controls')).toBeNull();
    await fireEvent.click(toast);
    expect(queue.lastResult).toBeNull();
    expect(view.container.querySelector('.save-result')).toBeNull();
  });

  it('names the edits that matched nothing and the warnings, and keeps them up until dismissed', async () => {
    const { view, shell, fake, queue } = bar(field('A'), field('B'));
    const saving = shell.saveAndReload();
    await fake.answer('cmd_apply_edits', {
      ...applyResultFixture,
      things_modified: 1,
      time_set: false,
      backup_path: '',
      unmatched: [
        { kind: 'SetThingText', reference_id: '1', child: 'B' },
        { kind: 'SetWorldTime', reference_id: '', child: 'DaysPast' },
      ],
      warnings: ['syncing the save folder failed: Input/output error'],
    });
    await fake.answer('cmd_load_world', loadWorldFixture);
    await saving;
    await nextTask();
    const toast = view.container.querySelector('.save-toast')!;
    expect(toast).toHaveTextContent(
      '✓ Saved 1 thing but 2 edits matched nothing: SetThingText #1 B, SetWorldTime DaysPast ⚠ syncing the save folder failed: Input/output error',
    );
    // The timer that takes a plain toast away has run; this one stays.
    expect(queue.lastResult).not.toBeNull();
    await fireEvent.click(toast);
    expect(view.container.querySelector('.save-toast')).toBeNull();
  });

  it('lets a plain toast go once the reload is over', async () => {
    const { view, shell, fake } = bar(field('A'));
    const saving = shell.saveAndReload();
    await fake.answer('cmd_apply_edits', applyResultFixture);
    await fake.answer('cmd_load_world', loadWorldFixture);
    await saving;
    expect(view.container.querySelector('.save-toast')).not.toBeNull();
    await nextTask();
    expect(view.container.querySelector('.save-toast')).toBeNull();
  });

  it('reads only "✓ Saved" for a result that counts nothing and wrote nothing', async () => {
    const { view, queue } = bar();
    queue.lastResult = { ...applyResultFixture, time_set: false, backup_path: '' };
    await Promise.resolve();
    expect(view.container.querySelector('.save-toast')).toHaveTextContent(/^✓ Saved$/);
  });

  it('disables both buttons while saving and reads "Saving…"', async () => {
    const { view, shell, fake } = bar(field('A'));
    void shell.saveAndReload();
    await Promise.resolve();
    const save = view.container.querySelector('.save-btn')!;
    expect(save).toHaveTextContent('Saving…');
    expect(save).toBeDisabled();
    expect(view.container.querySelector('.discard-btn')).toBeDisabled();
    await fake.fail('cmd_apply_edits', 'terrain: bad');
  });

  it('keeps Save disabled until the reload after a save ends', async () => {
    const { view, shell, fake, queue } = bar(field('A'));
    const saving = shell.saveAndReload();
    queue.queueEdit(field('B'));
    await fake.answer('cmd_apply_edits', applyResultFixture);
    expect(shell.reloading).toBe(true);
    expect(view.container.querySelector('.save-btn')).toBeDisabled();
    expect(view.container.querySelector('.save-btn')).toHaveTextContent('Save');
    await fake.answer('cmd_load_world', loadWorldFixture);
    await saving;
    expect(view.container.querySelector('.save-btn')).toBeEnabled();
  });

  it('shows a failure beside the unchanged queue; a click removes only the failure', async () => {
    const { view, shell, fake, queue } = bar(field('A'));
    const saving = shell.saveAndReload();
    const text = '/saves/Mars/Mars.save changed on disk since it was loaded (the game may have saved it): load it again';
    await fake.fail('cmd_apply_edits', text);
    await saving;
    const failure = view.container.querySelector('.save-error')!;
    // The text exactly as sent, whole.
    expect(failure.textContent!.replace(/\s+/g, ' ').trim()).toBe(`✕ Save failed ${text}`);
    expect(view.container.querySelector('.pending-count')).toHaveTextContent('1 pending edit');
    await fireEvent.click(failure);
    expect(view.container.querySelector('.save-error')).toBeNull();
    expect(queue.pendingCount).toBe(1);
  });
});
