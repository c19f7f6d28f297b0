import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

// The page is embedded in the program as exactly three files: index.html, one
// assets/index-<hash>.js and one assets/index-<hash>.css.
export default defineConfig({
  // svelteTesting acts only under Vitest: browser builds of Svelte, DOM cleanup.
  plugins: [svelte(), svelteTesting()],
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    setupFiles: ['./src/testing/setup.ts'],
    reporters: ['default', './tests/summary-reporter.ts'],
  },
});
