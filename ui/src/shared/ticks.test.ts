import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  clampDays,
  inputValueOfTicks,
  parseDaysInput,
  parseLocalInputValue,
  ticksOfInputValue,
  ticksToUnixMs,
  toLocalInputValue,
  unixEpochTicks,
  unixMsToTicks,
} from './ticks';

// A zone off UTC by a half hour shows any mix-up of local and UTC fields.
const savedTz = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Asia/Kolkata';
});
afterAll(() => {
  process.env.TZ = savedTz;
});

describe('tick conversions', () => {
  const cases = [
    { name: 'epoch', ticks: unixEpochTicks, ms: 0n },
    { name: 'odd digits are truncated to the millisecond', ticks: 133588768123456789n, ms: 1714403212345n },
    { name: 'before 1970 truncates toward zero', ticks: unixEpochTicks - 15001n, ms: -1n },
    { name: 'ticks 0 is 1601', ticks: 0n, ms: -11644473600000n },
    { name: 'largest 64-bit value', ticks: 9223372036854775807n, ms: 910692730085477n },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(ticksToUnixMs(row.ticks)).toBe(row.ms);
    });
  }

  it('builds ticks from milliseconds exactly, beyond the doubles', () => {
    expect(unixMsToTicks(1714403212345)).toBe(133588768123450000n);
    // 2^53 + 1 ticks' worth of milliseconds: a double would round this.
    expect(unixMsToTicks(9007199254740993n)).toBe(unixEpochTicks + 90071992547409930000n);
  });
});

// A real save written on 2024-12-23 at about 21:25 UTC holds these ticks in
// world_meta.xml; read from any other epoch it would be centuries off.
describe('a real save\'s date, both ways', () => {
  it('reads 133794627166458378 as 2024-12-23 21:25:16 UTC', () => {
    const ms = ticksToUnixMs(133794627166458378n);
    expect(new Date(Number(ms)).toISOString()).toBe('2024-12-23T21:25:16.645Z');
  });

  it('writes 2024-12-23 21:25 picked in the input as the ticks of that minute', () => {
    process.env.TZ = 'UTC';
    try {
      expect(inputValueOfTicks(133794627166458378n)).toBe('2024-12-23T21:25');
      expect(ticksOfInputValue('2024-12-23T21:25')).toBe(133794627000000000n);
    } finally {
      process.env.TZ = 'Asia/Kolkata';
    }
  });
});

describe('date input and ticks', () => {
  const values = [
    { name: 'a real save, in Kolkata', ticks: 133794627166458378n, value: '2024-12-24T02:55' },
    { name: 'ticks 0 is no date', ticks: 0n, value: '' },
    { name: 'negative ticks are no date', ticks: -(10n ** 15n), value: '' },
    { name: 'the first minute after the tick epoch', ticks: 600000000n, value: '1601-01-01T05:54' },
  ];
  for (const row of values) {
    it(`shows ${row.name}`, () => {
      expect(inputValueOfTicks(row.ticks)).toBe(row.value);
    });
  }

  // What the input holds after each digit of a year typed over 2024.
  const texts = [
    { name: 'a whole year', text: '2031-07-15T08:45', ticks: unixEpochTicks + BigInt(Date.UTC(2031, 6, 15, 3, 15)) * 10000n },
    { name: 'the first digit of a year', text: '0002-07-15T08:45', ticks: null },
    { name: 'two digits', text: '0020-07-15T08:45', ticks: null },
    { name: 'three digits', text: '0203-07-15T08:45', ticks: null },
    { name: 'the year before the tick epoch', text: '1600-12-31T23:59', ticks: null },
    { name: 'empty', text: '', ticks: null },
  ];
  for (const row of texts) {
    it(`queues ${row.name} as ${row.ticks === null ? 'nothing' : 'its ticks'}`, () => {
      expect(ticksOfInputValue(row.text)).toBe(row.ticks);
    });
  }
});

describe('toLocalInputValue', () => {
  const cases = [
    // 2024-04-25 08:00:12.345 UTC is 13:30 in Kolkata; seconds are cut off.
    { name: 'local time cut to the minute', ms: 1714032012345n, value: '2024-04-25T13:30' },
    { name: 'leading zeros in month, day, hour, minute', ms: 1704130380000n, value: '2024-01-01T23:03' },
    { name: 'before the year 1000 is empty', ms: -31000000000000n, value: '' },
    { name: 'no valid date is empty', ms: 10n ** 17n, value: '' },
    { name: 'a five-digit year has no padding', ms: 253402300800000n, value: '10000-01-01T05:30' },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(toLocalInputValue(row.ms)).toBe(row.value);
    });
  }
});

describe('parseLocalInputValue', () => {
  const cases = [
    { name: 'minutes', text: '2024-04-25T13:30', ms: 1714032000000 },
    { name: 'seconds and fractions', text: '2024-04-25T13:30:12.345', ms: 1714032012345 },
    { name: 'empty', text: '', ms: null },
    { name: 'not a date', text: 'yesterday', ms: null },
    { name: 'day out of month', text: '2023-02-30T10:00', ms: null },
    { name: 'hour out of range', text: '2023-02-03T24:00', ms: null },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(parseLocalInputValue(row.text)).toBe(row.ms);
    });
  }

  it('keeps a year below 100 as that year', () => {
    const ms = parseLocalInputValue('0050-06-01T00:00') as number;
    expect(new Date(ms).getFullYear()).toBe(50);
  });

  it('round-trips with toLocalInputValue', () => {
    const ms = parseLocalInputValue('1999-12-31T23:59') as number;
    expect(toLocalInputValue(BigInt(ms))).toBe('1999-12-31T23:59');
  });

  // The local time of one day must not depend on another year's clock changes:
  // each row names a time that a zone skipped in 2000 but kept in the row's year.
  describe('in zones with summer time', () => {
    afterAll(() => {
      process.env.TZ = 'Asia/Kolkata';
    });
    const zoneCases = [
      { name: 'Berlin, 26 March', tz: 'Europe/Berlin', text: '2031-03-26T02:30', utc: Date.UTC(2031, 2, 26, 1, 30) },
      { name: 'New York, 2 April', tz: 'America/New_York', text: '2031-04-02T02:15', utc: Date.UTC(2031, 3, 2, 6, 15) },
      { name: 'Berlin, an ordinary day', tz: 'Europe/Berlin', text: '2031-07-15T08:45', utc: Date.UTC(2031, 6, 15, 6, 45) },
    ];
    for (const row of zoneCases) {
      it(row.name, () => {
        process.env.TZ = row.tz;
        expect(parseLocalInputValue(row.text)).toBe(row.utc);
        expect(toLocalInputValue(BigInt(row.utc))).toBe(row.text);
      });
    }
  });
});

describe('days input', () => {
  const cases = [
    { name: 'digits', text: '150', n: 150, queued: 150 },
    { name: 'fraction reads its leading digits', text: '12.7', n: 12, queued: 12 },
    { name: 'negative is queued as 0', text: '-5', n: -5, queued: 0 },
    { name: 'plus sign', text: '+7', n: 7, queued: 7 },
    { name: 'beyond 32 bits goes through', text: '99999999999', n: 99999999999, queued: 99999999999 },
    { name: 'empty reads nothing', text: '', n: null, queued: null },
    { name: 'no digits reads nothing', text: 'abc', n: null, queued: null },
  ];
  for (const row of cases) {
    it(row.name, () => {
      const n = parseDaysInput(row.text);
      expect(n).toBe(row.n);
      expect(n === null ? null : clampDays(n)).toBe(row.queued);
    });
  }

  it('never queues negative zero', () => {
    expect(Object.is(clampDays(-0), 0)).toBe(true);
    expect(Object.is(clampDays(-0.5), 0)).toBe(true);
  });
});
