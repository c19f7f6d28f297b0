// Everything the page has fetched from the native side, and the loaders that
// fetch it: one request per piece of data at a time, each started by a user
// action, each answer kept only while the save it was asked for is loaded.

import { resultHasNotes } from '../shared/format';
import type { DiscoveryResult, SaveFolder } from '../types/answers';
import { scheduler } from '../shared/scheduler';
import { errorText, invoke as bridgeInvoke, type Invoke } from './bridge';
import { EditQueue, editQueue } from './editQueue.svelte';
import { pieceNames, pieces, waitedPieces, type DroppedBy, type ErrorField, type Fetched, type LoadingFlags, type Piece } from './pieces';
import { tabById, worldFreeTabs, type ContentState, type Loader, type TabId } from './tabs';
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
  /**
   * Resolves once the page has drawn what it holds: the page passes the maps' next drawn frame
   * (map/mapFrames.ts); by default, once the page has painted.
   */
  drawn?: () => Promise<void>;
}

const askWithConfirm: Ask = (question) => Promise.resolve(window.confirm(question));

/** What one load does besides storing its answer. */
interface LoadOptions {
  /** A failure is logged as a console warning with this first part and the error. */
  warn?: string;
  /** A failure's text is shown in this field. */
  show?: ErrorField;
  /** Whether the piece's flag is set while the request runs (default true). */
  flag?: boolean;
  /** Waited for, with the flag set, before the request is sent. */
  before?: () => Promise<void>;
}

/** Each piece is a field of the frame by its name, and its flag one by the flag's name. */
type PieceFields = { [K in Piece]: Fetched[K] | null } & LoadingFlags;

export class AppShellState implements ContentState, PieceFields {
  discovery = $state.raw<DiscoveryResult | null>(null);
  selectedSave = $state.raw<SaveFolder | null>(null);
  loadError = $state<string | null>(null);
  recipesError = $state<string | null>(null);
  activeTab = $state<TabId>('overview');
  appVersion = $state('');
  /** reloadAfterSave runs: no save switch and no new save until it ends. */
  reloading = $state(false);

  // One answer and one flag per row of the pieces table; the class does not
  // compile while a row has no field.
  summary = $state.raw<Fetched['summary'] | null>(null);
  worldLoading = $state(false);
  snapshot = $state.raw<Fetched['snapshot'] | null>(null);
  snapshotLoading = $state(false);
  overlay = $state.raw<Fetched['overlay'] | null>(null);
  overlayLoading = $state(false);
  simulated = $state.raw<Fetched['simulated'] | null>(null);
  simulatedLoading = $state(false);
  batteryOverlay = $state.raw<Fetched['batteryOverlay'] | null>(null);
  batteryLoading = $state(false);
  worldDetail = $state.raw<Fetched['worldDetail'] | null>(null);
  detailLoading = $state(false);
  recipes = $state.raw<Fetched['recipes'] | null>(null);
  recipesLoading = $state(false);

  readonly queue: EditQueue;
  readonly updates: UpdateFlow;
  #invoke: Invoke;
  #ask: Ask;
  #toastMs: number;
  readonly #drawn: () => Promise<void>;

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
    this.#drawn = options.drawn ?? (() => scheduler.painted());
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
    const held = waitedPieces.map((piece) => [piece, this[piece] !== null]);
    return Object.fromEntries(held) as ContentState['held'];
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
      // Asked for once the map has drawn the terrain and the page has
      // painted it: what its arrival builds (legend, markers) would otherwise
      // share one stretch with the map's first frame.
      await this.#load('overlay', {}, { warn: 'overlay load failed:', before: this.#drawn });
      if (!sameSave()) return;
    }
    // Even after a failed overlay: the simulation needs only the base terrain.
    if (this.simulated === null && !this.simulatedLoading) {
      // Asked for once the map has drawn the overlay: the simulation keeps
      // every core busy for a second or more, and the map's first drawing
      // (new canvases, their first copies) took up to twice as long beside it.
      await this.#load('simulated', {}, { warn: 'simulated veins load failed:', before: this.#drawn });
      if (!sameSave()) return;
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

  /** The Save button: write the queue, reload, and let a plain toast go later. */
  async saveAndReload(): Promise<void> {
    if (this.reloading) return;
    const result = await this.queue.saveEdits();
    if (result === null) return;
    await this.reloadAfterSave();
    // A result that names edits it could not make, or warnings, stays until the user dismisses it.
    if (resultHasNotes(result)) return;
    scheduler.delay(this.#toastMs, () => {
      // A later save's toast is not this one's to clear.
      if (this.queue.lastResult === result) this.queue.lastResult = null;
    });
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
    const current = this.#stillCurrent(pieces[piece].droppedBy);
    const flagged = options.flag ?? true;
    if (flagged) this.#flag(piece, true);
    try {
      if (options.before !== undefined) await options.before();
      if (!current()) return false;
      const value = (await pieces[piece].fetch(this.#invoke, args)) as Fetched[K];
      if (!current()) return false;
      this.#store(piece, value);
      return true;
    } catch (error) {
      if (current()) {
        if (options.warn !== undefined) console.warn(options.warn, errorText(error));
        if (options.show !== undefined) this[options.show] = errorText(error);
      }
      return false;
    } finally {
      if (flagged && current()) this.#flag(piece, false);
    }
  }

  /** Stores `piece`'s answer in its field. */
  #store<K extends Piece>(piece: K, value: Fetched[K] | null): void {
    (this as PieceFields)[piece] = value as PieceFields[K];
  }

  /** Sets or clears `piece`'s loading flag. */
  #flag(piece: Piece, loading: boolean): void {
    (this as PieceFields)[pieces[piece].flag] = loading;
  }

  /** Answers, later, whether data that `droppedBy` makes stale is still the data asked for now. */
  #stillCurrent(droppedBy: DroppedBy): () => boolean {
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
      const { droppedBy } = pieces[piece];
      if (droppedBy === 'save' || (droppedBy === 'switch' && event === 'switch')) {
        this.#store(piece, null);
        this.#flag(piece, false);
      }
    }
  }
}

