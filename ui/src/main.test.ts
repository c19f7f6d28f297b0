import { describe, expect, it } from 'vitest';

describe('the entry script', () => {
  it('stops with the documented error when the page has no #app element', async () => {
    document.body.innerHTML = '<div id="not-app"></div>';
    await expect(import('./main')).rejects.toThrow('#app root not found in index.html');
    expect(document.body.innerHTML).toBe('<div id="not-app"></div>');
  });
});
