import { afterAll, beforeAll } from 'vitest';
import { setLocale } from '../shared/intl';

/** Pins the locale to en-US and the time zone to UTC for the calling test file. */
export function pinLocaleAndUtc(): void {
  const savedTz = process.env.TZ;
  beforeAll(() => {
    setLocale('en-US');
    process.env.TZ = 'UTC';
  });
  afterAll(() => {
    setLocale(undefined);
    process.env.TZ = savedTz;
  });
}
