// Everything the page has fetched from the native side, and the loaders that
// fetch it: one request per piece of data at a time, each started by a user
// action, each answer kept only while the save it was asked for is loaded.

import type {
  BatteryOverlay,
  DiscoveryResult,
  LoadWorldResult,
  Recipe,
  SaveFolder,
  SimulatedVeins,
  TerrainSnapshot,
  WorldDetail,
  WorldOverlay,
} from '../types/answers';
import { errorText, invoke as bridgeInvoke } from './bridge';
import { EditQueue, editQueue, type Invoke } from './editQueue.svelte';
import { worldFreeTabs, type LoadingFlags, type TabId } from './tabs';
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

export class AppShellState implements LoadingFlags {
  discovery = $state.raw<DiscoveryResult | null>(null);
  selectedSave = $state.raw<SaveFolder | null>(null);
  summary = $state.raw<LoadWorldResult | null>(null);
  snapshot = $state.raw<TerrainSnapshot | null>(null);
  overlay = $state.raw<WorldOverlay | null>(null);
  simulated = $state.raw<SimulatedVeins | null>(null);
  batteryOverlay = $state.raw<BatteryOverlay | null>(null);
  worldDetail = $state.raw<WorldDetail | null>(null);
  recipes = $state.raw<Recipe[] | null>(null);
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
  // one belongs to data that is gone and is dropped. `#saveGeneration` moves
  // on each save switch (everything), `#dataGeneration` also after a save
  // (what the save may have changed: detail, overlays, simulated veins).
  #saveGeneration = 0;
  #dataGeneration = 0;

  constructor(options: AppShellOptions = {}) {
    this.#invoke = options.invoke ?? bridgeInvoke;
    this.queue = options.queue ?? editQueue;
    this.#ask = options.ask ?? askWithConfirm;
    this.updates = options.updates ?? new UpdateFlow({ invoke: this.#invoke });
    this.#toastMs = options.toastMs ?? 6000;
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

    this.#saveGeneration += 1;
    this.#dataGeneration += 1;
    const generation = this.#saveGeneration;
    this.selectedSave = save;
    this.summary = null;
    this.snapshot = null;
    this.overlay = null;
    this.simulated = null;
    this.batteryOverlay = null;
    this.worldDetail = null;
    // Requests of the previous save may still run; their answers are dropped,
    // so their flags must not hold back this save's loaders.
    this.snapshotLoading = false;
    this.overlayLoading = false;
    this.simulatedLoading = false;
    this.batteryLoading = false;
    this.detailLoading = false;
    if (!worldFreeTabs.has(this.activeTab)) this.activeTab = 'overview';
    this.loadError = null;
    this.worldLoading = true;
    try {
      const summary = await this.#invoke<LoadWorldResult>('cmd_load_world', { savePath: save.primary_save });
      if (generation === this.#saveGeneration) this.summary = summary;
    } catch (error) {
      if (generation === this.#saveGeneration) this.loadError = errorText(error);
    } finally {
      if (generation === this.#saveGeneration) this.worldLoading = false;
    }
  }

  selectTab(id: TabId): void {
    this.activeTab = id;
    switch (id) {
      case 'terrain':
        void this.ensureOresData();
        break;
      case 'batteries':
        void this.#openBatteries();
        break;
      case 'players':
      case 'chips':
      case 'atmospheres':
      case 'things':
        void this.ensureWorldDetail();
        break;
      case 'ingots':
      case 'recipes':
      case 'buildlist':
        void this.ensureRecipes();
        break;
      case 'overview':
        break;
    }
  }

  async #openBatteries(): Promise<void> {
    const generation = this.#saveGeneration;
    if (this.snapshot === null && this.summary?.has_terrain === true && !this.snapshotLoading) {
      this.snapshotLoading = true;
      try {
        const snapshot = await this.#invoke<TerrainSnapshot>('cmd_get_terrain_snapshot');
        if (generation === this.#saveGeneration) this.snapshot = snapshot;
      } catch (error) {
        if (generation === this.#saveGeneration) console.warn('terrain load failed:', errorText(error));
      } finally {
        if (generation === this.#saveGeneration) this.snapshotLoading = false;
      }
      if (generation !== this.#saveGeneration) return;
    }
    await this.ensureBatteryOverlay();
  }

  /** The Ores tab: the snapshot, then the overlay, then the simulated veins. */
  async ensureOresData(): Promise<void> {
    if (this.snapshotLoading) return;
    const generation = this.#saveGeneration;
    if (this.snapshot === null) {
      this.loadError = null;
      this.snapshotLoading = true;
      try {
        const snapshot = await this.#invoke<TerrainSnapshot>('cmd_get_terrain_snapshot');
        if (generation !== this.#saveGeneration) return;
        this.snapshot = snapshot;
      } catch (error) {
        if (generation === this.#saveGeneration) this.loadError = errorText(error);
        return;
      } finally {
        if (generation === this.#saveGeneration) this.snapshotLoading = false;
      }
    }

    if (this.overlay === null && !this.overlayLoading) {
      const data = this.#dataGeneration;
      this.overlayLoading = true;
      try {
        const overlay = await this.#invoke<WorldOverlay>('cmd_get_world_overlay');
        if (data === this.#dataGeneration) this.overlay = overlay;
      } catch (error) {
        if (data === this.#dataGeneration) console.warn('overlay load failed:', errorText(error));
      } finally {
        if (data === this.#dataGeneration) this.overlayLoading = false;
      }
      if (generation !== this.#saveGeneration) return;
    }

    // Even after a failed overlay: the simulation needs only the base terrain.
    if (this.simulated === null && !this.simulatedLoading) {
      const data = this.#dataGeneration;
      this.simulatedLoading = true;
      try {
        const simulated = await this.#invoke<SimulatedVeins>('cmd_get_simulated_veins');
        if (data === this.#dataGeneration) this.simulated = simulated;
      } catch (error) {
        if (data === this.#dataGeneration) console.warn('simulated veins load failed:', errorText(error));
      } finally {
        if (data === this.#dataGeneration) this.simulatedLoading = false;
      }
    }
  }

  async ensureBatteryOverlay(): Promise<void> {
    if (this.batteryOverlay !== null || this.batteryLoading) return;
    const data = this.#dataGeneration;
    this.batteryLoading = true;
    try {
      const overlay = await this.#invoke<BatteryOverlay>('cmd_get_battery_overlay');
      if (data === this.#dataGeneration) this.batteryOverlay = overlay;
    } catch (error) {
      if (data === this.#dataGeneration) {
        console.warn('battery overlay failed:', errorText(error));
        this.loadError = errorText(error);
      }
    } finally {
      if (data === this.#dataGeneration) this.batteryLoading = false;
    }
  }

  async ensureWorldDetail(): Promise<void> {
    if (this.worldDetail !== null || this.detailLoading || this.summary === null) return;
    const data = this.#dataGeneration;
    this.detailLoading = true;
    try {
      const detail = await this.#invoke<WorldDetail>('cmd_load_world_detail', { savePath: this.summary.save_path });
      if (data === this.#dataGeneration) this.worldDetail = detail;
    } catch (error) {
      if (data === this.#dataGeneration) {
        console.warn('world detail load failed:', errorText(error));
        this.loadError = errorText(error);
      }
    } finally {
      if (data === this.#dataGeneration) this.detailLoading = false;
    }
  }

  /** Recipes belong to the installation, not the save: they survive switches. */
  async ensureRecipes(): Promise<void> {
    if (this.recipes !== null || this.recipesLoading) return;
    this.recipesLoading = true;
    const fromSummary = this.summary?.install_root;
    const installRoot =
      typeof fromSummary === 'string' && fromSummary !== '' ? fromSummary : (this.discovery?.installs[0]?.root ?? null);
    try {
      this.recipes = await this.#invoke<Recipe[]>('cmd_load_recipes', { installRoot });
    } catch (error) {
      console.warn('recipe load failed:', errorText(error));
      this.recipesError = errorText(error);
    } finally {
      this.recipesLoading = false;
    }
  }

  /** After a successful save: the new summary, and what the save changed fetched again. */
  async reloadAfterSave(): Promise<void> {
    if (this.summary === null) return;
    const generation = this.#saveGeneration;
    this.reloading = true;
    try {
      try {
        const summary = await this.#invoke<LoadWorldResult>('cmd_load_world', { savePath: this.summary.save_path });
        if (generation !== this.#saveGeneration) return;
        this.summary = summary;
      } catch (error) {
        if (generation !== this.#saveGeneration) return;
        console.warn('summary reload failed:', errorText(error));
      }
      // Loads still running read the file as it was before the save.
      this.#dataGeneration += 1;
      this.worldDetail = null;
      this.overlay = null;
      this.simulated = null;
      this.batteryOverlay = null;
      this.detailLoading = false;
      this.overlayLoading = false;
      this.simulatedLoading = false;
      this.batteryLoading = false;
      switch (this.activeTab) {
        case 'players':
        case 'chips':
        case 'atmospheres':
        case 'things':
          void this.ensureWorldDetail();
          break;
        case 'terrain':
          void this.ensureOresData();
          break;
        case 'batteries':
          void this.ensureBatteryOverlay();
          break;
        default:
          break;
      }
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
}

/** The page's one frame state. */
export const appShell = new AppShellState();
