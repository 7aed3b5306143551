// The 2D plan of one storey from the engine's plan projection: decoding a projection
// chunk (a JSON header and runs of little-endian i32 x, y pairs relative to the chunk's
// origin, in millimetres), drawing it as SVG by layer, pan and zoom, picking an outline,
// and the SVG file a user downloads.

import { parseEngineJson } from './mesh-source';

/** The options every plan is drawn with: cut at 1.2 m, looking 1 m below the storey to 3 m above. */
export const PLAN_OPTIONS = Object.freeze({
  version: 1,
  cut_height_mm: 1200,
  cut_band_mm: 0,
  view_below_mm: -1000,
  view_above_mm: 3000,
  tolerance_mm: 1,
  hidden_lines: 'none',
  include_mep: true,
  mep_representation: 'centerline',
});

export interface PlanStorey {
  chunkId: number;
  name: string | null;
  elevationMm: number;
  /** False when the storey's drawing is empty (its box is all zeros). */
  drawn: boolean;
}

export interface PlanManifest {
  projectionId: string;
  storeys: PlanStorey[];
}

export interface PlanPrimitive {
  guid: string | null;
  expressId: string;
  ifcClass: string;
  layer: string;
  kind: string;
  closed: boolean;
  /** Absolute plan coordinates in millimetres. */
  points: [number, number][];
}

export interface PlanDrawing {
  chunkId: number;
  storeyName: string | null;
  /** min x, min y, max x, max y in millimetres. */
  bboxMm: [number, number, number, number];
  primitives: PlanPrimitive[];
}

interface RawHeader {
  projectionId?: unknown;
  chunkId?: unknown;
  storey?: { name?: unknown };
  originMm?: unknown;
  bboxMm?: unknown;
  coordinateEncoding?: unknown;
  primitives?: unknown;
}

function isNumberArray(value: unknown, length: number): value is number[] {
  return Array.isArray(value) && value.length === length && value.every((v) => typeof v === 'number' && Number.isFinite(v));
}

/** Reads a projection manifest; the projection id stays decimal text (it is 64-bit). */
export function decodePlanManifest(json: string): PlanManifest {
  // The id is read from the text, since a JSON number past 2^53 would lose digits.
  const id = /"projectionId":(\d+)/.exec(json)?.[1];
  const parsed = parseEngineJson('source_plan_projection_manifest', json) as { chunks?: unknown } | null;
  if (!id || !parsed || !Array.isArray(parsed.chunks)) throw new Error('projection manifest: no projection id or chunk list');
  const storeys = parsed.chunks.map((c: unknown) => {
    const chunk = c as { chunkId?: unknown; storey?: { name?: unknown; elevationMm?: unknown }; bboxMm?: unknown };
    if (typeof chunk.chunkId !== 'number') throw new Error('projection manifest: chunk without an id');
    return {
      chunkId: chunk.chunkId,
      name: typeof chunk.storey?.name === 'string' ? chunk.storey.name : null,
      elevationMm: typeof chunk.storey?.elevationMm === 'number' ? chunk.storey.elevationMm : 0,
      drawn: !isNumberArray(chunk.bboxMm, 4) || chunk.bboxMm.some((v) => v !== 0),
    };
  });
  return { projectionId: id, storeys };
}

/**
 * The storey a plan opens on: the one nearest elevation 0 that has something drawn (the
 * lowest storey is often a foundation level with nothing on it); the lower of two equally
 * near; the first when none is drawn.
 */
export function openingStorey(storeys: readonly PlanStorey[]): PlanStorey | undefined {
  let best: PlanStorey | undefined;
  for (const storey of storeys) {
    if (!storey.drawn) continue;
    const distance = Math.abs(storey.elevationMm);
    const bestDistance = best ? Math.abs(best.elevationMm) : Infinity;
    if (distance < bestDistance || (distance === bestDistance && best && storey.elevationMm < best.elevationMm)) best = storey;
  }
  return best ?? storeys[0];
}

/** Decodes one projection chunk into absolute millimetre polylines. */
export function decodePlanChunk(headerJson: string, blob: Uint8Array): PlanDrawing {
  const header = parseEngineJson('source_plan_projection_chunk', headerJson) as RawHeader | null;
  if (!header || typeof header !== 'object') throw new Error('projection chunk: header is not an object');
  if (header.coordinateEncoding !== 'i32le_xy_relative_to_origin') {
    throw new Error(`projection chunk: unknown coordinate encoding ${JSON.stringify(header.coordinateEncoding)}`);
  }
  if (!isNumberArray(header.originMm, 2) || !isNumberArray(header.bboxMm, 4) || !Array.isArray(header.primitives)) {
    throw new Error('projection chunk: missing origin, box or primitives');
  }
  const [ox, oy] = header.originMm as [number, number];
  const view = new DataView(blob.buffer, blob.byteOffset, blob.byteLength);
  const primitives: PlanPrimitive[] = header.primitives.map((p: unknown) => {
    const raw = p as {
      source?: { guid?: unknown; expressId?: unknown; ifcClass?: unknown };
      layer?: unknown;
      kind?: unknown;
      topology?: unknown;
      byteOffset?: unknown;
      pointCount?: unknown;
    };
    const offset = raw.byteOffset;
    const count = raw.pointCount;
    if (typeof offset !== 'number' || typeof count !== 'number' || offset < 0 || offset + count * 8 > blob.byteLength) {
      throw new Error('projection chunk: a point run lies outside the blob');
    }
    const points: [number, number][] = [];
    for (let i = 0; i < count; i++) {
      points.push([ox + view.getInt32(offset + i * 8, true), oy + view.getInt32(offset + i * 8 + 4, true)]);
    }
    return {
      guid: typeof raw.source?.guid === 'string' ? raw.source.guid : null,
      expressId: String(raw.source?.expressId ?? ''),
      ifcClass: String(raw.source?.ifcClass ?? ''),
      layer: String(raw.layer ?? ''),
      kind: String(raw.kind ?? ''),
      closed: raw.topology === 'closed_polyline',
      points,
    };
  });
  const bbox = header.bboxMm as [number, number, number, number];
  return {
    chunkId: typeof header.chunkId === 'number' ? header.chunkId : 0,
    storeyName: typeof header.storey?.name === 'string' ? header.storey.name : null,
    bboxMm: [bbox[0], bbox[1], bbox[2], bbox[3]],
    primitives,
  };
}

/** Plan millimetres to SVG user units: the same scale, y pointing down the page. */
export function planToSvg(xMm: number, yMm: number): [number, number] {
  return [xMm, -yMm];
}

/** How each layer and kind is drawn: cut lines heavy, what is seen below light, grids dashed. */
export const PLAN_LINE_STYLES: Readonly<Record<string, { stroke: string; width: number; fill: string; dash?: string }>> =
  Object.freeze({
    cut: { stroke: '#111827', width: 2, fill: '#d1d5db' },
    projected: { stroke: '#6b7280', width: 0.75, fill: 'none' },
    grid: { stroke: '#dc2626', width: 0.6, fill: 'none', dash: '8 4 2 4' },
    centerline: { stroke: '#2563eb', width: 1.25, fill: 'none', dash: '6 3' },
  });

function escapeXml(text: string): string {
  return text.replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** The view box that frames a drawing with a margin, in SVG user units. */
export function planViewBox(drawing: PlanDrawing, marginFraction = 0.05): [number, number, number, number] {
  const [x0, y0, x1, y1] = drawing.bboxMm;
  const w = Math.max(x1 - x0, 1);
  const h = Math.max(y1 - y0, 1);
  const m = Math.max(w, h) * marginFraction;
  const [left, top] = planToSvg(x0, y1);
  return [left - m, top - m, w + 2 * m, h + 2 * m];
}

/**
 * The drawing as one SVG document. Each outline carries its element's identity, so a
 * click on it can select the element; cut outlines come last so they sit on top.
 */
export function planSvgMarkup(drawing: PlanDrawing, viewBox: readonly number[] = planViewBox(drawing)): string {
  const order = ['projected', 'grid', 'centerline', 'cut'];
  const sorted = [...drawing.primitives].sort((a, b) => order.indexOf(a.kind) - order.indexOf(b.kind));
  const shapes = sorted.map((p) => {
    const style = PLAN_LINE_STYLES[p.kind] ?? PLAN_LINE_STYLES.projected!;
    const points = p.points.map(([x, y]) => planToSvg(x, y).join(',')).join(' ');
    const tag = p.closed ? 'polygon' : 'polyline';
    const dash = style.dash ? ` stroke-dasharray="${style.dash}"` : '';
    const fill = p.closed ? style.fill : 'none';
    return (
      `<${tag} points="${points}" fill="${fill}" stroke="${style.stroke}" stroke-width="${style.width}"${dash}` +
      ` vector-effect="non-scaling-stroke" class="plan-${p.kind}" data-layer="${escapeXml(p.layer)}"` +
      ` data-guid="${escapeXml(p.guid ?? '')}" data-express-id="${escapeXml(p.expressId)}"><title>${escapeXml(p.ifcClass)} #${escapeXml(p.expressId)}</title></${tag}>`
    );
  });
  const title = drawing.storeyName ? `<title>${escapeXml(drawing.storeyName)}</title>` : '';
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${viewBox.join(' ')}" class="plan-svg">` +
    `${title}<g stroke-linejoin="round" stroke-linecap="round">${shapes.join('')}</g></svg>`
  );
}

/** Zooms a view box by `factor` about the SVG point `at` (that point stays where it is on screen). */
export function zoomViewBox(box: readonly number[], at: [number, number], factor: number): [number, number, number, number] {
  const [x, y, w, h] = box as [number, number, number, number];
  return [at[0] - (at[0] - x) * factor, at[1] - (at[1] - y) * factor, w * factor, h * factor];
}
