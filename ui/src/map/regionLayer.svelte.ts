// The region texture of one Ores map: decoded from the snapshot, drawn
// half-transparent over the terrain, and asked which region a point lies in.

import type { DeepMinerRegion, DeepMinerRegionMap, TerrainSnapshot } from '../types/answers';
import { scheduler } from '../shared/scheduler';
import { offscreenCanvas } from './layers/canvas';
import { drawOverWorld } from './terrain/reliefLayer';
import { buildRegionIndex, regionAt, type RegionIndex } from './regions';
import type { Transform } from './transform';

export interface DecodedTexture {
  /** What the map draws. */
  image: CanvasImageSource;
  /** RGBA, straight alpha, `pixel_width` × `pixel_height`, top row first. */
  pixels: ArrayLike<number>;
}

export type TextureDecoder = (map: DeepMinerRegionMap) => Promise<DecodedTexture | null>;

/** Standard base64 to bytes; null when the text is not base64. */
export function base64Bytes(text: string): Uint8Array<ArrayBuffer> | null {
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * Decodes the texture with the file's own colours: no colour management and
 * no premultiplication, so opaque pixels read back exactly as stored (a
 * fully transparent one reads as black). The image is painted unscaled at
 * the top left of a surface of the answer's pixel size and read back.
 */
export async function decodeRegionTexture(map: DeepMinerRegionMap): Promise<DecodedTexture | null> {
  const bytes = base64Bytes(map.png_base64);
  if (bytes === null || !(map.pixel_width > 0 && map.pixel_height > 0)) return null;
  try {
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }), {
      colorSpaceConversion: 'none',
      premultiplyAlpha: 'none',
    });
    const { pixel_width: width, pixel_height: height } = map;
    const made = offscreenCanvas(width, height, { willReadFrequently: true });
    if (made === null) return null;
    const { context } = made;
    context.imageSmoothingEnabled = false;
    context.drawImage(bitmap, 0, 0);
    return { image: bitmap, pixels: context.getImageData(0, 0, width, height).data };
  } catch {
    // A texture that does not decode leaves the layer empty; nothing is shown.
    return null;
  }
}

export class RegionLayer {
  /** The decoded texture, null until decoded (and for good when it does not decode). */
  image = $state.raw<CanvasImageSource | null>(null);
  index = $state.raw<RegionIndex | null>(null);
  #regions: readonly DeepMinerRegion[] = [];
  #worldSize = 0;
  #generation = 0;
  readonly #decode: TextureDecoder;

  constructor(decode: TextureDecoder = decodeRegionTexture) {
    this.#decode = decode;
  }

  get regions(): readonly DeepMinerRegion[] {
    return this.#regions;
  }

  /**
   * Drops the texture and index and decodes the snapshot's region map, if
   * it has one, from a later task on. A decode that ends after another load
   * (or a `clear`) is dropped.
   */
  async load(snapshot: TerrainSnapshot | null): Promise<void> {
    const generation = ++this.#generation;
    this.image = null;
    this.index = null;
    const map = snapshot?.deep_miner_regions ?? null;
    this.#regions = map?.regions ?? [];
    this.#worldSize = snapshot?.world_size ?? 0;
    if (map === null) return;
    // In a task of its own: a view loads its regions as it mounts, and the
    // texture's base64 is a few milliseconds of that task otherwise.
    await scheduler.task();
    if (generation !== this.#generation) return;
    const decoded = await this.#decode(map).catch(() => null);
    if (generation !== this.#generation || decoded === null) return;
    const index = buildRegionIndex(decoded.pixels, map.pixel_width, map.pixel_height, map.regions);
    this.image = decoded.image;
    this.index = index;
  }

  /** Forgets the snapshot (the view is going away); a decode under way is dropped. */
  clear(): void {
    this.#generation += 1;
    this.image = null;
    this.index = null;
    this.#regions = [];
  }

  /** The texture over the world square at alpha 0.5, smoothing off so borders stay sharp. */
  draw(ctx: CanvasRenderingContext2D, t: Transform): void {
    if (this.image !== null) drawOverWorld(ctx, this.image, t, this.#worldSize, 0.5, false);
  }

  /** The region under world point (x, z), or null. */
  regionAt(x: number, z: number): DeepMinerRegion | null {
    return regionAt(this.index, this.#regions, this.#worldSize, x, z);
  }
}
