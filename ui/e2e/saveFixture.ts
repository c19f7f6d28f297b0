// Saves that the end-to-end tests write themselves into the sample profile:
// a small ZIP writer and a world whose contents the detail views show. The
// world carries what real files carry: stray text between elements, a space
// before ">" in an end tag, and a date in Windows file-time ticks.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import type { Profile } from './harness';

interface ZipEntry {
  name: string;
  text: string;
}

// The entry time the program writes too: 1980-01-01 00:00.
const dosTime = 0;
const dosDate = 0x0021;
// General-purpose flag bit 11: the entry names are UTF-8.
const utf8Names = 0x0800;

/**
 * The fields that the local header and the central directory share, from
 * "version needed" to the name's length, written at `at`.
 */
function writeEntryFields(header: Buffer, at: number, crc: number, packed: number, size: number, nameLength: number) {
  header.writeUInt16LE(20, at);
  header.writeUInt16LE(utf8Names, at + 2);
  header.writeUInt16LE(8, at + 4); // Deflate
  header.writeUInt16LE(dosTime, at + 6);
  header.writeUInt16LE(dosDate, at + 8);
  header.writeUInt32LE(crc, at + 10);
  header.writeUInt32LE(packed, at + 14);
  header.writeUInt32LE(size, at + 18);
  header.writeUInt16LE(nameLength, at + 22);
}

/** Writes a ZIP archive of Deflate entries: the form of a game save. */
export function writeZip(file: string, entries: ZipEntry[]): void {
  const parts: Buffer[] = [];
  const central: Buffer[] = [];
  let offset = 0;
  for (const entry of entries) {
    const name = Buffer.from(entry.name, 'utf8');
    const data = Buffer.from(entry.text, 'utf8');
    const packed = zlib.deflateRawSync(data, { level: 6 });
    const crc = zlib.crc32(data);

    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    writeEntryFields(local, 4, crc, packed.length, data.length, name.length);
    parts.push(local, name, packed);

    const header = Buffer.alloc(46);
    header.writeUInt32LE(0x02014b50, 0);
    header.writeUInt16LE(20, 4); // version made by
    writeEntryFields(header, 6, crc, packed.length, data.length, name.length);
    header.writeUInt32LE(offset, 42);
    central.push(header, name);

    offset += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  fs.writeFileSync(file, Buffer.concat([...parts, directory, end]));
}

/** A save's date: 2025-03-14 09:30 UTC in 100 ns ticks since 1601. */
const fileTimeTicks = 133864182000000000n;

function worldMetaXml(name: string, things: number): string {
  return `<?xml version="1.0" encoding="utf-8"?>
<WorldMetaData xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" Id="fixture-0001">
  <Game>Stationeers</Game>
  <GameVersion>0.2.5499.24517</GameVersion>
  <DateTime>${fileTimeTicks}</DateTime>
  <DaysPast>12</DaysPast>
  <WorldName>Mars</WorldName>
  <WorldFileName>${name}</WorldFileName>
  <WorkShopFileHandle>0</WorkShopFileHandle>
  <NumberOfRooms>1</NumberOfRooms>
  <NumberOfPipeNetworks>1</NumberOfPipeNetworks>
  <NumberOfCableNetworks>0</NumberOfCableNetworks>
  <NumberOfThings>${things}</NumberOfThings>
  <NumberOfAtmospheres>7</NumberOfAtmospheres>
</WorldMetaData>
`;
}

interface ThingXml {
  type: string;
  id: number;
  prefab: string;
  name?: string;
  parent?: number;
  slot?: number;
  position?: [number, number, number];
  /** Further child elements, written as they stand. */
  extra?: string;
}

function thingXml(thing: ThingXml): string {
  const lines = [
    `    <ThingSaveData xsi:type="${thing.type}">`,
    `      <ReferenceId>${thing.id}</ReferenceId>`,
    `      <PrefabName>${thing.prefab}</PrefabName>`,
    thing.name === undefined ? '      <CustomName />' : `      <CustomName>${thing.name}</CustomName>`,
  ];
  if (thing.parent !== undefined) lines.push(`      <ParentReferenceId>${thing.parent}</ParentReferenceId>`);
  if (thing.slot !== undefined) lines.push(`      <ParentSlotId>${thing.slot}</ParentSlotId>`);
  if (thing.position !== undefined) {
    const [x, y, z] = thing.position;
    lines.push(`      <WorldPosition>`, `        <x>${x}</x>`, `        <y>${y}</y>`, `        <z>${z}</z>`, `      </WorldPosition>`);
  }
  if (thing.extra !== undefined) lines.push(thing.extra);
  lines.push('    </ThingSaveData>');
  return lines.join('\n');
}

/** The reference ids and names the tests look for. */
export const fixture = {
  human: { id: 501, name: 'Ada Lovelace' },
  locker: { id: 510, prefab: 'StructureStorageLocker', name: 'Hydroponics overflow locker' },
  wrench: { id: 504, prefab: 'ItemWrench', name: 'Lucky wrench' },
  chip: { id: 520, name: 'Airlock controller' },
  /** A room of two cells, whose world atmospheres are 9004 and 9005; the world atmosphere 9003 lies beside it. */
  room: {
    id: '2',
    cells: [
      [-381, 415, 200],
      [-381, 415, 199],
    ] as [number, number, number][],
    atmospheres: [9004, 9005],
    positions: [
      [-38.1, 41.5, 20],
      [-38.1, 41.5, 19.9],
    ] as [number, number, number][],
  },
  /** The first of the generated things. */
  generatedFrom: 100000,
};

// Long prefab and custom names, as a big base has them.
const generatedPrefabs = [
  'StructureSolarPanelDualReinforced',
  'StructurePipeStraight',
  'StructureCableJunctionH4',
  'StructureWallPaddedArchCorner',
  'ItemIronOre',
  'StructureLargeSatelliteDish',
];

/**
 * An atmosphere at `position`, of the world or of the thing `owner`; without
 * `id` it has no ReferenceId, as in old saves.
 */
function atmosphereXml(id: number | null, position: readonly [number, number, number], oxygen: number, owner?: number): string {
  const [x, y, z] = position;
  return [
    '    <AtmosphereSaveData>',
    id === null ? '' : `      <ReferenceId>${id}</ReferenceId>`,
    owner === undefined ? '' : `      <ThingReferenceId>${owner}</ThingReferenceId>`,
    `      <Position><x>${x}</x><y>${y}</y><z>${z}</z></Position>`,
    '      <Volume>8000</Volume>',
    '      <Energy>50000</Energy>',
    `      <Oxygen>${oxygen}</Oxygen>`,
    '    </AtmosphereSaveData>',
  ]
    .filter((line) => line !== '')
    .join('\n');
}

/** world.xml of the fixture: a player, a chip, containers, atmospheres and `generated` further things. */
function worldXml(generated: number): string {
  const { human, locker, wrench, chip, room } = fixture;
  // Each room cell has its world atmosphere at the cell divided by 10; two
  // atmospheres of the suit cell have no id, as in an old save.
  const roomAtmospheres = [
    ...room.atmospheres.map((id, i) => atmosphereXml(id, room.positions[i], 5 + i)),
    atmosphereXml(null, [60, 41.5, 20], 3, 503),
    atmosphereXml(null, [60.1, 41.5, 20], 4, 503),
  ].join('\n');
  const things: string[] = [
    thingXml({
      type: 'HumanSaveData',
      id: human.id,
      prefab: 'Character',
      name: human.name,
      position: [12.5, 44.5, -8.25],
      extra: [
        '      <OwnerSteamId>76561198000000001</OwnerSteamId>',
        '      <State>Alive</State>',
        '      <HealthCurrent>12.5</HealthCurrent>',
        '      <Oxygenation>0.98453217</Oxygenation>',
        '      <Nutrition>64</Nutrition>',
        '      <Hydration>71</Hydration>',
        '      <Mood>0.9845</Mood>',
        '      <Hygiene>0.7</Hygiene>',
        '      <FoodQuality>0.5</FoodQuality>',
        '      <DaysLived>42</DaysLived>',
        '      <Currency>1234</Currency>',
        '      <DamageState>',
        '        <Brute>3</Brute>',
        '        <Burn>0</Burn>',
        '        <Oxygen>0</Oxygen>',
        '        <Hydration>0</Hydration>',
        '        <Starvation>0</Starvation>',
        '        <Toxic>0.25</Toxic>',
        '        <Radiation>0</Radiation>',
        '        <Stun>0</Stun>',
        '        <Decay>0</Decay>',
        '      </DamageState>',
      ].join('\n'),
    }),
    thingXml({ type: 'DynamicThingSaveData', id: 502, prefab: 'ItemEvaSuit', parent: human.id, slot: 3 }),
    thingXml({
      type: 'BatteryCellSaveData',
      id: 503,
      prefab: 'ItemBatteryCell',
      name: 'Suit cell',
      parent: 502,
      slot: 2,
      extra: '      <PowerStored>28800.123456789</PowerStored>',
    }),
    thingXml({ type: 'DynamicThingSaveData', id: wrench.id, prefab: wrench.prefab, name: wrench.name, parent: human.id, slot: 0 }),
    thingXml({
      type: 'StructureSaveData',
      id: locker.id,
      prefab: locker.prefab,
      name: locker.name,
      position: [-40, 41, 22.75],
      // A space before ">" in an end tag, as some saves have.
      extra: '      <Health>1</Health >',
    }),
    thingXml({
      type: 'StackableSaveData',
      id: 511,
      prefab: 'ItemSteelIngot',
      parent: locker.id,
      slot: 1,
      // Stray text after an element, as real files have.
      extra: '      <Quantity>37</Quantity>-',
    }),
    thingXml({ type: 'StackableSaveData', id: 512, prefab: 'ItemCopperIngot', parent: locker.id, slot: 0, extra: '      <Quantity>12</Quantity>' }),
    thingXml({
      type: 'ProgrammableChipSaveData',
      id: chip.id,
      prefab: 'ItemIntegratedCircuit10',
      name: chip.name,
      extra: '      <SourceCode>alias sensor d0&#10;l r0 sensor Pressure&#10;s db Setting r0</SourceCode>',
    }),
    thingXml({
      type: 'StructureSaveData',
      id: 530,
      prefab: 'StructurePipeStraight',
      position: [-38, 41, 20],
      extra: '      <PipeNetworkId>77</PipeNetworkId>',
    }),
  ];
  for (let i = 0; i < generated; i += 1) {
    const id = fixture.generatedFrom + i;
    things.push(
      thingXml({
        type: i % 4 === 0 ? 'DynamicThingSaveData' : 'StructureSaveData',
        id,
        prefab: generatedPrefabs[i % generatedPrefabs.length],
        name: i % 13 === 0 ? `Generated thing number ${i} of the big base` : undefined,
        position: [-500 + (i % 1000), 40 + (i % 7), -500 + Math.floor(i / 1000)],
      }),
    );
  }
  return `<?xml version="1.0" encoding="utf-8"?>
<WorldData xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <DifficultySetting Id="Normal" />
  <WorldSetting Id="Mars" />
  <StartCondition Id="DefaultStart" />
  <StartLocation Id="DefaultStartLocation" />
  <WorldSeed>1234567</WorldSeed>
  <AllThings>
${things.join('\n')}
  </AllThings>
  <Atmospheres>
    <AtmosphereSaveData>
      <ReferenceId>9001</ReferenceId>
      <ThingReferenceId>${locker.id}</ThingReferenceId>
      <Volume>1000</Volume>
      <Energy>61300</Energy>
      <Oxygen>2.1</Oxygen>
      <Nitrogen>7.8</Nitrogen>
    </AtmosphereSaveData>
    <AtmosphereSaveData>
      <ReferenceId>9002</ReferenceId>
      <NetworkReferenceId>77</NetworkReferenceId>
      <Volume>50</Volume>
      <Energy>12000</Energy>
      <CarbonDioxide>1.5</CarbonDioxide>
    </AtmosphereSaveData>
    <AtmosphereSaveData>
      <ReferenceId>9003</ReferenceId>
      <Position>
        <x>-38</x>
        <y>41.5</y>
        <z>20</z>
      </Position>
      <Volume>8000</Volume>
      <Energy>1200000</Energy>
      <Oxygen>21.5</Oxygen>
      <Nitrogen>78.1</Nitrogen>
    </AtmosphereSaveData>
${roomAtmospheres}
  </Atmospheres>
  <Rooms>
    <Room>
      <RoomId>${fixture.room.id}</RoomId>
${fixture.room.cells.map(([x, y, z]) => `      <Grid><x>${x}</x><y>${y}</y><z>${z}</z></Grid>`).join('\n')}
    </Room>
  </Rooms>
</WorldData>
`;
}

/**
 * Writes the fixture save `name` beside the sample's saves, with `generated`
 * further things; answers the save's path. The page lists it after the next
 * discovery.
 */
export function writeFixtureSave(profile: Profile, name: string, generated = 0): string {
  const folder = path.join(path.dirname(path.dirname(profile.saves.mars)), name);
  fs.mkdirSync(folder, { recursive: true });
  const save = path.join(folder, `${name}.save`);
  writeZip(save, [
    { name: 'world_meta.xml', text: worldMetaXml(name, 9 + generated) },
    { name: 'world.xml', text: worldXml(generated) },
  ]);
  return save;
}
