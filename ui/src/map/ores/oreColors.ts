// The colour each ore is shown in on the maps and in their legends.

const oreColors: Readonly<Record<string, string>> = {
  Iron: 'rgb(150, 90, 200)',
  Coal: 'rgb(51, 51, 56)',
  Copper: 'rgb(217, 128, 51)',
  Gold: 'rgb(255, 214, 26)',
  Silver: 'rgb(217, 219, 235)',
  Cobalt: 'rgb(46, 102, 242)',
  Lead: 'rgb(117, 117, 140)',
  Nickel: 'rgb(140, 95, 60)',
  Uranium: 'rgb(77, 242, 77)',
  Silicon: 'rgb(140, 200, 240)',
  Volatiles: 'rgb(255, 77, 51)',
  Oxite: 'rgb(102, 217, 242)',
  Ice: 'rgb(166, 217, 255)',
  Nitrice: 'rgb(115, 242, 217)',
  Stone: 'rgb(136, 136, 136)',
  GeyserHydrogen: 'rgb(255, 102, 204)',
};

/** 32-bit FNV-1a over the UTF-16 code units of `name`, from 0xCBF29CE4. */
export function oreHash(name: string): number {
  let h = 0xcbf29ce4;
  for (let i = 0; i < name.length; i += 1) h = Math.imul(h ^ name.charCodeAt(i), 16777619) >>> 0;
  return h >>> 0;
}

/** The colour of an ore: its fixed one, else a hue from the name's hash. */
export function colorForOre(name: string): string {
  if (Object.hasOwn(oreColors, name)) return oreColors[name];
  return `hsl(${oreHash(name) % 360}deg, 70%, 60%)`;
}
