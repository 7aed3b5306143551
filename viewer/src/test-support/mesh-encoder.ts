// A small encoder of the engine's v1 chunk format, for tests only: it lets a test
// build a valid header and blob from a few triangles without the engine.

import type { ChunkHeader, MeshBufferHeader } from '../types';

export interface TestProduct {
  instanceIndex: number;
  /** x, y, z triples in world millimetres. */
  positions: number[];
  /** x, y, z triples, one per position; defaults to +Z. */
  normals?: number[];
  indices: number[];
}

export interface EncodedChunk {
  header: ChunkHeader;
  blob: Uint8Array;
}

function roundHalfAway(v: number): number {
  return v < 0 ? -Math.round(-v) : Math.round(v);
}

/** Octahedral normal encoding with the engine's sign convention and ±127 clamp. */
export function octEncode(x: number, y: number, z: number): [number, number] {
  const s = Math.abs(x) + Math.abs(y) + Math.abs(z);
  if (!(s >= 1e-12) || !Number.isFinite(s)) return [0, 0];
  let u = x / s;
  let v = y / s;
  if (z < 0) {
    const sgn = (a: number) => (a >= 0 ? 1 : -1);
    [u, v] = [(1 - Math.abs(v)) * sgn(u), (1 - Math.abs(u)) * sgn(v)];
  }
  const q = (c: number) => {
    const r = roundHalfAway(Math.min(1, Math.max(-1, c)) * 127);
    return Number.isNaN(r) ? 0 : Math.min(127, Math.max(-127, r));
  };
  return [q(u), q(v)];
}

/** Encodes products into one chunk blob, appended after `baseOffset` bytes of padding. */
export function encodeChunk(
  chunkId: number,
  storeyLevel: number,
  products: TestProduct[],
  baseOffset = 0,
): EncodedChunk {
  let vertexCount = 0;
  let indexCount = 0;
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (const p of products) {
    vertexCount += p.positions.length / 3;
    indexCount += p.indices.length;
    for (let i = 0; i < p.positions.length; i++) {
      const c = p.positions[i]!;
      const axis = i % 3;
      if (c < min[axis]!) min[axis] = c;
      if (c > max[axis]!) max[axis] = c;
    }
  }
  const origin = min.map((m) => Math.floor(m)) as [number, number, number];
  const extent = Math.max(max[0]! - min[0]!, max[1]! - min[1]!, max[2]! - min[2]!);
  const scale = extent <= 65535 ? 1 : Math.max(1, Math.ceil(extent / 65535));
  const indexType = vertexCount < 65536 ? 'u16' : 'u32';
  const indexBytes = indexType === 'u16' ? 2 : 4;
  const vertexBytes = vertexCount * 12;
  const blob = new Uint8Array(baseOffset + vertexBytes + indexCount * indexBytes);
  const view = new DataView(blob.buffer);
  let at = baseOffset;
  for (const p of products) {
    const n = p.positions.length / 3;
    for (let v = 0; v < n; v++) {
      for (let axis = 0; axis < 3; axis++) {
        const q = roundHalfAway((p.positions[v * 3 + axis]! - origin[axis]!) / scale);
        view.setUint16(at + axis * 2, !(q > 0) ? 0 : Math.min(q, 65535), true);
      }
      const normal = p.normals ? p.normals.slice(v * 3, v * 3 + 3) : [0, 0, 1];
      const [a, b] = octEncode(normal[0]!, normal[1]!, normal[2]!);
      view.setInt8(at + 6, a);
      view.setInt8(at + 7, b);
      view.setUint32(at + 8, p.instanceIndex, true);
      at += 12;
    }
  }
  let first = 0;
  for (const p of products) {
    for (const i of p.indices) {
      if (indexType === 'u16') view.setUint16(at, i + first, true);
      else view.setUint32(at, i + first, true);
      at += indexBytes;
    }
    first += p.positions.length / 3;
  }
  const header: ChunkHeader = {
    chunk_id: chunkId,
    storey_level: storeyLevel,
    bucket: null,
    quant_origin_mm: origin,
    quant_scale_mm: scale,
    bbox_mm: [origin[0], origin[1], origin[2], Math.ceil(max[0]!), Math.ceil(max[1]!), Math.ceil(max[2]!)],
    vertices: { byte_offset: baseOffset, count: vertexCount },
    indices: { byte_offset: baseOffset + vertexBytes, count: indexCount, index_type: indexType },
    triangle_count: indexCount / 3,
  };
  return { header, blob };
}

/** The engine's compact header text around one or more chunk headers. */
export function headerJson(chunks: ChunkHeader[], guidTable: string[]): string {
  const header: MeshBufferHeader = {
    mesh_buffer_version: 1,
    units: 'mm',
    determinism: 'stable',
    vertex_layout: {
      interleaved: true,
      stride_bytes: 12,
      attributes: [
        { name: 'position', type: 'u16', count: 3, offset: 0 },
        { name: 'normal_oct', type: 'i8', count: 2, offset: 6 },
        { name: 'instanceIndex', type: 'u32', count: 1, offset: 8 },
      ],
    },
    chunks,
    guid_table: guidTable,
  };
  return JSON.stringify(header);
}

/** An axis-aligned box product (12 triangles, 24 vertices) between two corners in mm. */
export function boxProduct(
  instanceIndex: number,
  minMm: [number, number, number],
  maxMm: [number, number, number],
): TestProduct {
  const positions: number[] = [];
  const normals: number[] = [];
  const indices: number[] = [];
  const [x0, y0, z0] = minMm;
  const [x1, y1, z1] = maxMm;
  const faces: [number[][], number[]][] = [
    [[[x0, y0, z0], [x0, y1, z0], [x1, y1, z0], [x1, y0, z0]], [0, 0, -1]],
    [[[x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]], [0, 0, 1]],
    [[[x0, y0, z0], [x1, y0, z0], [x1, y0, z1], [x0, y0, z1]], [0, -1, 0]],
    [[[x0, y1, z0], [x0, y1, z1], [x1, y1, z1], [x1, y1, z0]], [0, 1, 0]],
    [[[x0, y0, z0], [x0, y0, z1], [x0, y1, z1], [x0, y1, z0]], [-1, 0, 0]],
    [[[x1, y0, z0], [x1, y1, z0], [x1, y1, z1], [x1, y0, z1]], [1, 0, 0]],
  ];
  for (const [corners, normal] of faces) {
    const base = positions.length / 3;
    for (const c of corners) {
      positions.push(...c);
      normals.push(...normal);
    }
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  }
  return { instanceIndex, positions, normals, indices };
}
