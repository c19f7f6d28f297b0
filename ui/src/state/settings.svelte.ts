// The page's one persisted setting, kept in the web view's local storage as
// the JSON text of the whole settings object. Members this version does not
// know are kept and written back, so a newer version's settings survive a run
// of an older one.

export const settingsKey = 'quillmoor.settings.v1';

export type Settings = { experimentalRestoreOres: boolean } & Record<string, unknown>;

const defaults: Readonly<{ experimentalRestoreOres: boolean }> = { experimentalRestoreOres: false };

/** Where the settings live: the web view's local storage, or none. */
export type StorageSource = () => Pick<Storage, 'getItem' | 'setItem'> | null | undefined;

const pageStorage: StorageSource = () => globalThis.localStorage;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** `text` laid over the defaults; anything unreadable gives the defaults. */
export function parseSettings(text: string | null | undefined): Settings {
  const settings: Settings = { ...defaults };
  if (text === null || text === undefined || text === '') return settings;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return settings;
  }
  if (!isPlainObject(stored)) return settings;
  Object.assign(settings, stored);
  // A known member of the wrong kind counts as not set.
  for (const key of Object.keys(defaults) as (keyof typeof defaults)[]) {
    if (typeof settings[key] !== typeof defaults[key]) settings[key] = defaults[key];
  }
  return settings;
}

export class SettingsStore {
  #values = $state.raw<Settings>({ ...defaults });
  #storage: StorageSource;

  constructor(storage: StorageSource = pageStorage) {
    this.#storage = storage;
  }

  /** Shows the Restore Ores tool on the Ores tab. */
  get experimentalRestoreOres(): boolean {
    return this.#values.experimentalRestoreOres;
  }

  setExperimentalRestoreOres(on: boolean): void {
    this.#values = { ...this.#values, experimentalRestoreOres: on };
    this.saveSettings();
  }

  /** The whole object, unknown members included. */
  get values(): Readonly<Settings> {
    return this.#values;
  }

  /** Once, before the page mounts. No storage, or no JSON in it, gives the defaults. */
  loadSettings(): void {
    let text: string | null | undefined = null;
    try {
      text = this.#storage()?.getItem(settingsKey);
    } catch {
      text = null;
    }
    this.#values = parseSettings(text);
  }

  /** After every change. A failed write leaves the change in effect for this run. */
  saveSettings(): void {
    try {
      this.#storage()?.setItem(settingsKey, JSON.stringify(this.#values));
    } catch {
      // Storage full or refused: nothing to do but keep the setting in memory.
    }
  }
}

/** The page's one settings store. */
export const settings = new SettingsStore();
