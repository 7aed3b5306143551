import { describe, expect, it } from 'vitest';
import {
  decodePlanChunk,
  decodePlanManifest,
  openingStorey,
  planSvgMarkup,
  planToSvg,
  planViewBox,
  zoomViewBox,
} from './plan-view';

/** A projection chunk as the engine writes it: header text and i32 (x, y) runs after the origin. */
function chunk(runs: { points: [number, number][]; kind?: string; layer?: string; topology?: string; guid?: string | null }[]) {
  const origin: [number, number] = [-150, -200];
  const words: number[] = [];
  const primitives = runs.map((run, i) => {
    const byteOffset = words.length * 4;
    for (const [x, y] of run.points) words.push(x - origin[0], y - origin[1]);
    return {
      primitiveId: i,
      source: { expressId: String(50 + i), guid: run.guid === undefined ? `guid-${i}` : run.guid, ifcClass: 'IFCWALL' },
      layer: run.layer ?? 'architecture',
      kind: run.kind ?? 'cut',
      topology: run.topology ?? 'closed_polyline',
      byteOffset,
      pointCount: run.points.length,
      provenance: 'direct',
    };
  });
  const header = JSON.stringify({
    projectionVersion: 1,
    projectionId: 7,
    chunkId: 0,
    storey: { expressId: '18', guid: null, name: 'Level 0 <ground>', elevationMm: 0 },
    originMm: origin,
    bboxMm: [-150, -200, 4000, 300],
    coordinateEncoding: 'i32le_xy_relative_to_origin',
    primitives,
  });
  return { header, blob: new Uint8Array(new Int32Array(words).buffer) };
}

describe('plan chunks', () => {
  it('decodes every run to absolute millimetres with its identity and kind', () => {
    const c = chunk([
      { points: [[-150, -200], [4000, -200], [4000, 100], [-150, 100]] },
      { points: [[0, 0], [0, 3000]], kind: 'grid', layer: 'grid', topology: 'open_polyline', guid: null },
    ]);
    const drawing = decodePlanChunk(c.header, c.blob);
    expect(drawing.storeyName).toBe('Level 0 <ground>');
    expect(drawing.primitives[0]).toMatchObject({ guid: 'guid-0', expressId: '50', kind: 'cut', closed: true });
    expect(drawing.primitives[0]!.points).toEqual([[-150, -200], [4000, -200], [4000, 100], [-150, 100]]);
    expect(drawing.primitives[1]).toMatchObject({ guid: null, kind: 'grid', closed: false, points: [[0, 0], [0, 3000]] });
  });

  it.each([
    ['a run past the blob', (h: Record<string, unknown>) => ((h.primitives as { pointCount: number }[])[0]!.pointCount = 99), /outside the blob/],
    ['another coordinate encoding', (h: Record<string, unknown>) => (h.coordinateEncoding = 'f64'), /coordinate encoding/],
    ['a missing origin', (h: Record<string, unknown>) => delete h.originMm, /missing origin/],
  ])('refuses %s', (_name, spoil, message) => {
    const c = chunk([{ points: [[0, 0], [10, 0], [10, 10]] }]);
    const header = JSON.parse(c.header) as Record<string, unknown>;
    spoil(header);
    expect(() => decodePlanChunk(JSON.stringify(header), c.blob)).toThrow(message);
  });

  it("passes the engine's own failure on", () => {
    expect(() => decodePlanChunk('{"error":"projection has no chunk 8"}', new Uint8Array())).toThrow('projection has no chunk 8');
  });

  it('keeps a 64-bit projection id exact and lists the storeys', () => {
    const manifest = decodePlanManifest(
      '{"projectionVersion":1,"projectionId":18446744073709551615,"units":"mm","chunks":[{"chunkId":0,"storey":{"expressId":"18","guid":null,"name":"L0","elevationMm":-1250},"bboxMm":[0,0,0,0]}]}',
    );
    expect(manifest.projectionId).toBe('18446744073709551615');
    expect(manifest.storeys).toEqual([{ chunkId: 0, name: 'L0', elevationMm: -1250, drawn: false }]);
  });

  it('opens on the storey nearest elevation 0 that has a drawing', () => {
    const storey = (chunkId: number, elevationMm: number, drawn = true) => ({ chunkId, name: null, elevationMm, drawn });
    const cases: [ReturnType<typeof storey>[], number | undefined][] = [
      [[storey(0, -1250), storey(1, 0), storey(2, 3100)], 1],
      [[storey(0, -1250), storey(1, 0, false), storey(2, 3100)], 0],
      [[storey(0, -3000), storey(1, 3000)], 0],
      [[storey(0, 0, false), storey(1, 3000, false)], 0],
      [[], undefined],
    ];
    for (const [storeys, expected] of cases) expect(openingStorey(storeys)?.chunkId).toBe(expected);
  });
});

describe('plan drawing', () => {
  it('maps plan millimetres to SVG with y down the page', () => {
    expect(planToSvg(1200, 3400)).toEqual([1200, -3400]);
    expect(planToSvg(-5, 7)).toEqual([-5, -7]);
  });

  it('frames the storey box with a margin, north at the top', () => {
    const drawing = decodePlanChunk(chunk([]).header, new Uint8Array());
    const [x, y, w, h] = planViewBox(drawing, 0.1);
    const m = 0.1 * 4150;
    expect([x, y, w, h]).toEqual([-150 - m, -300 - m, 4150 + 2 * m, 500 + 2 * m]);
  });

  it('writes one shape per run, cut outlines heavy and last, with escaped identities', () => {
    const c = chunk([
      { points: [[0, 0], [100, 0], [100, 100], [0, 100]], guid: 'a"<b>' },
      { points: [[0, 0], [50, 50]], kind: 'projected', topology: 'open_polyline' },
    ]);
    const svg = planSvgMarkup(decodePlanChunk(c.header, c.blob), [0, 0, 10, 10]);
    const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
    expect(doc.documentElement.getAttribute('viewBox')).toBe('0 0 10 10');
    expect(doc.querySelector('title')?.textContent).toBe('Level 0 <ground>');
    const shapes = [...doc.querySelectorAll('[data-guid]')];
    expect(shapes.map((s) => s.tagName)).toEqual(['polyline', 'polygon']);
    expect(shapes[1]!.getAttribute('data-guid')).toBe('a"<b>');
    expect(shapes[1]!.getAttribute('points')).toBe('0,0 100,0 100,-100 0,-100');
    expect(Number(shapes[1]!.getAttribute('stroke-width'))).toBeGreaterThan(Number(shapes[0]!.getAttribute('stroke-width')));
  });

  it('zooms the view box about a point that stays put', () => {
    const box = zoomViewBox([0, 0, 100, 50], [20, 10], 0.5);
    expect(box).toEqual([10, 5, 50, 25]);
    // The point's place within the box, as a fraction, is unchanged.
    expect((20 - box[0]) / box[2]).toBeCloseTo(20 / 100, 12);
  });
});
