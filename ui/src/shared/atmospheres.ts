// The Atmospheres view's model: what each atmosphere belongs to, its total
// moles and the temperature its stored energy gives, and the table's rows.

import type { AtmosphereDetail, Position, RoomDetail, ThingDetail } from '../types/answers';
import { missing } from './format';
import { fixed, formatCoordinates, formatPosition } from './numbers';
import { recordKey } from './recordKey';
import { sortItems, type SortBy } from './sortKeys';
import { isNoId } from './things';

const capacities: ReadonlyMap<string, number> = new Map([
  ['Oxygen', 21.1],
  ['Nitrogen', 20.6],
  ['CarbonDioxide', 28.2],
  ['Volatiles', 23.1],
  ['Chlorine', 24],
  ['Water', 72],
  ['PollutedWater', 72],
  ['NitrousOxide', 23],
  ['Steam', 72],
  ['Hydrogen', 23],
  ['Helium', 20.8],
  ['Hydrazine', 50.3],
  ['Silanol', 50],
  ['HydrochloricAcid', 50],
  ['Ozone', 39],
]);

/** Heat capacity per mole (J/(mol·K)) of a gas by its saved name: every liquid 56, unknown gases 0. */
export function heatCapacity(gas: string): number {
  if (gas.startsWith('Liquid')) return 56;
  return capacities.get(gas) ?? 0;
}

/** An amount, volume or energy that the save did not hold as a finite number counts as 0. */
function finiteOr0(n: number | null): number {
  return n !== null && Number.isFinite(n) ? n : 0;
}

export interface AtmosphereTotals {
  totalMoles: number;
  /** 0 when no gas with a heat capacity holds moles. */
  tempK: number;
}

/** Total moles (every gas) and the temperature energy / Σ(capacity × moles), that sum above 0. */
export function atmosphereTotals(atmosphere: AtmosphereDetail): AtmosphereTotals {
  let totalMoles = 0;
  let heat = 0;
  for (const [gas, amount] of atmosphere.gases) {
    const moles = finiteOr0(amount);
    totalMoles += moles;
    heat += heatCapacity(gas) * moles;
  }
  return { totalMoles, tempK: heat > 0 ? finiteOr0(atmosphere.energy) / heat : 0 };
}

/** Pipe network id to its things, in list order; things without a network are in no list. */
export function thingsByPipeNetwork(things: readonly ThingDetail[]): Map<string, ThingDetail[]> {
  const byNetwork = new Map<string, ThingDetail[]>();
  for (const thing of things) {
    if (isNoId(thing.pipe_network_id)) continue;
    const list = byNetwork.get(thing.pipe_network_id);
    if (list === undefined) byNetwork.set(thing.pipe_network_id, [thing]);
    else list.push(thing);
  }
  return byNetwork;
}

export type OwnerKind = 'Thing' | 'Pipe' | 'World';

export interface Owner {
  kind: OwnerKind;
  short: string;
  detail: string;
}

/** A pipe network's example member: the first custom name, quoted; else the commonest prefab (first met on a tie); "—" with no member. */
export function pipeNetworkExample(members: readonly ThingDetail[]): string {
  const named = members.find((thing) => thing.custom_name !== '');
  if (named !== undefined) return `"${named.custom_name}"`;
  const counts = new Map<string, number>();
  for (const thing of members) counts.set(thing.prefab, (counts.get(thing.prefab) ?? 0) + 1);
  // The map keeps the order in which prefabs were first met; strictly more
  // keeps the earlier of two equal counts.
  let example = missing;
  let most = 0;
  for (const [prefab, n] of counts) {
    if (n > most) {
      most = n;
      example = prefab;
    }
  }
  return example;
}

/** What the atmosphere belongs to: a thing, else a pipe network, else a cell of the world outside. */
export function classifyOwner(
  atmosphere: AtmosphereDetail,
  byId: ReadonlyMap<string, ThingDetail>,
  byPipeNetwork: ReadonlyMap<string, readonly ThingDetail[]>,
): Owner {
  const thingId = atmosphere.thing_reference_id;
  if (!isNoId(thingId)) {
    const thing = byId.get(thingId);
    const prefab = thing?.prefab ?? '<missing thing>';
    const name = thing?.custom_name ?? '';
    return {
      kind: 'Thing',
      short: name === '' ? prefab : name,
      detail: name === '' ? `Thing #${thingId} — ${prefab}` : `Thing #${thingId} — ${name} (${prefab})`,
    };
  }
  const networkId = atmosphere.network_reference_id;
  if (!isNoId(networkId)) {
    const members = byPipeNetwork.get(networkId) ?? [];
    const n = members.length;
    return {
      kind: 'Pipe',
      short: `Pipe net #${networkId}`,
      detail: `Pipe network #${networkId} — ${n} member${n === 1 ? '' : 's'}, e.g. ${pipeNetworkExample(members)}`,
    };
  }
  return { kind: 'World', short: 'Outside', detail: `World cell @ ${formatCoordinates(atmosphere.position, 0)}` };
}

function cellKey(x: number, y: number, z: number): string {
  return `${x},${y},${z}`;
}

/** Room cell to the id of its room, built once per detail answer; a cell two rooms list stays with the first. */
export function roomsByCell(rooms: readonly RoomDetail[]): Map<string, string> {
  const byCell = new Map<string, string>();
  for (const room of rooms) {
    for (const [x, y, z] of room.cells) {
      const key = cellKey(x, y, z);
      if (!byCell.has(key)) byCell.set(key, room.room_id);
    }
  }
  return byCell;
}

/**
 * The room whose cell holds a world atmosphere: the game keeps one world
 * atmosphere per room cell, at the cell's grid coordinates divided by 10, so
 * the position times 10, rounded per axis, is the cell. Null without a
 * position or outside every room.
 */
export function roomAt(position: Position | null, byCell: ReadonlyMap<string, string>): string | null {
  if (position === null) return null;
  const [x, y, z] = position;
  if (x === null || y === null || z === null) return null;
  // Adding 0 writes a cell rounded from just below zero as "0", not "-0".
  return byCell.get(cellKey(Math.round(x * 10) + 0, Math.round(y * 10) + 0, Math.round(z * 10) + 0)) ?? null;
}

export interface AtmosphereRow extends Owner, AtmosphereTotals {
  atmosphere: AtmosphereDetail;
  /** Tells rows apart for the selection, also where the save gives an atmosphere no id. */
  key: string;
  ref: string;
  /** The room a world atmosphere lies in; null outside every room and for the atmospheres of things and pipes. */
  roomId: string | null;
  position: string;
  volume: number | null;
  /** `short` in lower case, for the search. */
  shortLower: string;
}

/** One row per atmosphere, in list order; owners found through the maps of things, rooms through their cells. */
export function atmosphereRows(
  atmospheres: readonly AtmosphereDetail[],
  byId: ReadonlyMap<string, ThingDetail>,
  things: readonly ThingDetail[],
  byCell: ReadonlyMap<string, string> = new Map(),
): AtmosphereRow[] {
  const byPipeNetwork = thingsByPipeNetwork(things);
  return atmospheres.map((atmosphere, index) => {
    let owner = classifyOwner(atmosphere, byId, byPipeNetwork);
    const roomId = owner.kind === 'World' ? roomAt(atmosphere.position, byCell) : null;
    if (roomId !== null) owner = { ...owner, short: `Room ${roomId}`, detail: `${owner.detail} in Room ${roomId}` };
    return {
      ...owner,
      ...atmosphereTotals(atmosphere),
      atmosphere,
      key: recordKey(atmosphere.reference_id, index),
      ref: atmosphere.reference_id,
      roomId,
      position: formatPosition(atmosphere.position),
      volume: atmosphere.volume,
      shortLower: owner.short.toLowerCase(),
    };
  });
}

export type AtmosphereSortKey = 'ref' | 'kind' | 'belongsTo' | 'volume' | 'totalMoles' | 'tempK';

export interface AtmosphereSort {
  key: AtmosphereSortKey;
  descending: boolean;
}

export const initialAtmosphereSort: AtmosphereSort = { key: 'totalMoles', descending: true };

const atmosphereSortBy: Record<AtmosphereSortKey, SortBy<AtmosphereRow>> = {
  // The reference id as text: "100" before "20".
  ref: { text: (row) => row.ref },
  kind: { text: (row) => row.kind },
  belongsTo: { text: (row) => row.short },
  // A volume the save did not hold as a number sorts below every number.
  volume: { number: (row) => (row.volume !== null && Number.isFinite(row.volume) ? row.volume : -Infinity) },
  totalMoles: { number: (row) => row.totalMoles },
  tempK: { number: (row) => row.tempK },
};

/** A heading click: the sorted column flips; another becomes the key, numbers largest first, texts ascending. */
export function nextAtmosphereSort(sort: AtmosphereSort, clicked: AtmosphereSortKey): AtmosphereSort {
  if (clicked === sort.key) return { key: clicked, descending: !sort.descending };
  return { key: clicked, descending: 'number' in atmosphereSortBy[clicked] };
}

/** The rows in sort order; equal keys keep list order in both directions. */
export function sortAtmosphereRows(rows: readonly AtmosphereRow[], sort: AtmosphereSort): AtmosphereRow[] {
  return sortItems(rows, atmosphereSortBy[sort.key], sort.descending);
}

export const allKinds = 'All';
export const allRooms = 'All';
export const outsideRoom = 'Outside';

export interface AtmosphereFilter {
  /** `allKinds` or an owner kind. */
  kind: string;
  /** `allRooms`, `outsideRoom` or a room id. */
  room: string;
  search: string;
}

/** The rows that pass the filters, in their order: filtering a sorted list keeps it sorted. */
export function filterAtmosphereRows(rows: readonly AtmosphereRow[], filter: AtmosphereFilter): AtmosphereRow[] {
  const term = filter.search.trim().toLowerCase();
  return rows.filter((row) => {
    if (filter.kind !== allKinds && row.kind !== filter.kind) return false;
    if (filter.room === outsideRoom) {
      if (row.kind !== 'World' || row.roomId !== null) return false;
    } else if (filter.room !== allRooms && row.roomId !== filter.room) {
      return false;
    }
    return term === '' || row.shortLower.includes(term) || row.ref.includes(term);
  });
}

/** The table's "Temp" cell; null for no temperature (shown dim as "—"). */
export function temperatureCell(tempK: number): string | null {
  return tempK === 0 ? null : `${fixed(tempK, 1)} K (${fixed(tempK - 273.15, 1)} °C)`;
}

/** The panel's "Temperature"; null for no temperature (shown dim as "— (no gas)"). */
export function temperatureDetail(tempK: number): string | null {
  return tempK === 0 ? null : `${fixed(tempK, 2)} K · ${fixed(tempK - 273.15, 2)} °C`;
}
