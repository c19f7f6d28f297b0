// Builds the page once for the run into a folder of its own, so the tests
// serve the current sources and never touch ui/dist; QM_E2E_DIST names a page
// built beforehand instead.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { missingTools, uiDir } from './harness';

export default function globalSetup(): () => void {
  const missing = missingTools();
  if (missing !== null) {
    console.log(missing);
    return () => {};
  }
  // A page built elsewhere (for instance the one the program embeds).
  if (process.env.QM_E2E_DIST) return () => {};
  const dist = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmoor-e2e-page-'));
  const vite = path.join(uiDir, 'node_modules', '.bin', 'vite');
  const run = spawnSync(vite, ['build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: uiDir,
    encoding: 'utf8',
  });
  if (run.status !== 0) throw new Error(`building the page failed:\n${run.stdout}\n${run.stderr}`);
  process.env.QM_E2E_DIST = dist;
  return () => fs.rmSync(dist, { recursive: true, force: true });
}
