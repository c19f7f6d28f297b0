// The JSON text of calls and answers, with 64-bit tick counts kept exact.
//
// JSON.parse turns every number into a double, which rounds a tick count such
// as 133794627166458378 to 133794627166458384; JSON.stringify cannot
// write a bigint at all. Answers that carry ticks are read with their
// `date_time_ticks` members as bigint, and arguments are written with every
// bigint as a plain integer token. The terrain snapshot's heights are read
// into the typed grid the maps draw from.

import { heightGrid } from '../shared/heightGrid';
import type { SnapshotHeightmap } from '../types/answers';

/** The one answer member that holds 64-bit ticks. */
const ticksKey = 'date_time_ticks';

/** Commands whose answers carry tick counts; every other answer is parsed plainly. */
const answersWithTicks = new Set(['cmd_load_world', 'cmd_read_world_meta']);

// `"date_time_ticks":<integer>` where the key is a member name: a quote that
// follows "{" or "," and is followed by a letter cannot close a string, so it
// opens one, and a text value cannot be followed by ":".
const ticksMember = /([{,]\s*"date_time_ticks"\s*:\s*)(-?\d+)(?=\s*[,}])/g;

/** Parses the answer of `command`, with its tick counts as bigint. */
export function decodeAnswer(command: string, text: string): unknown {
  if (command === 'cmd_get_terrain_snapshot') return withHeightGrid(JSON.parse(text));
  if (!answersWithTicks.has(command)) return JSON.parse(text);
  return parseWithTicks(text);
}

/**
 * The terrain snapshot with its heights in an Int32Array when the list holds
 * width × height of them: as a list of a quarter of a million numbers they
 * take the web view twice the memory, beside the grid the maps read.
 */
function withHeightGrid(answer: unknown): unknown {
  const heightmap = (answer as { heightmap?: unknown } | null)?.heightmap as Partial<SnapshotHeightmap> | null | undefined;
  if (typeof heightmap !== 'object' || heightmap === null) return answer;
  const { width, height, heights } = heightmap;
  if (Array.isArray(heights) && typeof width === 'number' && typeof height === 'number' && width * height === heights.length) {
    heightmap.heights = heightGrid(heights, heights.length);
  }
  return answer;
}

/** JSON.parse, with every integer `date_time_ticks` member read as bigint. */
export function parseWithTicks(text: string): unknown {
  const quoted = text.replace(ticksMember, '$1"$2"');
  return JSON.parse(quoted, (key, value: unknown) => {
    if (key !== ticksKey) return value;
    if (typeof value === 'string' && /^-?\d+$/.test(value)) return BigInt(value);
    if (typeof value === 'number' && Number.isSafeInteger(value)) return BigInt(value);
    return value;
  });
}

/**
 * JSON.stringify for call arguments, writing a bigint as its decimal integer
 * token. Like JSON.stringify it honours toJSON, leaves out undefined members
 * and writes undefined, functions and non-finite numbers in lists as null.
 */
export function encodeArgs(value: unknown): string {
  return encode(value, '', new Set()) ?? 'null';
}

function encode(value: unknown, key: string, open: Set<object>): string | undefined {
  if (value !== null && typeof value === 'object' && typeof (value as { toJSON?: unknown }).toJSON === 'function') {
    value = (value as { toJSON: (key: string) => unknown }).toJSON(key);
  }
  switch (typeof value) {
    case 'bigint':
      return value.toString();
    case 'undefined':
    case 'function':
    case 'symbol':
      return undefined;
    case 'object': {
      if (value === null) return 'null';
      if (open.has(value)) throw new TypeError('cannot send a circular structure');
      open.add(value);
      let text: string;
      if (Array.isArray(value)) {
        text = `[${value.map((item, index) => encode(item, String(index), open) ?? 'null').join(',')}]`;
      } else {
        const members: string[] = [];
        for (const [name, item] of Object.entries(value)) {
          const member = encode(item, name, open);
          if (member !== undefined) members.push(`${JSON.stringify(name)}:${member}`);
        }
        text = `{${members.join(',')}}`;
      }
      open.delete(value);
      return text;
    }
    default:
      return JSON.stringify(value);
  }
}
