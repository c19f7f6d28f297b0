import { describe, expect, it } from 'vitest';
import { parseSettings, SettingsStore, settingsKey, type StorageSource } from './settings.svelte';

/** A local storage of one page: its texts, and how many writes it took. */
function memoryStorage(initial?: string) {
  const items = new Map<string, string>();
  if (initial !== undefined) items.set(settingsKey, initial);
  const storage = {
    items,
    writes: 0,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => {
      storage.writes += 1;
      items.set(key, value);
    },
  };
  return storage;
}

describe('parseSettings', () => {
  it.each<[string, string | null, Record<string, unknown>]>([
    ['nothing stored', null, { experimentalRestoreOres: false }],
    ['an empty text', '', { experimentalRestoreOres: false }],
    ['not JSON', '{"experimentalRestoreOres": tru', { experimentalRestoreOres: false }],
    ['JSON null', 'null', { experimentalRestoreOres: false }],
    ['an array', '[true]', { experimentalRestoreOres: false }],
    ['a boolean', 'true', { experimentalRestoreOres: false }],
    ['a text', '"on"', { experimentalRestoreOres: false }],
    ['the option on', '{"experimentalRestoreOres":true}', { experimentalRestoreOres: true }],
    ['the option as a text', '{"experimentalRestoreOres":"true"}', { experimentalRestoreOres: false }],
    ['the option as a number', '{"experimentalRestoreOres":1}', { experimentalRestoreOres: false }],
    ['the option null', '{"experimentalRestoreOres":null}', { experimentalRestoreOres: false }],
    ['an empty object', '{}', { experimentalRestoreOres: false }],
    [
      'unknown members',
      '{"theme":"light","zoom":{"level":3},"experimentalRestoreOres":true}',
      { theme: 'light', zoom: { level: 3 }, experimentalRestoreOres: true },
    ],
  ])('%s', (_name, text, expected) => {
    expect(parseSettings(text)).toEqual(expected);
  });
});

describe('SettingsStore', () => {
  it('starts off with an empty storage and writes the whole object on a change', () => {
    const storage = memoryStorage();
    const store = new SettingsStore(() => storage);
    store.loadSettings();
    expect(store.experimentalRestoreOres).toBe(false);
    expect(storage.writes).toBe(0);
    store.setExperimentalRestoreOres(true);
    expect(store.experimentalRestoreOres).toBe(true);
    expect(storage.items.get(settingsKey)).toBe('{"experimentalRestoreOres":true}');
  });

  it('keeps members it does not know and writes them back on the next change', () => {
    const storage = memoryStorage('{"experimentalRestoreOres":true,"futureOption":[1,2]}');
    const store = new SettingsStore(() => storage);
    store.loadSettings();
    expect(store.experimentalRestoreOres).toBe(true);
    store.setExperimentalRestoreOres(false);
    expect(JSON.parse(storage.items.get(settingsKey) ?? '')).toEqual({
      experimentalRestoreOres: false,
      futureOption: [1, 2],
    });
  });

  it.each<[string, StorageSource]>([
    ['no storage', () => null],
    ['storage that throws on access', () => {
      throw new DOMException('denied', 'SecurityError');
    }],
    ['storage whose reads and writes throw', () => ({
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
    })],
  ])('with %s: the defaults, and a change holds for this run', (_name, source) => {
    const store = new SettingsStore(source);
    store.loadSettings();
    expect(store.experimentalRestoreOres).toBe(false);
    expect(() => store.setExperimentalRestoreOres(true)).not.toThrow();
    expect(store.experimentalRestoreOres).toBe(true);
  });
});
