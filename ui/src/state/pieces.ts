// Every piece of data the frame fetches from the native side, in one table:
// how it is fetched, the flag set while it loads, what makes it stale, and,
// for the pieces a tab's view waits for, the line the content area shows
// meanwhile and the field where its failure shows. The frame's fields and
// loading flags, the tabs' data and the content area's waiting lines all
// follow from this table, so a new piece is one new row.

import type {
  BatteryOverlay,
  LoadWorldResult,
  Recipe,
  SimulatedVeins,
  TerrainSnapshot,
  WorldDetail,
  WorldOverlay,
} from '../types/answers';
import type { Invoke } from './bridge';

/** What a failed load's text is shown in. */
export type ErrorField = 'loadError' | 'recipesError';

/**
 * What makes a piece stale: `switch`, picking another save; `save`, also
 * writing this one, which may change it; `never`, for what belongs to the
 * installation rather than the save.
 */
export type DroppedBy = 'switch' | 'save' | 'never';

interface PieceRule {
  /** Asks the native side for the piece. */
  fetch(invoke: Invoke, args: object): Promise<unknown>;
  /** The frame's flag set while the request runs. */
  flag: `${string}Loading`;
  droppedBy: DroppedBy;
  /**
   * How a tab's view waits for the piece: the line shown while it loads, the
   * field whose failure is shown instead, and the line shown when no
   * installation could supply it.
   */
  wait?: { text: string; error: ErrorField; noInstall?: string };
}

export const pieces = {
  // The tabs that show the summary have the save placeholders while it is missing.
  summary: {
    fetch: (invoke, args) => invoke<LoadWorldResult>('cmd_load_world', args),
    flag: 'worldLoading',
    droppedBy: 'switch',
  },
  snapshot: {
    fetch: (invoke) => invoke<TerrainSnapshot>('cmd_get_terrain_snapshot', {}),
    flag: 'snapshotLoading',
    droppedBy: 'switch',
    wait: { text: 'Loading terrain map…', error: 'loadError' },
  },
  overlay: {
    fetch: (invoke) => invoke<WorldOverlay>('cmd_get_world_overlay', {}),
    flag: 'overlayLoading',
    droppedBy: 'save',
  },
  simulated: {
    fetch: (invoke) => invoke<SimulatedVeins>('cmd_get_simulated_veins', {}),
    flag: 'simulatedLoading',
    droppedBy: 'save',
  },
  batteryOverlay: {
    fetch: (invoke) => invoke<BatteryOverlay>('cmd_get_battery_overlay', {}),
    flag: 'batteryLoading',
    droppedBy: 'save',
    wait: { text: 'Reading batteries…', error: 'loadError' },
  },
  // The four detail tabs show a failed load alike, so none of them is blank.
  worldDetail: {
    fetch: (invoke, args) => invoke<WorldDetail>('cmd_load_world_detail', args),
    flag: 'detailLoading',
    droppedBy: 'save',
    wait: { text: 'Parsing world.xml…', error: 'loadError' },
  },
  recipes: {
    fetch: (invoke, args) => invoke<Recipe[]>('cmd_load_recipes', args),
    flag: 'recipesLoading',
    droppedBy: 'never',
    wait: {
      text: 'Loading recipes from game install…',
      error: 'recipesError',
      noInstall: 'No Stationeers install found — recipes need the game folder.',
    },
  },
} as const satisfies Record<string, PieceRule>;

export type Piece = keyof typeof pieces;

export const pieceNames = Object.keys(pieces) as Piece[];

/** Every piece's answer, by the frame's field name. */
export type Fetched = { [K in Piece]: Awaited<ReturnType<(typeof pieces)[K]['fetch']>> };

/** The flags that are set while a piece loads, by name. */
export type LoadingFlags = Record<(typeof pieces)[Piece]['flag'], boolean>;

/** The pieces a tab's view waits for (they have a waiting line). */
export type WaitedPiece = { [K in Piece]: (typeof pieces)[K] extends { wait: object } ? K : never }[Piece];

/** The data whose presence shows a tab's view: the summary, or a piece the view waits for. */
export type ViewData = Pick<Fetched, 'summary' | WaitedPiece>;

export const waitedPieces = pieceNames.filter((piece): piece is WaitedPiece => 'wait' in pieces[piece]);
