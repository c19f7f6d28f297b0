// CSS colour texts as numbers, for the layers that paint pixels themselves.

/** Channels 0-255 and alpha 0-1. */
export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

const numbers = /-?\d*\.?\d+(?:e[-+]?\d+)?/gi;

/** The colour of an "rgb(…)", "rgba(…)", "hsl(…)" or "#rrggbb" text; null for any other form. */
export function parseColor(text: string): Rgba | null {
  const trimmed = text.trim().toLowerCase();
  const hex = /^#([0-9a-f]{6})([0-9a-f]{2})?$/.exec(trimmed);
  if (hex) {
    const value = parseInt(hex[1], 16);
    const alpha = hex[2] === undefined ? 1 : parseInt(hex[2], 16) / 255;
    return { r: value >> 16, g: (value >> 8) & 255, b: value & 255, a: alpha };
  }
  const form = /^(rgba?|hsla?)\((.*)\)$/.exec(trimmed);
  if (!form) return null;
  const values = (form[2].match(numbers) ?? []).map(Number);
  if (values.length < 3) return null;
  const a = values.length > 3 ? Math.min(1, Math.max(0, values[3])) : 1;
  if (form[1].startsWith('rgb')) return { r: values[0], g: values[1], b: values[2], a };
  const [r, g, b] = hslToRgb(values[0], values[1] / 100, values[2] / 100);
  return { r, g, b, a };
}

/** CSS hsl(): hue in degrees, saturation and lightness 0-1, to channels 0-255 (unrounded). */
export function hslToRgb(hue: number, saturation: number, lightness: number): [number, number, number] {
  const h = (((hue % 360) + 360) % 360) / 30;
  const amount = saturation * Math.min(lightness, 1 - lightness);
  const channel = (n: number) => {
    const k = (n + h) % 12;
    return 255 * (lightness - amount * Math.max(-1, Math.min(k - 3, 9 - k, 1)));
  };
  return [channel(0), channel(8), channel(4)];
}
