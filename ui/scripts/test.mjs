// npm test: Vitest, then the end-to-end tests, then one closing line
// "N passed, N failed" over both (", N skipped" when end-to-end tests could
// not run). Each runner's own output passes through unchanged.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const bin = (name) => path.join(uiDir, 'node_modules', '.bin', name);
const summary = /^(\d+) passed, (\d+) failed(?:, (\d+) skipped)?$/;

function run(command, args) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { cwd: uiDir, stdio: ['ignore', 'pipe', 'inherit'] });
    let last = null;
    let rest = '';
    child.stdout.on('data', (chunk) => {
      process.stdout.write(chunk);
      const lines = (rest + chunk.toString()).split('\n');
      rest = lines.pop();
      for (const line of lines) {
        const match = summary.exec(line.trim());
        if (match) last = match;
      }
    });
    child.on('close', (code) => {
      const match = summary.exec(rest.trim()) ?? last;
      resolve({
        code: code ?? 1,
        passed: match ? Number(match[1]) : 0,
        failed: match ? Number(match[2]) : 0,
        skipped: match?.[3] ? Number(match[3]) : 0,
      });
    });
  });
}

const unit = await run(bin('vitest'), ['run']);
const e2e = await run(bin('playwright'), ['test']);
const passed = unit.passed + e2e.passed;
// A runner that failed without counting a failed test (a crash, a broken
// config) still counts as one failure.
const failed = unit.failed + e2e.failed + (unit.code !== 0 && unit.failed === 0 ? 1 : 0) + (e2e.code !== 0 && e2e.failed === 0 ? 1 : 0);
const skipped = unit.skipped + e2e.skipped;
process.stdout.write(`${passed} passed, ${failed} failed${skipped > 0 ? `, ${skipped} skipped` : ''}\n`);
process.exit(failed > 0 ? 1 : 0);
