// A stand-in for the engine's WebAssembly glue, for browser tests of the page while no
// engine module is built: three storeys of four boxes each, served in the engine's
// own wire formats (the manifest, one-chunk headers and quantised blobs).

import type { EngineChunkResult } from '../mesh-source';
import type { ManifestChunk, MeshManifest } from '../types';
import { boxProduct, encodeChunk, headerJson, type TestProduct } from './mesh-encoder';

const STOREYS = 3;
const STOREY_HEIGHT_MM = 3000;
// Sessions opened over a file naming a stair plan no chunks, like the stair sample.
// "BOXES=n" in the file asks for n boxes per storey instead of four, for load figures.
const sessions = new Map<number, { empty: boolean; boxes: number }>();
let lastHandle = 0;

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

function checked(handle: number): { empty: boolean; boxes: number } {
  const session = sessions.get(handle);
  if (!session) throw `{"error": "unknown or stale handle ${handle}"}`;
  return session;
}

export default async function init(): Promise<void> {}

export function open_ifc(bytes: Uint8Array): number {
  if (bytes.length === 0) throw `{"error": "mesh buffer parse error: expected keyword 'ISO-10303-21' at token index 0"}`;
  const text = new TextDecoder().decode(bytes);
  if (text.includes('BROKEN')) throw '{"error": "mesh buffer parse error: unexpected character \\"B\\""}';
  lastHandle += 1;
  sessions.set(lastHandle, { empty: /IFCSTAIR/i.test(text), boxes: Number(/BOXES=(\d+)/.exec(text)?.[1] ?? 4) });
  return lastHandle;
}

export function close_ifc(handle: number): void {
  sessions.delete(handle);
}

export function mesh_manifest(handle: number): string {
  const { empty } = checked(handle);
  const chunks: ManifestChunk[] = [];
  for (let s = 0; s < (empty ? 0 : STOREYS); s++) {
    const z = s * STOREY_HEIGHT_MM;
    chunks.push({
      chunk_id: s,
      storey_level: s + 1,
      storey_name: `Fake ${s}`,
      bbox_mm: [0, 0, z, 5000, 5000, z + 2800],
      element_count: 4,
      est_vertex_count: 96,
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

export function mesh_chunk(handle: number, chunkId: number): EngineChunkResult {
  const { boxes } = checked(handle);
  if (chunkId >= STOREYS) throw `{"error": "handle ${handle} has no chunk ${chunkId}"}`;
  const { header, blob } = encodeChunk(chunkId, chunkId + 1, storeyProducts(chunkId, boxes));
  const table = boxes === 4 ? FAKE_GUID_TABLE : Array.from({ length: STOREYS * boxes }, (_, i) => `fake-guid-${i}`);
  const text = headerJson([header], table);
  return { header: () => text, blob: () => blob.slice(), free: () => undefined };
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
  });
}

export function mesh_linear_memory_bytes(): number {
  return 16 * 65536;
}
