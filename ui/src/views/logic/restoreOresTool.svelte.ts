// The ore restore tool's state on the Ores map: armed or not, the box being
// dragged, the chosen box with its preview, the confirmation and its outcome.
// The map view owns one and drops it with itself.

import type { CanvasDrag, CanvasPoint } from '../../map/MapCanvas.svelte';
import {
  readRestoreFailure,
  restoreEdit,
  restorePreview,
  selectionFromDrag,
  type RestoreDrag,
  type RestorePreview,
  type RestoreSelection,
} from '../../map/restore';
import { errorText } from '../../state/bridge';
import type { Invoke } from '../../state/bridge';
import type { RestoreBlocked, VeinRow } from '../../types/answers';
import type { Edit } from '../../types/edits';

export type RestoreOutcome =
  | { error: string }
  | { blockedStructures: RestoreBlocked }
  | { queued: true; veins: number; blocks: number; ore: number };

/** What the tool reads of its map view, each read when it is needed. */
export interface RestoreInputs {
  /** The setting that shows the tool. */
  enabled(): boolean;
  /** The overlay's veins; null until it is loaded. */
  veins(): readonly VeinRow[] | null;
  hiddenOres(): ReadonlySet<string>;
  miningYield(): number;
}

/** Where a confirmed box goes: the edit queue. */
export interface RestoreQueue {
  queueEdit(edit: Edit): number;
}

export class RestoreOresTool {
  armed = $state(false);
  drag = $state.raw<RestoreDrag | null>(null);
  selection = $state.raw<RestoreSelection | null>(null);
  busy = $state(false);
  outcome = $state.raw<RestoreOutcome | null>(null);
  readonly preview: RestorePreview | null = $derived.by(() =>
    restorePreview(this.#inputs.veins(), this.selection, this.#inputs.hiddenOres(), this.#inputs.miningYield()),
  );

  readonly #inputs: RestoreInputs;
  readonly #queue: RestoreQueue;
  readonly #invoke: Invoke;
  /** The map view went away: an answer still on its way belongs to nothing now. */
  #disposed = false;

  constructor(inputs: RestoreInputs, queue: RestoreQueue, invoke: Invoke) {
    this.#inputs = inputs;
    this.#queue = queue;
    this.#invoke = invoke;
  }

  /** The coach card shows while the armed tool waits for a box. */
  get coaching(): boolean {
    return this.#inputs.enabled() && this.armed && this.selection === null && this.drag === null;
  }

  /** Presses on the map draw boxes rather than pan. */
  get drawing(): boolean {
    return this.#inputs.enabled() && this.armed;
  }

  get blocked(): RestoreBlocked | null {
    return this.outcome !== null && 'blockedStructures' in this.outcome ? this.outcome.blockedStructures : null;
  }

  get error(): string | null {
    return this.outcome !== null && 'error' in this.outcome ? this.outcome.error : null;
  }

  /** The queued toast's numbers, while it shows. */
  get queued(): { veins: number; blocks: number; ore: number } | null {
    return this.outcome !== null && 'queued' in this.outcome && this.selection === null ? this.outcome : null;
  }

  get canConfirm(): boolean {
    return this.selection !== null && !this.busy && this.blocked === null;
  }

  /** The tool's button: arms or disarms; the selection and the outcome stay. */
  toggleArmed(): void {
    this.armed = !this.armed;
    this.drag = null;
  }

  /**
   * A press on the map: a box drag while armed, else null (the press pans).
   * While a confirmation runs the press does nothing: the box being checked
   * must stay the box on screen.
   */
  press(point: CanvasPoint): CanvasDrag | null {
    if (!this.drawing) return null;
    if (this.busy) return { move() {}, end() {} };
    this.drag = { sx0: point.sx, sy0: point.sy, sx1: point.sx, sy1: point.sy, live: true };
    return {
      move: (at) => {
        if (this.drag !== null) this.drag = { ...this.drag, sx1: at.sx, sy1: at.sy };
      },
      end: (at) => {
        const drag = this.drag;
        this.drag = null;
        if (drag === null) return;
        const selection = selectionFromDrag({ ...drag, sx1: at.sx, sy1: at.sy, live: false }, at.t);
        if (selection === null) return;
        this.selection = selection;
        this.outcome = null;
      },
    };
  }

  cancel(): void {
    if (this.busy) return;
    this.selection = null;
    this.outcome = null;
  }

  dismissToast(): void {
    if (this.queued !== null) this.outcome = null;
  }

  /**
   * Asks the native side whether structures stand in the box; queues the
   * restore of the box when none does. The box and its preview are taken as
   * they are now.
   */
  async confirm(): Promise<void> {
    const selection = this.selection;
    if (selection === null || this.busy) return;
    const preview = this.preview;
    this.busy = true;
    this.outcome = null;
    try {
      await this.#invoke('cmd_validate_restore', {
        xMin: selection.xMin,
        xMax: selection.xMax,
        zMin: selection.zMin,
        zMax: selection.zMax,
      });
      if (this.#disposed) return;
      this.#queue.queueEdit(restoreEdit(selection, preview));
      this.outcome = {
        queued: true,
        veins: preview?.totalVeins ?? 0,
        blocks: preview?.totalBlocks ?? 0,
        ore: preview?.totalOre ?? 0,
      };
      this.selection = null;
      this.armed = false;
    } catch (error) {
      if (this.#disposed) return;
      this.outcome = readRestoreFailure(errorText(error));
    } finally {
      this.busy = false;
    }
  }

  /** The map view is going away (the tab was left or another save opened). */
  dispose(): void {
    this.#disposed = true;
  }
}
