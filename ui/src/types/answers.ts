// The answers of the native commands as the page receives them. Member names
// are the native side's own (snake_case). Absent optional values arrive as
// null, never left out. 64-bit tick counts arrive as bigint: the bridge reads
// them losslessly (state/wire.ts), since a JSON number would be rounded.

/** `cmd_discover_saves` */
export interface DiscoveryResult {
  installs: GameInstall[];
  saves: SaveFolder[];
}

export type InstallOrigin = 'CrossOverBottle' | 'NativeSteam' | 'SteamLibrary' | 'WindowsSteam';

export interface GameInstall {
  root: string;
  streaming_assets: string;
  origin: InstallOrigin;
}

export interface SaveFolder {
  name: string;
  folder: string;
  /** {folder}/{name}.save, whether or not that file exists. */
  primary_save: string;
  autosave_dir: string | null;
  /** The game's own backups of the save, highest file name first. */
  backups: string[];
}

/** `cmd_load_world` */
export interface LoadWorldResult {
  meta: WorldMeta;
  has_terrain: boolean;
  save_path: string;
  install_root: string | null;
  difficulty: string | null;
  mining_yield: number | null;
  world_setting: string | null;
  start_condition: string | null;
  start_location: string | null;
  human_count: number;
  chip_count: number;
  /** [type, count], count descending, then type ascending. */
  thing_type_counts: [string, number][];
  /** Why world.xml gave no summary (the counts above are then empty), or null. */
  summary_error: string | null;
}

export interface WorldMeta {
  id: string;
  game: string;
  game_version: string;
  world_name: string;
  world_file_name: string;
  workshop_file_handle: string;
  /** 100 ns units since 1601-01-01 00:00 UTC (a Windows file time). */
  date_time_ticks: bigint;
  days_past: number;
  number_of_rooms: number;
  number_of_pipe_networks: number;
  number_of_cable_networks: number;
  number_of_things: number;
  number_of_atmospheres: number;
}

/** `cmd_get_terrain_snapshot` */
export interface TerrainSnapshot {
  world_name: string;
  world_size: number;
  heightmap: SnapshotHeightmap;
  deep_miner_regions: DeepMinerRegionMap | null;
}

export interface SnapshotHeightmap {
  world_origin_x: number;
  world_origin_z: number;
  width: number;
  height: number;
  cell_meters: number;
  min_y: number;
  max_y: number;
  /**
   * width × height values, row 0 at the lowest Z; -2147483648 marks no data.
   * The page's bridge reads them into an Int32Array when there are that many.
   */
  heights: number[] | Int32Array;
}

export interface DeepMinerRegionMap {
  pixel_width: number;
  pixel_height: number;
  png_base64: string;
  regions: DeepMinerRegion[];
}

export interface DeepMinerRegion {
  id: string;
  display_name: string;
  r: number;
  g: number;
  b: number;
}

/** `cmd_get_world_overlay` */
export interface WorldOverlay {
  /** False for a save whose archive holds no terrain.dat: it records no veins. */
  save_has_terrain: boolean;
  veins: VeinRow[];
  structures: StructureRow[];
  players: PlayerRow[];
  vein_summary: VeinSummaryRow[];
}

/**
 * `cmd_get_simulated_veins` as the program's own page receives it: the rows
 * as columns (state/veinColumns.ts), for a whole world holds millions of them.
 */
export interface SimulatedVeins {
  veins: VeinColumns;
  vein_summary: VeinSummaryRow[];
  world_seed: number;
  stats: SimulationStats;
  elapsed_ms: number;
}

/** What the simulated rows of one vein type share. */
export interface VeinKind {
  ore_name: string;
  /** A row's total_blocks and remaining_blocks. */
  max_size: number;
  min_drop: number;
  max_drop: number;
}

/**
 * The simulated rows column by column, in the order of square cells of
 * `cellMeters` from (-worldSize / 2, -worldSize / 2), `gridColumns` a side,
 * numbered row by row: row i is kinds[kindLayer[i] >>> 1] at (x[i], y[i], z[i]), never
 * touched, and the rows of cell c are cellStart[c] … cellStart[c + 1] - 1.
 */
export interface VeinColumns {
  length: number;
  x: Int16Array | Int32Array;
  y: Int16Array | Int32Array;
  z: Int16Array | Int32Array;
  /** kind × 2 + 1 for a surface vein, kind × 2 for a deep one. */
  kindLayer: Uint8Array | Uint16Array | Uint32Array;
  kinds: VeinKind[];
  worldSize: number;
  cellMeters: number;
  gridColumns: number;
  /** gridColumns² + 1 entries. */
  cellStart: Uint32Array;
}

/** The counters beside the simulated veins; the first four are always 0. */
export interface SimulationStats {
  clusters_scanned: number;
  clusters_accepted: number;
  candidates_generated: number;
  candidates_rejected_by_density: number;
  /** Simulated veins dropped because the save records a vein at the same point. */
  candidates_rejected_by_dedup: number;
  /** Veins the simulation placed, before that dropping. */
  veins_accepted: number;
}

export interface VeinRow {
  world_x: number;
  world_y: number;
  world_z: number;
  ore_name: string;
  is_surface: boolean;
  is_touched: boolean;
  total_blocks: number;
  remaining_blocks: number;
  min_drop: number;
  max_drop: number;
}

export interface StructureRow {
  reference_id: string;
  prefab: string;
  x: number | null;
  y: number | null;
  z: number | null;
  is_frame: boolean;
}

export interface PlayerRow {
  reference_id: string;
  custom_name: string;
  x: number | null;
  y: number | null;
  z: number | null;
  /** The human's `State` text: "Dead" and "Decay" are bodies. */
  state: string;
}

export interface VeinSummaryRow {
  ore_name: string;
  vein_count: number;
  remaining_blocks: number;
  estimated_ore: number | null;
}

/** `cmd_get_battery_overlay` */
export interface BatteryOverlay {
  batteries: BatteryRow[];
  structures: StructureRow[];
  players: PlayerRow[];
}

export interface BatteryRow {
  reference_id: string;
  prefab: string;
  custom_name: string;
  parent_reference_id: string;
  parent_slot_id: string;
  power_stored: number | null;
  capacity: number | null;
  x: number | null;
  y: number | null;
  z: number | null;
}

/** The object after "BLOCKED:" in a `cmd_validate_restore` failure. */
export interface RestoreBlocked {
  count: number;
  samples: BlockedSample[];
}

export interface BlockedSample {
  prefab: string;
  x: number;
  y: number;
  z: number;
}

/** A coordinate that is not finite in the save arrives as null. */
export type Position = [number | null, number | null, number | null];

/** `cmd_load_world_detail` */
export interface WorldDetail {
  humans: HumanDetail[];
  chips: ChipDetail[];
  atmospheres: AtmosphereDetail[];
  things: ThingDetail[];
  planetary: PlanetaryDetail | null;
  rooms: RoomDetail[];
  thing_type_counts: [string, number][];
}

export interface HumanDetail {
  reference_id: string;
  prefab: string;
  custom_name: string;
  owner_steam_id: string;
  state: string;
  health_current: number | null;
  oxygenation: number | null;
  mood: number | null;
  hygiene: number | null;
  food_quality: number | null;
  nutrition: number | null;
  hydration: number | null;
  days_lived: number;
  currency: number;
  damage: HumanDamage;
}

/** Each value null when it is not finite in the save. */
export interface HumanDamage {
  brute: number | null;
  burn: number | null;
  oxygen: number | null;
  hydration: number | null;
  starvation: number | null;
  toxic: number | null;
  radiation: number | null;
  stun: number | null;
  decay: number | null;
}

export interface ChipDetail {
  reference_id: string;
  prefab: string;
  custom_name: string;
  source_code: string;
  line_count: number;
}

export interface ThingDetail {
  reference_id: string;
  prefab: string;
  custom_name: string;
  xsi_type: string;
  quantity: string;
  parent_reference_id: string;
  parent_slot_id: string;
  pipe_network_id: string;
  position: Position | null;
  power_stored: number | null;
  health_current: number | null;
}

export interface AtmosphereDetail {
  reference_id: string;
  network_reference_id: string;
  thing_reference_id: string;
  volume: number | null;
  energy: number | null;
  position: Position | null;
  /** [element name, amount], document order; an amount that is not finite arrives as null. */
  gases: [string, number | null][];
}

export interface PlanetaryDetail {
  gases: [string, number | null][];
}

export interface RoomDetail {
  room_id: string;
  cell_count: number;
  /** The room's cells as the save's `Grid` coordinates [x, y, z], integers. */
  cells: [number, number, number][];
}

/** One entry of the `cmd_load_recipes` answer. */
export interface Recipe {
  id: number;
  fabricator: string;
  output: string;
  ingredients: RecipeIngredient[];
  time: number | null;
  energy: number | null;
  conditions: string[];
  produces_kit: boolean;
}

export interface RecipeIngredient {
  name: string;
  quantity: number | null;
}

/** `cmd_apply_edits` */
export interface ApplyResult {
  things_modified: number;
  atmospheres_modified: number;
  time_set: boolean;
  veins_touched: number;
  blocks_restored: number;
  voxels_refilled: number;
  /** The backup's full path; empty when nothing was written. */
  backup_path: string;
  /** The text edits that matched nothing in the save, in the order they were sent. */
  unmatched: UnmatchedEdit[];
  /** What went wrong after the new save was in place (a folder flush that failed, say). */
  warnings: string[];
}

/** A text edit of a save that matched nothing. */
export interface UnmatchedEdit {
  kind: 'SetThingText' | 'SetThingNestedText' | 'SetAtmosphereText' | 'SetWorldTime';
  /** Empty for SetWorldTime. */
  reference_id: string;
  /** "{container}/{leaf}" for SetThingNestedText; "DateTime" or "DaysPast" for SetWorldTime. */
  child: string;
}
