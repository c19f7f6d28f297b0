// The drag pan of a press on a map canvas.

export class DragPan {
  /** The press has travelled past the threshold: it pans, and is no click. */
  moved = false;

  /**
   * `threshold`: CSS pixels the pointer must travel from the press on either
   * axis before the drag pans (0: from the first move).
   */
  constructor(
    readonly threshold: number,
    readonly clientX: number,
    readonly clientY: number,
    readonly panX: number,
    readonly panY: number,
  ) {}

  /** The pan for the pointer at (clientX, clientY); null while the press has not moved enough. */
  move(clientX: number, clientY: number): { panX: number; panY: number } | null {
    const dx = clientX - this.clientX;
    const dy = clientY - this.clientY;
    if (!this.moved && this.threshold > 0 && Math.abs(dx) <= this.threshold && Math.abs(dy) <= this.threshold) return null;
    this.moved = true;
    return { panX: this.panX + dx, panY: this.panY + dy };
  }
}
