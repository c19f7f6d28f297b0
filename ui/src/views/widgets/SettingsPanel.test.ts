import { render, screen } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import { UpdateFlow } from '../../state/updates.svelte';
import { FakeInvoke } from '../../testing/fakeInvoke';
import SettingsPanel from './SettingsPanel.svelte';

describe('SettingsPanel', () => {
  it('offers the release as the version the shell names, build metadata and all', async () => {
    const fake = new FakeInvoke();
    const updates = new UpdateFlow({ invoke: fake.invoke, channel: () => ({ toJSON: () => '__channel__:1' }) });
    render(SettingsPanel, { appVersion: '0.1.2', updates });
    const checked = updates.checkForUpdate(false);
    const release = { rid: 4, currentVersion: '0.1.2', version: '0.2.0+b1', date: null, body: null };
    await fake.answer('updater.check', release);
    await checked;
    expect(screen.getByRole('button', { name: /^Install/ }).textContent).toBe('Install v0.2.0+b1');
  });
});
