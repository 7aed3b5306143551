// Triangle colours of a chunk: the engine sends a small palette and runs over the
// chunk's index buffer. The renderer turns each run into one draw group, so colouring
// costs nothing per triangle. Anything malformed is refused as a whole, and the chunk
// is then drawn in the plain model colour rather than half coloured.

import { parseEngineJson } from './mesh-source';

/** `[r, g, b, a]`, each 0..255; a = 255 is opaque. */
export type Rgba = [number, number, number, number];

export interface ChunkStyles {
  chunk_id: number;
  palette: Rgba[];
  /** `[first_index, index_count, palette_index]`, contiguous over the index buffer. */
  runs: [number, number, number][];
  /** `[first_index, index_count]` ranges of triangles that do not close a solid; absent from older engines. */
  double_sided?: [number, number][];
}

function isByte(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 255;
}

function isCount(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

/**
 * Reads and checks the styles text of chunk `chunkId` whose index buffer holds
 * `indexCount` indices. Throws with a reason when the text does not describe exactly
 * that buffer: the caller then draws the chunk uncoloured.
 */
export function decodeChunkStyles(json: string, chunkId: number, indexCount: number): ChunkStyles {
  const parsed = parseEngineJson('mesh_chunk_styles', json) as Partial<Record<keyof ChunkStyles, unknown>> | null;
  if (typeof parsed !== 'object' || parsed === null) throw new Error('styles: not an object');
  if (parsed.chunk_id !== chunkId) throw new Error(`styles: chunk_id ${String(parsed.chunk_id)} for chunk ${chunkId}`);
  const palette = parsed.palette;
  if (!Array.isArray(palette) || palette.length === 0) throw new Error('styles: empty or missing palette');
  for (const colour of palette) {
    if (!Array.isArray(colour) || colour.length !== 4 || !colour.every(isByte)) {
      throw new Error(`styles: bad palette entry ${JSON.stringify(colour)}`);
    }
  }
  const runs = parsed.runs;
  if (!Array.isArray(runs)) throw new Error('styles: missing runs');
  let next = 0;
  for (const run of runs) {
    if (!Array.isArray(run) || run.length !== 3 || !run.every(isCount)) {
      throw new Error(`styles: bad run ${JSON.stringify(run)}`);
    }
    const [first, count, entry] = run as [number, number, number];
    if (first !== next) throw new Error(`styles: run starts at ${first}, expected ${next}`);
    if (count === 0 || count % 3 !== 0) throw new Error(`styles: run of ${count} indices`);
    if (entry >= palette.length) throw new Error(`styles: palette index ${entry} of ${palette.length}`);
    next = first + count;
  }
  if (next !== indexCount) throw new Error(`styles: runs cover ${next} of ${indexCount} indices`);
  const decoded: ChunkStyles = { chunk_id: chunkId, palette: palette as Rgba[], runs: runs as [number, number, number][] };
  // Ranges that do not fit the buffer are dropped, and the chunk is drawn double-sided.
  const sided = (parsed as { double_sided?: unknown }).double_sided;
  if (Array.isArray(sided) && sided.every((r) => Array.isArray(r) && r.length === 2 && r.every(isCount) && (r[0] as number) + (r[1] as number) <= indexCount)) {
    decoded.double_sided = sided as [number, number][];
  }
  return decoded;
}

/** Whether a palette colour needs blending. */
export function isTransparent(colour: Rgba): boolean {
  return colour[3] < 255;
}

/** A stable key for sharing one material per colour across chunks. */
export function colourKey(colour: Rgba): string {
  return colour.join(',');
}
