import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText, decodeElementInfo, elementFields, formatValue, renderProperties } from './properties-panel';

const INFO = JSON.stringify({
  instance_index: 12,
  express_id: 4711,
  class: 'IfcWallStandardCase',
  global_id: '2O2Fr$t4X7Zf8NOew3FLOH',
  name: 'Basic Wall:Interior',
  description: null,
  object_type: 'Basic Wall:Interior - 138mm',
  tag: '123456',
  predefined_type: 'STANDARD',
  storey: { express_id: 39, class: 'IfcBuildingStorey', name: 'Level 1' },
  space: null,
  type: { express_id: 880, class: 'IfcWallType', name: null },
  materials: ['Gypsum Wall Board', 'Metal Stud Layer', 7],
  property_sets: [
    {
      name: 'Pset_WallCommon',
      source: 'instance',
      kind: 'properties',
      properties: [
        { name: 'IsExternal', value: false, type: 'IfcBoolean', unit: null },
        { name: 'Status', value: ['NEW', 'EXISTING'], type: 'IfcLabel', unit: null },
        'junk',
      ],
    },
    {
      name: 'BaseQuantities',
      source: 'type',
      kind: 'quantities',
      properties: [{ name: 'Length', value: 4500.0, type: 'IfcQuantityLength', unit: 'mm' }],
    },
  ],
});

describe('formatValue', () => {
  it.each([
    [4500.0, 'mm', '4500 mm'],
    [12.3, 'm²', '12.3 m²'],
    [12.34567, 'm³', '12.346 m³'],
    [-0.5, null, '-0.5'],
    [0.000423, 'm', '0.000423 m'],
    [0.05, null, '0.05'],
    [1e-12, null, '1e-12'],
    [90, '°', '90°'],
    [true, null, 'true'],
    [false, 'mm', 'false'],
    [null, 'mm', '—'],
    ['1HR', 'mm', '1HR'],
    [['NEW', 'EXISTING'], null, 'NEW, EXISTING'],
    [[1.5, 2], 'm', '1.5, 2 m'],
    [{ lower: 1, upper: 2.25 }, 'm', '1 – 2.25 m'],
    [{ lower: null, upper: 3 }, null, '… – 3'],
    [{ defining: [1, 2], defined: ['a', 'b'] }, null, '1 → a; 2 → b'],
    [{ other: 1 }, null, '{"other":1}'],
  ])('writes %j with unit %s as "%s"', (value, unit, expected) => {
    expect(formatValue(value, unit)).toBe(expected);
  });
});

describe('decodeElementInfo', () => {
  it('keeps the fields and sets, dropping entries of the wrong shape', () => {
    const info = decodeElementInfo(INFO);
    expect(elementFields(info)).toEqual([
      ['class', 'IfcWallStandardCase'],
      ['Name', 'Basic Wall:Interior'],
      ['GlobalId', '2O2Fr$t4X7Zf8NOew3FLOH'],
      ['Description', null],
      ['ObjectType', 'Basic Wall:Interior - 138mm'],
      ['Tag', '123456'],
      ['PredefinedType', 'STANDARD'],
      ['storey', 'Level 1 (IfcBuildingStorey)'],
      ['space', null],
      ['type', 'IfcWallType'],
      ['materials', 'Gypsum Wall Board, Metal Stud Layer'],
    ]);
    expect(info.property_sets.map((s) => [s.name, s.source, s.kind, s.properties.length])).toEqual([
      ['Pset_WallCommon', 'instance', 'properties', 2],
      ['BaseQuantities', 'type', 'quantities', 1],
    ]);
  });

  it.each([
    ['{"error": "handle 1 has no instance 99"}', 'element_info: handle 1 has no instance 99'],
    ['null', 'element_info: not an object'],
    ['[1]', 'element_info: not an object'],
  ])('refuses %s', (json, message) => {
    expect(() => decodeElementInfo(json)).toThrow(message);
  });

  it('reads a record with every field missing without failing', () => {
    const info = decodeElementInfo('{}');
    expect(elementFields(info).filter(([, v]) => v !== null)).toEqual([['class', '?']]);
    expect(info.property_sets).toEqual([]);
  });
});

describe('renderProperties', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('shows present fields, one collapsible group per set, and copies a value with one click', async () => {
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const host = document.createElement('div');
    renderProperties(host, decodeElementInfo(INFO));
    const rows = [...host.querySelectorAll('.prop-fields .prop-row')].map((r) => r.querySelector('dt')!.textContent);
    expect(rows).not.toContain('Description');
    const groups = host.querySelectorAll('details.prop-set');
    expect([...groups].map((g) => g.querySelector('summary')!.textContent)).toEqual(['Pset_WallCommon', 'BaseQuantitiestype · qto']);
    expect(groups[1]!.querySelector('.prop-value')!.textContent).toBe('4500 mm');
    groups[1]!.querySelector<HTMLButtonElement>('.copy-button')!.click();
    await vi.waitFor(() => expect(groups[1]!.querySelector('.copy-button')!.textContent).toBe('✓'));
    expect(writeText).toHaveBeenCalledWith('4500 mm');
  });

  it.each([
    ['no clipboard', {}],
    ['a refused write', { clipboard: { writeText: async () => Promise.reject(new Error('denied')) } }],
  ])('reports a copy as not done with %s, without throwing', async (_what, nav) => {
    vi.stubGlobal('navigator', nav);
    await expect(copyText('x')).resolves.toBe(false);
  });
});
