// Everything the page has fetched from the native side, and the loaders that
// fetch it: one request per piece of data at a time, each started by a user
// action, each answer kept only while the save it was asked for is loaded.

import type { DiscoveryResult, SaveFolder, SimulatedVeins, WorldOverlay } from '../types/answers';
import { errorText, invoke as bridgeInvoke } from './bridge';
import { EditQueue, editQueue, type Invoke } from './editQueue.svelte';
import {
  tabById,
  worldFreeTabs,
  type ContentState,
  type Loader,
  type LoadingFlags,
  type TabId,
  type ViewData,
} from './tabs';
import { UpdateFlow } from './updates.svelte';

/** Asks the user a yes/no question. */
export type Ask = (question: string) => Promise<boolean>;

export interface AppShellOptions {
  invoke?: Invoke;
  queue?: EditQueue;
  ask?: Ask;
  updates?: UpdateFlow;
  /** How long the "Saved" toast stays after the reload that follows a save. */
  toastMs?: number;
}

const askWithConfirm: Ask = (question) => Promise.resolve(window.confirm(question));

/** Every piece of data the frame fetches, by its field name. */
interface Fetched extends ViewData {
  overlay: WorldOverlay;
  simulated: SimulatedVeins;
}
type Piece = keyof Fetched;
type Flag = keyof LoadingFlags | 'worldLoading';

/**
 * Each piece's command, its loading flag, and what makes it stale: `switch`,
 * picking another save; `save`, also writing this one, which may change it;
 * `never`, for the recipes, which belong to the installation.
 */
const pieces: { [K in Piece]: { command: string; flag: Flag; droppedBy: 'switch' | 'save' | 'never' } } = {
  summary: { command: 'cmd_load_world', flag: 'worldLoading', droppedBy: 'switch' },
  snapshot: { command: 'cmd_get_terrain_snapshot', flag: 'snapshotLoading', droppedBy: 'switch' },
  overlay: { command: 'cmd_get_world_overlay', flag: 'overlayLoading', droppedBy: 'save' },
  simulated: { command: 'cmd_get_simulated_veins', flag: 'simulatedLoading', droppedBy: 'save' },
  batteryOverlay: { command: 'cmd_get_battery_overlay', flag: 'batteryLoading', droppedBy: 'save' },
  worldDetail: { command: 'cmd_load_world_detail', flag: 'detailLoading', droppedBy: 'save' },
  recipes: { command: 'cmd_load_recipes', flag: 'recipesLoading', droppedBy: 'never' },
};
const pieceNames = Object.keys(pieces) as Piece[];

/** What one load does besides storing its answer. */
interface LoadOptions {
  /** A failure is logged as a console warning with this first part and the error. */
  warn?: string;
  /** A failure's text is shown in this field. */
  show?: 'loadError' | 'recipesError';
  /** Whether the piece's flag is set while the request runs (default true). */
  flag?: boolean;
}

export class AppShellState implements ContentState {
  discovery = $state.raw<DiscoveryResult | null>(null);
  selectedSave = $state.raw<SaveFolder | null>(null);
  summary = $state.raw<Fetched['summary'] | null>(null);
  snapshot = $state.raw<Fetched['snapshot'] | null>(null);
  overlay = $state.raw<Fetched['overlay'] | null>(null);
  simulated = $state.raw<Fetched['simulated'] | null>(null);
  batteryOverlay = $state.raw<Fetched['batteryOverlay'] | null>(null);
  worldDetail = $state.raw<Fetched['worldDetail'] | null>(null);
  recipes = $state.raw<Fetched['recipes'] | null>(null);
  loadError = $state<string | null>(null);
  recipesError = $state<string | null>(null);
  activeTab = $state<TabId>('overview');
  appVersion = $state('');

  worldLoading = $state(false);
  snapshotLoading = $state(false);
  overlayLoading = $state(false);
  simulatedLoading = $state(false);
  batteryLoading = $state(false);
  detailLoading = $state(false);
  recipesLoading = $state(false);
  /** reloadAfterSave runs: no save switch and no new save until it ends. */
  reloading = $state(false);

  readonly queue: EditQueue;
  readonly updates: UpdateFlow;
  #invoke: Invoke;
  #ask: Ask;
  #toastMs: number;

  // Requests carry the generation they were sent in; an answer from an older
  // one belongs to data that is gone and is dropped. `switch` moves on each
  // save switch, `save` on each switch and after each save.
  #generation = { switch: 0, save: 0 };

  /** The tabs' loaders, by the names the tab table gives them. */
  readonly #loaders: Record<Loader, () => Promise<void>> = {
    ores: () => this.ensureOresData(),
    batteryMap: () => this.#ensureBatteryMap(),
    batteryOverlay: () => this.ensureBatteryOverlay(),
    worldDetail: () => this.ensureWorldDetail(),
    recipes: () => this.ensureRecipes(),
  };

  constructor(options: AppShellOptions = {}) {
    this.#invoke = options.invoke ?? bridgeInvoke;
    this.queue = options.queue ?? editQueue;
    this.#ask = options.ask ?? askWithConfirm;
    this.updates = options.updates ?? new UpdateFlow({ invoke: this.#invoke });
    this.#toastMs = options.toastMs ?? 6000;
  }

  /** How the frame reaches the native side; the views that call a command of their own use it too. */
  get invoke(): Invoke {
    return this.#invoke;
  }

  get selectedSaveName(): string | null {
    return this.selectedSave?.name ?? null;
  }

  get installsFound(): boolean {
    return (this.discovery?.installs.length ?? 0) > 0;
  }

  get held(): ContentState['held'] {
    return {
      snapshot: this.snapshot !== null,
      batteryOverlay: this.batteryOverlay !== null,
      worldDetail: this.worldDetail !== null,
      recipes: this.recipes !== null,
    };
  }

  /** Start-up, once the frame is shown. */
  async start(): Promise<void> {
    try {
      this.discovery = await this.#invoke<DiscoveryResult>('cmd_discover_saves');
      void this.ensureRecipes();
    } catch (error) {
      this.loadError = `discovery failed: ${errorText(error)}`;
    }
    try {
      this.appVersion = await this.#invoke<string>('app.version');
    } catch {
      this.appVersion = '';
    }
    void this.updates.checkForUpdate(false);
  }

  /** May a save be picked now? Not while one loads, a save is written or reloaded. */
  get canPickSave(): boolean {
    return !this.worldLoading && !this.queue.saving && !this.reloading;
  }

  async loadSave(save: SaveFolder): Promise<void> {
    if (!this.canPickSave) return;
    // Queued edits name things of the loaded save and mean nothing in another.
    const pending = this.queue.pendingCount;
    if (pending > 0) {
      const word = pending === 1 ? 'edit' : 'edits';
      if (!(await this.#ask(`Discard ${pending} pending ${word} and open ${save.name}?`))) return;
      if (!this.canPickSave) return;
      this.queue.discardEdits();
    }

    this.selectedSave = save;
    this.#drop('switch');
    if (!worldFreeTabs.has(this.activeTab)) this.activeTab = 'overview';
    this.loadError = null;
    await this.#load('summary', { savePath: save.primary_save }, { show: 'loadError' });
  }

  selectTab(id: TabId): void {
    this.activeTab = id;
    const loader = tabById(id).loads;
    if (loader !== null) void this.#loaders[loader]();
  }

  /** The Ores tab: the snapshot, then the overlay, then the simulated veins. */
  async ensureOresData(): Promise<void> {
    if (this.snapshotLoading) return;
    const sameSave = this.#stillCurrent('switch');
    if (this.snapshot === null) {
      this.loadError = null;
      if (!(await this.#load('snapshot', {}, { show: 'loadError' }))) return;
    }
    if (this.overlay === null && !this.overlayLoading) {
      await this.#load('overlay', {}, { warn: 'overlay load failed:' });
      if (!sameSave()) return;
    }
    // Even after a failed overlay: the simulation needs only the base terrain.
    if (this.simulated === null && !this.simulatedLoading) {
      await this.#load('simulated', {}, { warn: 'simulated veins load failed:' });
    }
  }

  /** The Batteries tab: the terrain under the batteries when the save has it, then the batteries. */
  async #ensureBatteryMap(): Promise<void> {
    if (this.snapshot === null && this.summary?.has_terrain === true && !this.snapshotLoading) {
      const sameSave = this.#stillCurrent('switch');
      await this.#load('snapshot', {}, { warn: 'terrain load failed:' });
      if (!sameSave()) return;
    }
    await this.ensureBatteryOverlay();
  }

  async ensureBatteryOverlay(): Promise<void> {
    if (this.batteryOverlay !== null || this.batteryLoading) return;
    await this.#load('batteryOverlay', {}, { warn: 'battery overlay failed:', show: 'loadError' });
  }

  async ensureWorldDetail(): Promise<void> {
    if (this.worldDetail !== null || this.detailLoading || this.summary === null) return;
    const savePath = this.summary.save_path;
    await this.#load('worldDetail', { savePath }, { warn: 'world detail load failed:', show: 'loadError' });
  }

  /** Recipes belong to the installation, not the save: they survive switches. */
  async ensureRecipes(): Promise<void> {
    if (this.recipes !== null || this.recipesLoading) return;
    const fromSummary = this.summary?.install_root;
    const installRoot =
      typeof fromSummary === 'string' && fromSummary !== '' ? fromSummary : (this.discovery?.installs[0]?.root ?? null);
    await this.#load('recipes', { installRoot }, { warn: 'recipe load failed:', show: 'recipesError' });
  }

  /** After a successful save: the new summary, and what the save changed fetched again. */
  async reloadAfterSave(): Promise<void> {
    if (this.summary === null) return;
    const sameSave = this.#stillCurrent('switch');
    this.reloading = true;
    try {
      // A failed reload keeps the old summary.
      await this.#load('summary', { savePath: this.summary.save_path }, { warn: 'summary reload failed:', flag: false });
      if (!sameSave()) return;
      // Loads still running read the file as it was before the save.
      this.#drop('save');
      const loader = tabById(this.activeTab).reloads;
      if (loader !== null) void this.#loaders[loader]();
    } finally {
      this.reloading = false;
    }
  }

  /** The Save button: write the queue, reload, and let the toast go later. */
  async saveAndReload(): Promise<void> {
    if (this.reloading) return;
    const result = await this.queue.saveEdits();
    if (result === null) return;
    await this.reloadAfterSave();
    setTimeout(() => {
      // A later save's toast is not this one's to clear.
      if (this.queue.lastResult === result) this.queue.lastResult = null;
    }, this.#toastMs);
  }

  /** The Discard button: asks first when more than one edit would go. */
  async discardWithConfirm(): Promise<void> {
    const n = this.queue.pendingCount;
    if (n > 1) {
      if (await this.#ask(`Discard ${n} pending edits?`)) this.queue.discardEdits();
    } else if (n === 1) {
      this.queue.discardEdits();
    }
  }

  /**
   * Fetches `piece` with its command and stores the answer; a failure does
   * what `options` say. While it runs the piece's flag is set. An answer, or
   * a failure, that arrives once the piece is stale is dropped, and the flag
   * is left to the requests of the fresh data. Answers whether the answer
   * was stored.
   */
  async #load<K extends Piece>(piece: K, args: object, options: LoadOptions): Promise<boolean> {
    const { command, flag, droppedBy } = pieces[piece];
    const current = this.#stillCurrent(droppedBy);
    const flagged = options.flag ?? true;
    if (flagged) this.#flags[flag] = true;
    try {
      const value = await this.#invoke<Fetched[K]>(command, args);
      if (!current()) return false;
      this.#pieces[piece] = value;
      return true;
    } catch (error) {
      if (current()) {
        if (options.warn !== undefined) console.warn(options.warn, errorText(error));
        if (options.show !== undefined) this[options.show] = errorText(error);
      }
      return false;
    } finally {
      if (flagged && current()) this.#flags[flag] = false;
    }
  }

  /** Answers, later, whether data that `droppedBy` makes stale is still the data asked for now. */
  #stillCurrent(droppedBy: 'switch' | 'save' | 'never'): () => boolean {
    if (droppedBy === 'never') return () => true;
    const sent = this.#generation[droppedBy];
    return () => sent === this.#generation[droppedBy];
  }

  /**
   * Forgets what `event` makes stale and stops its running requests from
   * holding back the loaders: their answers will be dropped.
   */
  #drop(event: 'switch' | 'save'): void {
    this.#generation.save += 1;
    if (event === 'switch') this.#generation.switch += 1;
    for (const piece of pieceNames) {
      const { flag, droppedBy } = pieces[piece];
      if (droppedBy === 'save' || (droppedBy === 'switch' && event === 'switch')) {
        this.#pieces[piece] = null;
        this.#flags[flag] = false;
      }
    }
  }

  // The pieces and their flags by name, for the two methods above that handle any of them.
  get #pieces(): { [K in Piece]: Fetched[K] | null } {
    return this;
  }

  get #flags(): Record<Flag, boolean> {
    return this;
  }
}

/** The page's one frame state. */
export const appShell = new AppShellState();
