import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { EditQueue } from '../../state/editQueue.svelte';
import { FakeInvoke } from '../../testing/fakeInvoke';
import { pinLocaleAndUtc } from '../../testing/pinned';
import { chip, worldDetail } from '../../testing/worldDetail';
import type { ChipDetail } from '../../types/answers';
import ChipsView from './ChipsView.svelte';

pinLocaleAndUtc();

const base = [
  chip('4001', { custom_name: 'Furnace control', source_code: 'alias furnace d0\nyield\nj 0', line_count: 3 }),
  chip('4002', { custom_name: '', source_code: 'yield', line_count: 1 }),
  chip('4003', { custom_name: 'Empty', source_code: '', line_count: 0 }),
];

function view(chips: ChipDetail[] = base) {
  const user = userEvent.setup();
  const queue = new EditQueue(new FakeInvoke().invoke);
  const result = render(ChipsView, { detail: worldDetail({ chips }), queue });
  const entries = () =>
    [...result.container.querySelectorAll('.entry')].map((entry) => ({
      text: [...entry.children].map((part) => part.textContent).join(' | '),
      active: entry.classList.contains('active'),
      dot: entry.querySelector('.pending-dot')?.getAttribute('title') ?? null,
    }));
  const name = () => result.container.querySelector('.name input') as HTMLInputElement;
  const source = () => result.container.querySelector('textarea') as HTMLTextAreaElement;
  const entry = (i: number) => result.container.querySelectorAll('.entry')[i] as HTMLElement;
  return { user, queue, result, entries, name, source, entry };
}

describe('ChipsView', () => {
  it('says when the save has no chip', () => {
    const { result } = view([]);
    expect(result.container.querySelector('.empty')).toHaveTextContent(
      'No ProgrammableChipSaveData entries in this save.',
    );
    expect(result.container.querySelector('.empty code')).toHaveTextContent('ProgrammableChipSaveData');
  });

  it('lists every chip with its loaded line count and opens the first one', () => {
    const { entries, name, source, result } = view();
    expect(entries()).toEqual([
      { text: 'Furnace control | ItemIntegratedCircuit10 · 3 lines', active: true, dot: null },
      { text: 'Chip #4002 | ItemIntegratedCircuit10 · 1 line', active: false, dot: null },
      { text: 'Empty | ItemIntegratedCircuit10 · 0 lines', active: false, dot: null },
    ]);
    expect(name().value).toBe('Furnace control');
    expect(name()).toHaveAttribute('placeholder', 'Chip #4001');
    expect(result.container.querySelector('.ref')).toHaveTextContent('Ref 4001 · ItemIntegratedCircuit10');
    expect(source().value).toBe('alias furnace d0\nyield\nj 0');
    expect(source()).toHaveAttribute('placeholder', '— no source code —');
    expect(source()).toHaveAttribute('spellcheck', 'false');
  });

  it('queues the whole source on every keystroke as one entry; the line count stays the loaded one', async () => {
    const { user, queue, source, entries } = view();
    await user.type(source(), '\nabc');
    expect(queue.edits).toEqual([
      { kind: 'SetThingText', reference_id: '4001', child: 'SourceCode', value: 'alias furnace d0\nyield\nj 0\nabc' },
    ]);
    expect(source()).toHaveClass('dirty');
    expect(entries()[0]).toEqual({
      text: 'Furnace control● | ItemIntegratedCircuit10 · 3 lines',
      active: true,
      dot: 'Pending edit',
    });
    expect(queue.pendingCountForTab('chips')).toBe(1);
  });

  it('keeps each chip’s edits when another chip is chosen and shows them on return', async () => {
    const { user, queue, source, name, entry, entries } = view();
    await user.type(source(), '!');
    await user.click(entry(1));
    expect(source().value).toBe('yield');
    expect(source()).not.toHaveClass('dirty');
    await user.clear(source());
    await user.type(source(), 'j 1');
    await user.type(name(), 'Pump');
    expect(queue.pendingCountForTab('chips')).toBe(2);
    expect(queue.pendingCountForTab('things')).toBe(1);
    expect(entries().map((e) => e.dot)).toEqual(['Pending edit', 'Pending edit', null]);
    await user.click(entry(0));
    expect(source().value).toBe('alias furnace d0\nyield\nj 0!');
    expect(entries()[1].text).toBe('Pump● | ItemIntegratedCircuit10 · 1 line');
  });

  it('lists a chip whose queued name is empty by its id', async () => {
    const { user, name, entries, queue } = view();
    await user.clear(name());
    expect(queue.edits).toEqual([{ kind: 'SetThingText', reference_id: '4001', child: 'CustomName', value: '' }]);
    expect(entries()[0].text).toBe('Chip #4001● | ItemIntegratedCircuit10 · 3 lines');
    expect(name()).toHaveClass('dirty');
  });

  it('opens the first chip when a reload no longer has the chosen one', async () => {
    const { user, entry, result, source, entries } = view();
    await user.click(entry(2));
    expect(entries()[2].active).toBe(true);
    await result.rerender({ detail: worldDetail({ chips: [base[1], base[0]] }) });
    expect(entries().map((e) => e.active)).toEqual([true, false]);
    expect(source().value).toBe('yield');
    expect(screen.queryByText('Select a chip on the left.')).toBeNull();
  });
});
