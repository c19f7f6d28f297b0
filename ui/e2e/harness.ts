// What the page's end-to-end tests run against: the built page served by
// qm-testserver, which answers the page's calls with the program's own
// dispatcher, over a sample profile written by qm-sample.

import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { decodeAnswer, encodeArgs } from '../src/state/wire';

export const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
/**
 * The CMake build folder: QM_BUILD_DIR, else ../build. A relative value is
 * read from ui/ or, when nothing is there, from the repository root (where
 * scripts/test names it).
 */
export const buildDir = (() => {
  const named = process.env.QM_BUILD_DIR ?? '../build';
  const fromUi = path.resolve(uiDir, named);
  const fromRoot = path.resolve(uiDir, '..', named);
  return fs.existsSync(fromUi) || path.isAbsolute(named) ? fromUi : fromRoot;
})();

export const tools = {
  sample: path.join(buildDir, 'app', 'qm-sample'),
  invoke: path.join(buildDir, 'app', 'qm-invoke'),
  server: path.join(buildDir, 'app', 'qm-testserver'),
};

/** Why the end-to-end tests cannot run here, or null when they can. */
export function missingTools(): string | null {
  const missing = Object.values(tools).filter((tool) => !fs.existsSync(tool));
  if (missing.length === 0) return null;
  return `end-to-end tests skipped: ${missing.join(', ')} not built (set QM_BUILD_DIR to the CMake build folder)`;
}

/**
 * The saved date of the sample's Mars Colony, as a real save holds it: ticks
 * since 1601 (2024-12-23 21:25:16.645 UTC) whose last digits a JSON number
 * would round away.
 */
export const oddTicks = 133794627166458378n;

export interface Profile {
  root: string;
  saves: { mars: string; lunar: string };
}

/** Writes a sample profile under `dir`; the Mars save holds `oddTicks`. */
export function makeProfile(dir: string): Profile {
  fs.mkdirSync(dir, { recursive: true });
  const run = spawnSync(tools.sample, [dir, '--veins', 'sparse'], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`qm-sample failed: ${run.stderr}`);
  const root = run.stdout.trim().split('\n').at(-1)!;
  const saveDir = path.join(root, 'Documents', 'My Games', 'Stationeers', 'saves');
  return {
    root,
    saves: {
      mars: path.join(saveDir, 'Mars Colony', 'Mars Colony.save'),
      lunar: path.join(saveDir, 'Lunar Base', 'Lunar Base.save'),
    },
  };
}

export type Answer = { ok: true; value: unknown } | { ok: false; error: string };

/** Runs `calls` through qm-invoke against one fresh state, as the program would. */
export function invokeAll(profile: Pick<Profile, 'root'>, calls: { cmd: string; args: object }[]): Answer[] {
  const body = encodeArgs(calls);
  const run = spawnSync(tools.invoke, [], {
    input: body,
    encoding: 'utf8',
    env: { ...process.env, USERPROFILE: profile.root },
    // A terrain snapshot alone is about a megabyte, spawnSync's default limit.
    maxBuffer: 256 * 1024 * 1024,
  });
  if (run.status !== 0) throw new Error(`qm-invoke failed: ${run.error?.message ?? ''} ${run.stderr}`);
  const lines = run.stdout.trim().split('\n');
  return lines.map((line, index) => {
    const reply = decodeAnswer(calls[index].cmd, line) as { ok?: unknown; err?: string };
    return 'err' in reply ? { ok: false, error: reply.err as string } : { ok: true, value: reply.ok };
  });
}

export interface TestServer {
  url: string;
  token: string;
  stop(): Promise<void>;
}

/** Starts qm-testserver on the built page `dist` with USERPROFILE at the profile. */
export async function startServer(dist: string, profile: Profile, log: (line: string) => void): Promise<TestServer> {
  const child: ChildProcessWithoutNullStreams = spawn(tools.server, [dist], {
    env: { ...process.env, USERPROFILE: profile.root },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  createInterface({ input: child.stderr }).on('line', log);
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const first = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(line));
    child.once('exit', (code) => reject(new Error(`qm-testserver ended with ${code} before listening`)));
  });
  const { url, token } = JSON.parse(first) as { url: string; token: string };
  return {
    url,
    token,
    async stop() {
      // Closing its input ends the server; a signal only if it does not.
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGTERM'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}
