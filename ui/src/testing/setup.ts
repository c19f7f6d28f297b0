// Vitest set-up: the DOM matchers of jest-dom (toHaveTextContent, toBeDisabled, ...),
// the page's scheduler, fresh for each test, on timeouts for its tasks, so
// the tests' own waits for a later task (and fake timers) reach what it
// leaves to one, and a terrain worker where the test DOM has no Worker, so
// the maps do their bulk work on the page's one path.
import '@testing-library/jest-dom/vitest';
import { afterEach, beforeEach } from 'vitest';
import { browserHost, scheduler } from '../shared/scheduler';
import { AnsweringWorker } from './fakeTerrainWorker';

if (typeof globalThis.Worker !== 'function') Object.assign(globalThis, { Worker: AnsweringWorker });

let restore: (() => void) | null = null;

beforeEach(() => {
  restore = scheduler.useHost({
    ...browserHost,
    task(run) {
      const handle = setTimeout(run, 0);
      return () => clearTimeout(handle);
    },
  });
});

afterEach(() => {
  restore?.();
  restore = null;
});
