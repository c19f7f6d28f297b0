// One realistic answer per command, shaped as the native side writes it, for
// the page's tests. Paths follow the sample profile layout on a Linux machine.

import type {
  ApplyResult,
  BatteryOverlay,
  DiscoveryResult,
  LoadWorldResult,
  Recipe,
  RestoreBlocked,
  SimulatedVeins,
  TerrainSnapshot,
  WorldDetail,
  WorldOverlay,
} from '../types/answers';
import { readVeinColumns } from '../state/veinColumns';
import { veinColumnsBytes, type SimulatedRows } from './veinColumns';
import { cellRow, room } from './worldDetail';

const profile = '/home/ada/Documents';
const install = `${profile}/SteamLibrary/steamapps/common/Stationeers`;
const saves = `${profile}/My Games/Stationeers/saves`;

export const discoveryFixture: DiscoveryResult = {
  installs: [
    {
      root: install,
      streaming_assets: `${install}/rocketstation_Data/StreamingAssets`,
      origin: 'SteamLibrary',
    },
  ],
  saves: [
    {
      name: 'Lunar Base',
      folder: `${saves}/Lunar Base`,
      primary_save: `${saves}/Lunar Base/Lunar Base.save`,
      autosave_dir: `${saves}/Lunar Base/autosave`,
      backups: [],
    },
    {
      name: 'Mars Colony',
      folder: `${saves}/Mars Colony`,
      primary_save: `${saves}/Mars Colony/Mars Colony.save`,
      autosave_dir: `${saves}/Mars Colony/autosave`,
      backups: [
        `${saves}/Mars Colony/Mars Colony.save.backup-20260102`,
        `${saves}/Mars Colony/Mars Colony.save.backup-20260101`,
      ],
    },
  ],
};

export const loadWorldFixture: LoadWorldResult = {
  meta: {
    id: 'sample-0001',
    game: 'Stationeers',
    game_version: '0.2.5499.24517',
    // A real save's value (2024-12-23 21:25:16.645 UTC), not a multiple of
    // 16: a JSON number would lose its last digits.
    date_time_ticks: 133794627166458378n,
    days_past: 42,
    world_name: 'Mars',
    world_file_name: 'Mars Colony',
    workshop_file_handle: '0',
    number_of_rooms: 2,
    number_of_pipe_networks: 3,
    number_of_cable_networks: 4,
    number_of_things: 1052,
    number_of_atmospheres: 2,
  },
  has_terrain: true,
  save_path: `${saves}/Mars Colony/Mars Colony.save`,
  install_root: install,
  difficulty: 'Normal',
  mining_yield: 1,
  world_setting: 'Mars',
  start_condition: 'DefaultStart',
  start_location: 'DefaultStartLocation',
  human_count: 1,
  chip_count: 1,
  thing_type_counts: [
    ['StructureSaveData', 1048],
    ['BatteryCellSaveData', 1],
    ['DynamicThingSaveData', 1],
    ['HumanSaveData', 1],
    ['ProgrammableChipSaveData', 1],
  ],
  summary_error: null,
};

export const terrainSnapshotFixture: TerrainSnapshot = {
  world_name: 'Mars',
  world_size: 32,
  heightmap: {
    world_origin_x: -16,
    world_origin_z: -16,
    width: 4,
    height: 4,
    cell_meters: 8,
    min_y: 92,
    max_y: 131,
    heights: [92, 95, 101, 104, 97, 100, 110, 118, 99, 108, 121, 126, -2147483648, 112, 124, 131],
  },
  deep_miner_regions: {
    pixel_width: 1,
    pixel_height: 1,
    // A 1×1 opaque red PNG.
    png_base64:
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==',
    regions: [{ id: 'region-ferrous', display_name: 'Ferrous Plains', r: 255, g: 0, b: 0 }],
  },
};

export const worldOverlayFixture: WorldOverlay = {
  save_has_terrain: true,
  veins: [
    {
      world_x: -120,
      world_y: 88,
      world_z: 340,
      ore_name: 'Iron',
      is_surface: true,
      is_touched: true,
      total_blocks: 180,
      remaining_blocks: 64,
      min_drop: 3,
      max_drop: 6,
    },
    {
      world_x: 512,
      world_y: 40,
      world_z: -77,
      ore_name: 'Unknown (0x1A2B3C4D)',
      is_surface: false,
      is_touched: true,
      total_blocks: 90,
      remaining_blocks: 90,
      min_drop: 1,
      max_drop: 1,
    },
  ],
  structures: [
    { reference_id: '1001', prefab: 'StructureSolarPanel', x: 10.25, y: 101.5, z: -4.75, is_frame: false },
    { reference_id: '1002', prefab: 'StructureFrame', x: 12, y: 101.5, z: -4.75, is_frame: true },
  ],
  players: [{ reference_id: '2001', custom_name: 'Ada', x: 11.5, y: 102, z: -6, state: 'Alive' }],
  vein_summary: [{ ore_name: 'Iron', vein_count: 1, remaining_blocks: 64, estimated_ore: 288 }],
};

/** The JSON answer, as every caller but the program's own page receives it. */
export const simulatedVeinsRowsFixture: SimulatedRows = {
  veins: [
    {
      world_x: 300,
      world_y: 55,
      world_z: 910,
      ore_name: 'Copper',
      is_surface: false,
      is_touched: false,
      total_blocks: 120,
      remaining_blocks: 120,
      min_drop: 2,
      max_drop: 5,
    },
  ],
  vein_summary: [{ ore_name: 'Copper', vein_count: 1, remaining_blocks: 120, estimated_ore: 420 }],
  world_seed: -1887412567,
  stats: {
    clusters_scanned: 0,
    clusters_accepted: 0,
    candidates_generated: 0,
    candidates_rejected_by_density: 0,
    candidates_rejected_by_dedup: 1,
    veins_accepted: 2,
  },
  elapsed_ms: 37,
};

/** As the page receives it: in columns, over a 2048 m world. */
export const simulatedVeinsFixture: SimulatedVeins = readVeinColumns(veinColumnsBytes(simulatedVeinsRowsFixture, 2048));

export const batteryOverlayFixture: BatteryOverlay = {
  batteries: [
    {
      reference_id: '3001',
      prefab: 'StructureBatteryLarge',
      custom_name: 'Main bank',
      parent_reference_id: '',
      parent_slot_id: '',
      power_stored: 2304000,
      capacity: 9000000,
      x: 14,
      y: 101.5,
      z: -2,
    },
    {
      reference_id: '3002',
      prefab: 'ItemBatteryCell',
      custom_name: '',
      parent_reference_id: '2001',
      parent_slot_id: '4',
      power_stored: 36000,
      capacity: 36000,
      x: 11.5,
      y: 102,
      z: -6,
    },
  ],
  structures: worldOverlayFixture.structures,
  players: worldOverlayFixture.players,
};

export const restoreBlockedFixture: RestoreBlocked = {
  count: 7,
  samples: [
    { prefab: 'StructureSolarPanel', x: 10, y: 101, z: -4 },
    { prefab: 'StructureFrame', x: 12, y: 101, z: -4 },
    { prefab: 'StructureBatteryLarge', x: 14, y: 101, z: -2 },
    { prefab: 'StructureCableJunction', x: 13, y: 101, z: -3 },
    { prefab: 'StructureWallSmallPanel', x: -1, y: 100, z: 0 },
  ],
};

export const worldDetailFixture: WorldDetail = {
  humans: [
    {
      reference_id: '2001',
      prefab: 'Character',
      custom_name: 'Ada',
      owner_steam_id: '76561198000000001',
      state: 'Alive',
      health_current: 187.5,
      oxygenation: 0.98,
      mood: 0.71,
      hygiene: 0.66,
      food_quality: 0.5,
      nutrition: 82.25,
      hydration: 61,
      days_lived: 42,
      currency: 150,
      damage: { brute: 0, burn: 2.5, oxygen: 0, hydration: 0, starvation: 0, toxic: 0, radiation: 0.1, stun: 0, decay: 0 },
    },
  ],
  chips: [
    {
      reference_id: '4001',
      prefab: 'ItemIntegratedCircuit10',
      custom_name: 'Furnace control',
      source_code: 'alias furnace d0\nl r0 furnace Pressure\nyield',
      line_count: 3,
    },
  ],
  atmospheres: [
    {
      reference_id: '5001',
      network_reference_id: '0',
      thing_reference_id: '0',
      volume: 8000,
      energy: 1843200.5,
      position: [12, 102, -5],
      gases: [
        ['Oxygen', 45.2],
        ['Nitrogen', 160.8],
      ],
    },
  ],
  things: [
    {
      reference_id: '2001',
      prefab: 'Character',
      custom_name: 'Ada',
      xsi_type: 'HumanSaveData',
      quantity: '',
      parent_reference_id: '',
      parent_slot_id: '',
      pipe_network_id: '',
      position: [11.5, 102, -6],
      power_stored: null,
      health_current: 187.5,
    },
    {
      reference_id: '3002',
      prefab: 'ItemBatteryCell',
      custom_name: '',
      xsi_type: 'BatteryCellSaveData',
      quantity: '',
      parent_reference_id: '2001',
      parent_slot_id: '4',
      pipe_network_id: '',
      position: null,
      power_stored: 36000,
      health_current: null,
    },
  ],
  planetary: {
    gases: [
      ['CarbonDioxide', 0.95],
      ['Nitrogen', 0.03],
    ],
  },
  // The world atmosphere 5001 lies in the first cell of room 7.
  rooms: [room('7', cellRow([120, 1020, -50], 24)), room('12', cellRow([300, 1020, 80], 96))],
  thing_type_counts: [
    ['BatteryCellSaveData', 1],
    ['HumanSaveData', 1],
  ],
};

export const recipesFixture: Recipe[] = [
  {
    id: 0,
    fabricator: 'Autolathe',
    output: 'ItemKitWall',
    ingredients: [{ name: 'Steel', quantity: 1 }],
    time: 5,
    energy: 500,
    conditions: [],
    produces_kit: true,
  },
  {
    id: 1,
    fabricator: 'Furnace',
    output: 'ItemSteelIngot',
    ingredients: [
      { name: 'Iron', quantity: 3 },
      { name: 'Coal', quantity: 1 },
    ],
    time: null,
    energy: null,
    conditions: ['Temp 900–99998 K', 'Pressure ≥ 1000 kPa'],
    produces_kit: false,
  },
];

export const applyResultFixture: ApplyResult = {
  things_modified: 0,
  atmospheres_modified: 0,
  time_set: true,
  veins_touched: 0,
  blocks_restored: 0,
  voxels_refilled: 0,
  backup_path: `${saves}/Mars Colony/Mars Colony.save.bak-20260316T0912Z`,
  unmatched: [],
  warnings: [],
};
