// Off-screen drawing surfaces for the images the maps build once and draw often.

export type OffscreenSurface = OffscreenCanvas | HTMLCanvasElement;
export type OffscreenContext = OffscreenCanvasRenderingContext2D | CanvasRenderingContext2D;

/**
 * An off-screen canvas of the given size with its 2-D context; an element
 * canvas where the web view has no OffscreenCanvas. Null when none can be
 * made (a size beyond the web view's limits, for one).
 */
export function offscreenCanvas(
  width: number,
  height: number,
  settings?: CanvasRenderingContext2DSettings,
): { canvas: OffscreenSurface; context: OffscreenContext } | null {
  try {
    const canvas: OffscreenSurface =
      typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(width, height) : Object.assign(document.createElement('canvas'), { width, height });
    const context = canvas.getContext('2d', settings) as OffscreenContext | null;
    return context === null ? null : { canvas, context };
  } catch {
    return null;
  }
}
