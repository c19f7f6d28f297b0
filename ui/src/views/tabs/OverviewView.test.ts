import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import { EditQueue } from '../../state/editQueue.svelte';
import { FakeInvoke } from '../../testing/fakeInvoke';
import type { LoadWorldResult } from '../../types/answers';
import { loadWorldFixture } from '../../testing/fixtures';
import OverviewView from './OverviewView.svelte';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { unixEpochTicks } from '../../shared/ticks';

pinLocaleAndUtc();

function overview(change: Partial<LoadWorldResult> = {}, meta: Partial<LoadWorldResult['meta']> = {}) {
  const queue = new EditQueue(new FakeInvoke().invoke);
  const summary = { ...loadWorldFixture, ...change, meta: { ...loadWorldFixture.meta, ...meta } };
  const view = render(OverviewView, { summary, queue });
  const $ = (selector: string) => view.container.querySelector(selector) as HTMLElement;
  const value = (label: string) =>
    [...view.container.querySelectorAll('dt')].find((dt) => dt.textContent === label)!.nextElementSibling as HTMLElement;
  return { queue, view, $, value };
}

describe('OverviewView', () => {
  it('shows the summary, counts grouped and missing values as "—"', () => {
    const { $, value } = overview(
      { world_setting: null, difficulty: null, save_path: 'C:\\saves\\Mars\\Mars.save' },
      { world_name: '', id: '' },
    );
    expect($('.title')).toHaveTextContent('Mars Colony ·');
    expect(value('World name')).toHaveTextContent('—');
    expect(value('World setting')).toHaveTextContent('—');
    expect(value('Difficulty')).toHaveTextContent('—');
    expect(value('Save Id')).toHaveTextContent('—');
    expect(value('File')).toHaveTextContent('Mars.save');
    expect(value('Things')).toHaveTextContent('1,052');
    expect(value('DateTime ticks')).toHaveTextContent('133794627166458378');
  });

  it('shows ticks 0 as no date, an empty date input and the ticks row 0', () => {
    const { $, value } = overview({}, { date_time_ticks: 0n });
    expect($('.saved-date')).toHaveTextContent('—');
    expect(($('.date-input') as HTMLInputElement).value).toBe('');
    expect(value('DateTime ticks')).toHaveTextContent(/^0$/);
  });

  it('shows saved ticks with every digit and the input cut to the minute', () => {
    const { $ } = overview();
    expect(($('.date-input') as HTMLInputElement).value).toBe('2024-12-23T21:25');
    expect($('.saved-date')).toHaveTextContent('Dec 23, 2024, 9:25 PM');
  });

  it('queues an exact date edit; the saved date beside it stays', async () => {
    const { $, queue, value } = overview();
    await fireEvent.input($('.date-input'), { target: { value: '2031-07-15T08:45' } });
    const ticks = unixEpochTicks + BigInt(Date.UTC(2031, 6, 15, 8, 45)) * 10000n;
    expect(queue.edits).toEqual([{ kind: 'SetWorldTime', date_time_ticks: ticks, days_past: null }]);
    expect(value('DateTime ticks')).toHaveTextContent(ticks.toString());
    expect($('.saved-date')).toHaveTextContent('Dec 23, 2024, 9:25 PM');
    expect($('.date-input')).toHaveClass('dirty');
    expect($('.days-input')).not.toHaveClass('dirty');
    expect($('[data-group="Time"] .pending-dot')).toHaveAttribute('title', 'Pending edit');
  });

  it('queues a year typed digit by digit only once it is whole, and never blanks the input', async () => {
    const { $, queue, value } = overview();
    const input = $('.date-input') as HTMLInputElement;
    for (const year of ['0002', '0020', '0203']) {
      input.value = `${year}-12-23T21:25`;
      await fireEvent.input(input);
      expect(queue.edits, year).toEqual([]);
      expect(input.value, year).toBe(`${year}-12-23T21:25`);
    }
    input.value = '2031-12-23T21:25';
    await fireEvent.input(input);
    const ticks = unixEpochTicks + BigInt(Date.UTC(2031, 11, 23, 21, 25)) * 10000n;
    expect(queue.edits).toEqual([{ kind: 'SetWorldTime', date_time_ticks: ticks, days_past: null }]);
    expect(input.value).toBe('2031-12-23T21:25');
    expect(value('DateTime ticks')).toHaveTextContent(ticks.toString());
  });

  it('shows the queued date again when the user leaves a year half typed', async () => {
    const { $, queue } = overview();
    const input = $('.date-input') as HTMLInputElement;
    input.value = '0002-12-23T21:25';
    await fireEvent.input(input);
    await fireEvent.blur(input);
    expect(input.value).toBe('2024-12-23T21:25');
    expect(queue.edits).toEqual([]);
  });

  it('ignores an emptied date input', async () => {
    const { $, queue } = overview();
    await fireEvent.input($('.date-input'), { target: { value: '' } });
    expect(queue.edits).toEqual([]);
  });

  it('"−" at 0 days queues 0 and marks the input and the Time header', async () => {
    const { $, queue, view } = overview({}, { days_past: 0 });
    expect($('[data-group="Time"] .pending-dot')).toBeNull();
    await fireEvent.click(view.getByTitle('-1 day'));
    expect(queue.edits).toEqual([{ kind: 'SetWorldTime', date_time_ticks: null, days_past: 0 }]);
    expect($('.days-input')).toHaveClass('dirty');
    expect($('[data-group="Time"] .pending-dot')).not.toBeNull();
  });

  it('typing 1, 5, 0 into the emptied days input leaves one entry of 150', async () => {
    const { $, queue, view } = overview();
    const days = $('.days-input') as HTMLInputElement;
    for (const text of ['', '1', '15', '150']) await fireEvent.input(days, { target: { value: text } });
    expect(queue.edits).toEqual([{ kind: 'SetWorldTime', date_time_ticks: null, days_past: 150 }]);
    await fireEvent.click(view.getByTitle('+1 day'));
    expect(queue.edits).toEqual([{ kind: 'SetWorldTime', date_time_ticks: null, days_past: 151 }]);
    expect(days.value).toBe('151');
  });

  it('returns to the saved values after a discard', async () => {
    const { $, queue, value } = overview();
    await fireEvent.input($('.date-input'), { target: { value: '2031-07-15T08:45' } });
    await fireEvent.input($('.days-input'), { target: { value: '-3' } });
    expect(queue.edits.map((edit) => edit.kind === 'SetWorldTime' && edit.days_past)).toEqual([null, 0]);
    queue.discardEdits();
    await Promise.resolve();
    expect(value('DateTime ticks')).toHaveTextContent('133794627166458378');
    expect(($('.days-input') as HTMLInputElement).value).toBe('42');
    expect($('.date-input')).not.toHaveClass('dirty');
  });

  it('says when world.xml gave nothing and when the world has no terrain', () => {
    const { $ } = overview({ thing_type_counts: [], has_terrain: false, install_root: null });
    expect($('[data-group="Things by type"]')).toHaveTextContent('No world.xml available.');
    expect($('[data-group="Things by type"] code')).toHaveTextContent('world.xml');
    expect($('.no-terrain')).toHaveTextContent(
      'No terrain data found for Mars in any discovered install — the Ores tab is disabled.',
    );
    expect($('.install')).toBeNull();
  });

  it('shows why world.xml did not read where its counts would be, and no counts it does not have', () => {
    const damaged = 'could not read world.xml from /saves/Mars/Mars.save: CRC error';
    const missingEntry = 'save archive /saves/Mars/Mars.save does not contain world.xml';
    const cases = [
      { error: damaged, shown: `world.xml could not be read: ${damaged}`, players: '—', chips: '—' },
      { error: missingEntry, shown: 'No world.xml available.', players: '0', chips: '0' },
    ];
    for (const c of cases) {
      const { $, value, view } = overview({ thing_type_counts: [], human_count: 0, chip_count: 0, summary_error: c.error });
      const group = $('[data-group="Things by type"]');
      expect(group, c.error).toHaveTextContent(c.shown);
      expect(group.querySelector('.summary-error') !== null, c.error).toBe(c.error === damaged);
      expect(value('Players (HumanSaveData)'), c.error).toHaveTextContent(c.players);
      expect(value('IC10 chips'), c.error).toHaveTextContent(c.chips);
      expect(value('Things'), c.error).toHaveTextContent('1,052');
      view.unmount();
    }
  });
});
