// A stand-in for the engine's WebAssembly glue, for browser tests of the page while no
// engine module is built: three storeys of four boxes each, served in the engine's
// own wire formats (the manifest, one-chunk headers and quantised blobs), with their
// colours, a spatial tree and element properties. Box k of storey s is instance
// s × 4 + k: a wall (in the top storey a see-through glass pane), a slab, a stair
// flight under its stair, and a room.

import type { EngineChunkResult } from '../mesh-source';
import type { ManifestChunk, MeshManifest } from '../types';
import { boxProduct, encodeChunk, headerJson, type TestProduct } from './mesh-encoder';

const STOREYS = 3;
const STOREY_HEIGHT_MM = 3000;
// Sessions opened over a file naming a stair plan no chunks, like the stair sample.
// "BOXES=n" in the file asks for n boxes per storey instead of four, for load figures.
// "ESTIMATE=n" makes the manifest claim n vertices per chunk (the page's budget then
// leaves storeys out), "SLOW=ms" holds the open that long (as a large parse holds its
// thread, with progress reported), "CHUNK_DELAY=ms" holds each chunk that long (a
// model streaming in slowly), "ABORT" traps like a module out of memory (and
// leaves this module unusable, as a trap does), and a file whose data section is not
// closed fails the way a truncated file does.
interface FakeSession {
  empty: boolean;
  boxes: number;
  estimate: number;
  chunkDelayMs: number;
}
const sessions = new Map<number, FakeSession>();
let lastHandle = 0;
let maximumMemoryBytes = Infinity;
let trapped = false;
let progress: ((phase: string, done: number, total: number) => void) | null = null;

function storeyProducts(storey: number, boxes: number): TestProduct[] {
  const products: TestProduct[] = [];
  const side = Math.ceil(Math.sqrt(boxes));
  const pitch = 5000 / side;
  for (let k = 0; k < boxes; k++) {
    const x = (k % side) * pitch * (boxes === 4 ? 1.2 : 1);
    const y = Math.floor(k / side) * pitch * (boxes === 4 ? 1.2 : 1);
    const z = storey * STOREY_HEIGHT_MM;
    const size = pitch * 0.8;
    products.push(boxProduct(storey * boxes + k, [x, y, z], [x + size, y + size, z + 2800]));
  }
  return products;
}

export const FAKE_GUID_TABLE = Array.from({ length: STOREYS * 4 }, (_, i) => `fake-guid-${i}`);

function checked(handle: number): FakeSession {
  if (trapped) throw new WebAssembly.RuntimeError('unreachable');
  const session = sessions.get(handle);
  if (!session) throw `{"error": "unknown or stale handle ${handle}"}`;
  return session;
}

/** What the fake model needs of the module's memory: a smaller cap makes its open run out. */
const FAKE_MODEL_MEMORY_BYTES = 64 * 1024 * 1024;

export default async function init(_source?: unknown, options?: { maximumMemoryBytes?: number }): Promise<void> {
  maximumMemoryBytes = options?.maximumMemoryBytes ?? Infinity;
}

export function set_progress_handler(fn: ((phase: string, done: number, total: number) => void) | null): void {
  progress = fn;
}

export function open_ifc(bytes: Uint8Array): number {
  if (trapped) throw new WebAssembly.RuntimeError('unreachable');
  if (bytes.length === 0) throw `{"error": "mesh buffer parse error: expected keyword 'ISO-10303-21' at token index 0"}`;
  const text = new TextDecoder().decode(bytes);
  if (text.includes('BROKEN')) throw '{"error": "mesh buffer parse error: unexpected character \\"B\\""}';
  if (text.includes('ABORT') || FAKE_MODEL_MEMORY_BYTES > maximumMemoryBytes) {
    trapped = true;
    throw new WebAssembly.RuntimeError('Aborted(OOM): out of memory');
  }
  if (text.includes('DATA;#') && !text.includes('END-ISO-10303-21')) {
    throw `{"error": "mesh buffer parse error: expected 'specific token' at token index ${text.split(/[;,()=]/).length}"}`;
  }
  // A long parse, as the real engine's holds its thread: nothing else runs meanwhile.
  const slowMs = Number(/SLOW=(\d+)/.exec(text)?.[1] ?? 0);
  const began = Date.now();
  for (let step = 0; step <= 10 && slowMs > 0; step++) {
    while (Date.now() - began < (slowMs * step) / 10) {
      // busy, like a parse
    }
    progress?.('parsing', step * bytes.length / 10, bytes.length);
  }
  progress?.('planning', 12, 12);
  lastHandle += 1;
  sessions.set(lastHandle, {
    empty: /IFCSTAIR/i.test(text),
    boxes: Number(/BOXES=(\d+)/.exec(text)?.[1] ?? 4),
    estimate: Number(/ESTIMATE=(\d+)/.exec(text)?.[1] ?? 96),
    chunkDelayMs: Number(/CHUNK_DELAY=(\d+)/.exec(text)?.[1] ?? 0),
  });
  return lastHandle;
}

export function close_ifc(handle: number): void {
  sessions.delete(handle);
}

export function mesh_manifest(handle: number): string {
  const { empty, estimate } = checked(handle);
  const chunks: ManifestChunk[] = [];
  for (let s = 0; s < (empty ? 0 : STOREYS); s++) {
    const z = s * STOREY_HEIGHT_MM;
    chunks.push({
      chunk_id: s,
      storey_level: s + 1,
      storey_name: `Fake ${s}`,
      bbox_mm: [0, 0, z, 5000, 5000, z + 2800],
      element_count: 4,
      est_vertex_count: estimate,
    });
  }
  const manifest: MeshManifest = {
    manifest_version: 1,
    units: 'mm',
    determinism: 'stable',
    model_bbox_mm: [0, 0, 0, 5000, 5000, (STOREYS - 1) * STOREY_HEIGHT_MM + 2800],
    georef: {
      has_map_conversion: false,
      eastings: 0,
      northings: 0,
      orthogonal_height: 0,
      x_axis_abscissa: 1,
      x_axis_ordinate: 0,
      scale: 1,
      crs_name: null,
      crs_vertical: null,
      crs_description: null,
    },
    chunks,
  };
  return JSON.stringify(manifest);
}

function guidTableOf(boxes: number): string[] {
  return boxes === 4 ? FAKE_GUID_TABLE : Array.from({ length: STOREYS * boxes }, (_, i) => `fake-guid-${i}`);
}

function chunkOf(handle: number, chunkId: number, lean: boolean): EngineChunkResult {
  const { boxes, chunkDelayMs } = checked(handle);
  const began = Date.now();
  while (Date.now() - began < chunkDelayMs) {
    // busy, like meshing a large storey
  }
  if (chunkId >= STOREYS) throw `{"error": "handle ${handle} has no chunk ${chunkId}"}`;
  const { header, blob } = encodeChunk(chunkId, chunkId + 1, storeyProducts(chunkId, boxes));
  const text = headerJson([header], lean ? [] : guidTableOf(boxes));
  return { header: () => text, blob: () => blob.slice(), free: () => undefined };
}

export function mesh_chunk(handle: number, chunkId: number): EngineChunkResult {
  return chunkOf(handle, chunkId, false);
}

export function mesh_chunk_lean(handle: number, chunkId: number): EngineChunkResult {
  return chunkOf(handle, chunkId, true);
}

export function mesh_guid_table(handle: number): string {
  return JSON.stringify(guidTableOf(checked(handle).boxes));
}

export async function open_ifc_blob(blob: Blob): Promise<number> {
  progress?.('reading', 0, blob.size);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  progress?.('reading', blob.size, blob.size);
  return open_ifc(bytes);
}

// The stand-in draws no plans: the page reports the engine's refusal in the plan panel.
export function source_plan_projection_manifest(handle: number): string {
  checked(handle);
  return '{"error": "the stand-in engine draws no plans"}';
}

export function source_plan_projection_chunk(handle: number): EngineChunkResult {
  checked(handle);
  throw '{"error": "the stand-in engine draws no plans"}';
}

export function close_source_plan_projection(): void {}

/** Palette colours of the fake model. */
export const FAKE_COLOURS = {
  wall: [200, 60, 50, 255],
  glass: [120, 170, 220, 64],
  grey: [204, 204, 204, 255],
  room: [90, 160, 90, 255],
} as const;

const INDICES_PER_BOX = 36;

function colourOf(storey: number, k: number): readonly number[] {
  if (k % 4 === 0) return storey === STOREYS - 1 ? FAKE_COLOURS.glass : FAKE_COLOURS.wall;
  return k % 4 === 3 ? FAKE_COLOURS.room : FAKE_COLOURS.grey;
}

export function mesh_chunk_styles(handle: number, chunkId: number): string {
  const { boxes } = checked(handle);
  if (chunkId >= STOREYS) throw `{"error": "handle ${handle} has no chunk ${chunkId}"}`;
  const palette: (readonly number[])[] = [];
  const runs: [number, number, number][] = [];
  for (let k = 0; k < boxes; k++) {
    const colour = colourOf(chunkId, k);
    let entry = palette.indexOf(colour);
    if (entry < 0) entry = palette.push(colour) - 1;
    const last = runs[runs.length - 1];
    if (last && last[2] === entry) last[1] += INDICES_PER_BOX;
    else runs.push([k * INDICES_PER_BOX, INDICES_PER_BOX, entry]);
  }
  return JSON.stringify({ chunk_id: chunkId, palette, runs });
}

interface FakeElement {
  cls: string;
  name: string;
  parent: { cls: string; name: string } | null;
}

function elementOf(instance: number): FakeElement {
  const storey = Math.floor(instance / 4);
  switch (instance % 4) {
    case 0:
      return storey === STOREYS - 1
        ? { cls: 'IfcWindow', name: 'Glass pane', parent: null }
        : { cls: 'IfcWall', name: `Wall ${instance}`, parent: null };
    case 1:
      return { cls: 'IfcSlab', name: `Slab ${instance}`, parent: null };
    case 2:
      return { cls: 'IfcStairFlight', name: `Flight ${instance}`, parent: { cls: 'IfcStair', name: `Stair ${instance}` } };
    default:
      return { cls: 'IfcSpace', name: `Room ${instance}`, parent: null };
  }
}

export function spatial_tree(handle: number): string {
  const { empty } = checked(handle);
  const storeys = [];
  for (let s = 0; s < (empty ? 0 : STOREYS); s++) {
    const spaces = [];
    const elements = [];
    for (let k = 0; k < 4; k++) {
      const i = s * 4 + k;
      const e = elementOf(i);
      const node = { express_id: 100 + i, class: e.cls, name: e.name, instance_index: i, children: [] as unknown[] };
      if (e.cls === 'IfcSpace') spaces.push(node);
      else if (e.parent) {
        elements.push({ express_id: 200 + i, class: e.parent.cls, name: e.parent.name, instance_index: null, children: [node] });
      } else elements.push(node);
    }
    storeys.push({
      express_id: 10 + s,
      class: 'IfcBuildingStorey',
      name: `Fake ${s}`,
      chunks: [s],
      children: [...spaces, ...elements],
    });
  }
  const building = { express_id: 3, class: 'IfcBuilding', name: 'Fake building', children: storeys };
  const site = { express_id: 2, class: 'IfcSite', name: 'Fake site', children: [building] };
  return JSON.stringify({ root: { express_id: 1, class: 'IfcProject', name: 'Fake project', children: [site] }, uncontained: [] });
}

export function element_info(handle: number, index: number): string {
  const { boxes } = checked(handle);
  if (!Number.isInteger(index) || index < 0 || index >= STOREYS * boxes) {
    return `{"error": "handle ${handle} has no instance ${index}"}`;
  }
  const storey = Math.floor(index / boxes);
  const e = elementOf(index);
  return JSON.stringify({
    instance_index: index,
    express_id: 100 + index,
    class: e.cls,
    global_id: `fake-guid-${index}`,
    name: e.name,
    description: null,
    object_type: `${e.cls} type`,
    tag: String(1000 + index),
    predefined_type: 'NOTDEFINED',
    storey: { express_id: 10 + storey, class: 'IfcBuildingStorey', name: `Fake ${storey}` },
    space: null,
    type: { express_id: 300, class: `${e.cls}Type`, name: 'Fake type' },
    materials: ['Concrete', 'Plaster'],
    property_sets: [
      {
        name: 'Pset_Common',
        source: 'instance',
        kind: 'properties',
        properties: [
          { name: 'IsExternal', value: index % 2 === 0, type: 'IfcBoolean', unit: null },
          { name: 'FireRating', value: '1HR', type: 'IfcLabel', unit: null },
          { name: 'Status', value: ['NEW', 'EXISTING'], type: 'IfcLabel', unit: null },
        ],
      },
      {
        name: 'BaseQuantities',
        source: 'instance',
        kind: 'quantities',
        properties: [
          { name: 'Length', value: 4500.0, type: 'IfcQuantityLength', unit: 'mm' },
          { name: 'NetSideArea', value: 12.3456, type: 'IfcQuantityArea', unit: 'm²' },
        ],
      },
      {
        name: 'Pset_TypeCommon',
        source: 'type',
        kind: 'properties',
        properties: [{ name: 'Range', value: { lower: 1, upper: 2.5 }, type: 'IfcLengthMeasure', unit: 'm' }],
      },
    ],
  });
}

export function mesh_session_stats(handle: number): string {
  checked(handle);
  return JSON.stringify({
    live_session_count: sessions.size,
    live_model_count: sessions.size,
    live_projection_count: 0,
    retained_product_mesh_count: 0,
    model_logical_bytes: 1000,
    plan_logical_bytes: 200,
    retained_mesh_bytes: 0,
    retained_logical_bytes: 1200,
    mesh_cache_budget_bytes: 0,
    chunk_requests: 0,
    peak_chunk_working_bytes: 4096,
    peak_projection_working_bytes: 0,
    products_over_budget: 0,
    products_over_depth: 0,
    input_cut_short: false,
    products_over_file_budget: 0,
    products_left_out: 0,
    products_simplified: 0,
  });
}

export function mesh_linear_memory_bytes(): number {
  return 16 * 65536;
}
