// Follows a scroll area's position and height so that a long list draws only
// the rows in view (shared/virtualRows.ts).

import { rowWindow, type RowWindow } from '../../shared/virtualRows';

/** Before the area is measured (or where nothing is laid out) it counts as this high. */
const unmeasuredHeight = 600;

export class ScrollWindow {
  scrollTop = $state(0);
  viewportHeight = $state(0);

  /** The rows to draw of `count` rows `rowHeight` pixels high. */
  rows(count: number, rowHeight: number): RowWindow {
    return rowWindow(count, rowHeight, this.scrollTop, this.viewportHeight || unmeasuredHeight);
  }

  /** Attach to the scrolling element: `{@attach scroll.attach}`. */
  attach = (node: HTMLElement) => {
    const read = () => {
      this.scrollTop = node.scrollTop;
      this.viewportHeight = node.clientHeight;
    };
    read();
    node.addEventListener('scroll', read, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read);
    observer?.observe(node);
    return () => {
      node.removeEventListener('scroll', read);
      observer?.disconnect();
    };
  };
}
