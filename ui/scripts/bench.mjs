// npm run bench [-- --smoke]: the page's benchmarks in bench/ under Vitest's
// bench mode, which prints each case's throughput and its ratio to the floor
// case of the same file. --smoke runs them on small inputs.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const smoke = process.argv.includes('--smoke');
const env = { ...process.env, ...(smoke ? { QM_BENCH_SMOKE: '1' } : {}) };
const child = spawn(path.join(uiDir, 'node_modules', '.bin', 'vitest'), ['bench', '--run', 'bench/'], {
  cwd: uiDir,
  env,
  stdio: 'inherit',
});
child.on('close', (code) => process.exit(code ?? 1));
