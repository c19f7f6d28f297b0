// World-detail records for the contents views' tests, written as the native
// side answers them: texts empty when absent, numbers null when not finite.

import type { AtmosphereDetail, ChipDetail, HumanDetail, RoomDetail, ThingDetail, WorldDetail } from '../types/answers';

export function thing(reference_id: string, fields: Partial<ThingDetail> = {}): ThingDetail {
  return {
    reference_id,
    prefab: 'ItemKitWall',
    custom_name: '',
    xsi_type: 'DynamicThingSaveData',
    quantity: '',
    parent_reference_id: '0',
    parent_slot_id: '',
    pipe_network_id: '',
    position: null,
    power_stored: null,
    health_current: null,
    ...fields,
  };
}

/** Several things at once: [reference id, fields]. */
export function things(...rows: [reference_id: string, fields?: Partial<ThingDetail>][]): ThingDetail[] {
  return rows.map(([id, fields]) => thing(id, fields));
}

export function human(reference_id: string, fields: Partial<HumanDetail> = {}): HumanDetail {
  return {
    reference_id,
    prefab: 'Character',
    custom_name: '',
    owner_steam_id: '',
    state: 'Alive',
    health_current: 0,
    oxygenation: 1,
    mood: 1,
    hygiene: 1,
    food_quality: 0.5,
    nutrition: 100,
    hydration: 100,
    days_lived: 0,
    currency: 0,
    damage: { brute: 0, burn: 0, oxygen: 0, hydration: 0, starvation: 0, toxic: 0, radiation: 0, stun: 0, decay: 0 },
    ...fields,
  };
}

export function chip(reference_id: string, fields: Partial<ChipDetail> = {}): ChipDetail {
  return { reference_id, prefab: 'ItemIntegratedCircuit10', custom_name: '', source_code: '', line_count: 0, ...fields };
}

export function atmosphere(reference_id: string, fields: Partial<AtmosphereDetail> = {}): AtmosphereDetail {
  return {
    reference_id,
    network_reference_id: '0',
    thing_reference_id: '0',
    volume: 8000,
    energy: 0,
    position: null,
    gases: [],
    ...fields,
  };
}

/** A room of the given cells, its count theirs. */
export function room(room_id: string, cells: [number, number, number][]): RoomDetail {
  return { room_id, cell_count: cells.length, cells };
}

/** `count` cells in a row along x from `first`, as a long corridor has them. */
export function cellRow(first: [number, number, number], count: number): [number, number, number][] {
  return Array.from({ length: count }, (_, i) => [first[0] + i, first[1], first[2]]);
}

export function worldDetail(fields: Partial<WorldDetail> = {}): WorldDetail {
  return { humans: [], chips: [], atmospheres: [], things: [], planetary: null, rooms: [], thing_type_counts: [], ...fields };
}

const prefabs = ['StructureWall', 'StructurePipeStraight', 'ItemIronOre', 'ItemBatteryCell', 'StructureLocker', 'ItemKitWall'];
const types = ['StructureSaveData', 'DynamicThingSaveData', 'BatteryCellSaveData', 'StackableSaveData'];

/**
 * A large world of `n` things: mostly structures in the world, one in ten a
 * locker holding items, as a big base has. Deterministic.
 */
export function generatedThings(n: number): ThingDetail[] {
  const list: ThingDetail[] = [];
  let locker = '0';
  for (let i = 0; i < n; i += 1) {
    const id = String(100000 + i);
    const inLocker = i % 10 > 6 && locker !== '0';
    const prefab = prefabs[(i * 7) % prefabs.length];
    list.push(
      thing(id, {
        prefab: i % 10 === 0 ? 'StructureLocker' : prefab,
        custom_name: i % 13 === 0 ? `Named ${i}` : '',
        xsi_type: types[i % types.length],
        quantity: i % 3 === 0 ? String(i % 50) : '',
        parent_reference_id: inLocker ? locker : '0',
        parent_slot_id: inLocker ? String(i % 10) : '',
        position: inLocker ? null : [i % 500, 100 + (i % 7), -(i % 300)],
      }),
    );
    if (i % 10 === 0) locker = id;
  }
  return list;
}
