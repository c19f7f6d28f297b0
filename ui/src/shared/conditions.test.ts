import { describe, expect, it } from 'vitest';
import { formatPressure, formatTemperature, kelvinToCelsius, parseConditions, type ParsedConditions } from './conditions';

describe('parseConditions', () => {
  const nearMisses = [
    'Oxygen: Oxygen, Nitrogen 0.5',
    'Temp −5–10 K',
    'Temp 1e3–2000 K',
    'Temp 500-1000 K',
    'Temp ≥ 600 K ',
    'Pressure ≥ 5 K',
    'Temp ≥ .. K',
    'Mix: Oxygen 2',
  ];
  const cases: { name: string; texts: string[]; parsed: ParsedConditions }[] = [
    { name: 'no texts', texts: [], parsed: { other: [] } },
    {
      name: 'a closed temperature range, in kelvin and Celsius',
      texts: ['Temp 500–1000 K'],
      parsed: { other: [], tempK: { min: 500, max: 1000 }, tempC: { min: 226.9, max: 726.9 } },
    },
    {
      name: 'an open temperature range',
      texts: ['Temp ≥ 600 K'],
      parsed: { other: [], tempK: { min: 600 }, tempC: { min: 326.9 } },
    },
    {
      name: 'decimal bounds',
      texts: ['Temp 773.15–1000 K', 'Pressure 101.325–150 kPa'],
      parsed: {
        other: [],
        tempK: { min: 773.15, max: 1000 },
        tempC: { min: 500, max: 726.9 },
        pressureKpa: { min: 101.325, max: 150 },
      },
    },
    {
      name: 'pressure forms; a later range replaces an earlier one',
      texts: ['Pressure 100–500 kPa', 'Pressure ≥ 1000 kPa', 'Temp ≥ 300 K', 'Temp 300–400 K'],
      parsed: {
        other: [],
        tempK: { min: 300, max: 400 },
        tempC: { min: 26.9, max: 126.9 },
        pressureKpa: { min: 1000 },
      },
    },
    { name: 'gas lists and near misses stay texts, in order', texts: nearMisses, parsed: { other: nearMisses } },
    {
      name: 'a number reads as its longest valid leading part',
      texts: ['Pressure ≥ 1.5.2 kPa'],
      parsed: { other: [], pressureKpa: { min: 1.5 } },
    },
  ];
  for (const row of cases) {
    it(row.name, () => {
      expect(parseConditions(row.texts)).toEqual(row.parsed);
    });
  }
});

describe('condition texts', () => {
  it('kelvinToCelsius keeps one decimal and rounds halves up', () => {
    const rows: [number, number][] = [
      [273.15, 0],
      // -2731.5 tenths: a half goes towards plus infinity.
      [0, -273.1],
      [273.05, -0.1],
      [273.2, 0.1],
      [500, 226.9],
      [773.15, 500],
      [373.15, 100],
    ];
    for (const [k, c] of rows) expect(kelvinToCelsius(k), String(k)).toBeCloseTo(c, 10);
  });

  it('formatTemperature writes a closed range with both scales, else an open one', () => {
    const text = (texts: string[]) => {
      const parsed = parseConditions(texts);
      return formatTemperature(parsed.tempK!, parsed.tempC!);
    };
    expect(text(['Temp 500–1000 K'])).toBe('500–1000 K (226.9–726.9 °C)');
    expect(text(['Temp ≥ 600 K'])).toBe('≥ 600 K (≥ 326.9 °C)');
    expect(text(['Temp 773.15–1000 K'])).toBe('773.15–1000 K (500–726.9 °C)');
    expect(text(['Temp 300–99998.5 K'])).toBe('300–99998.5 K (26.9–99725.4 °C)');
    expect(text(['Temp 300–99999 K'])).toBe('≥ 300 K (≥ 26.9 °C)');
  });

  it('formatPressure writes a closed range, else an open one', () => {
    expect(formatPressure({ min: 100, max: 500 })).toBe('100–500 kPa');
    expect(formatPressure({ min: 101.325 })).toBe('≥ 101.325 kPa');
    expect(formatPressure({ min: 5, max: 99999 })).toBe('≥ 5 kPa');
  });
});
