import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

// The page is embedded in the program as exactly four files: index.html, one
// assets/index-<hash>.js, one assets/index-<hash>.css and the script the page
// starts its worker from, assets/worker-<hash>.js (one file: no imports).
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
  worker: {
    format: 'iife',
    rolldownOptions: { output: { entryFileNames: 'assets/worker-[hash].js' } },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    setupFiles: ['./src/testing/setup.ts'],
    reporters: ['default', './tests/summary-reporter.ts'],
  },
});
