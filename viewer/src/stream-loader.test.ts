// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toEngineError, type MeshSource, type RawChunk, type SessionHandle } from './mesh-source';
import type { LoadedChunk } from './renderer';
import { streamModel, type StreamViewer } from './stream-loader';
import type { ChunkStyles } from './styles';
import { completeSource } from './test-support/complete-engine';
import { boxProduct, encodeChunk, headerJson } from './test-support/mesh-encoder';
import type { ChunkHeader, ManifestChunk, MeshManifest } from './types';

const HANDLE = 7 as SessionHandle;
const TABLE = ['id-0', 'id-1', 'id-2'];

function manifestOf(ids: number[], estimates: number[] = ids.map(() => 24)): MeshManifest {
  const chunks: ManifestChunk[] = ids.map((id, i) => ({
    chunk_id: id,
    storey_level: id + 1,
    storey_name: `Level ${id}`,
    bbox_mm: [0, 0, 0, 1000, 1000, 1000],
    element_count: 1,
    est_vertex_count: estimates[i]!,
  }));
  return {
    manifest_version: 1,
    units: 'mm',
    determinism: 'stable',
    model_bbox_mm: [0, 0, 0, 1000, 1000, 1000],
    georef: {} as MeshManifest['georef'],
    chunks,
  };
}

/** A fake source serving one 24-vertex box per chunk; listed ids fail in the engine. */
function fakeSource(failing: number[] = []) {
  const requested: number[] = [];
  const source: MeshSource = completeSource({
    shell: 'web-wasm',
    open: async () => HANDLE,
    manifest: async () => manifestOf([]),
    chunk: async (handle, chunkId): Promise<RawChunk> => {
      expect(handle).toBe(HANDLE);
      requested.push(chunkId);
      if (failing.includes(chunkId)) throw toEngineError('mesh_chunk', `{"error": "planned product #${chunkId} no longer meshes"}`);
      const { header, blob } = encodeChunk(chunkId, chunkId + 1, [boxProduct(chunkId % 3, [0, 0, 0], [100, 100, 100])]);
      return { header: headerJson([header], TABLE), blob };
    },
    stats: async () => {
      throw new Error('unused');
    },
    linearMemoryBytes: async () => 0,
    close: async () => undefined,
  });
  return { source, requested };
}

function fakeViewer() {
  const added: number[] = [];
  const styles: (ChunkStyles | null | undefined)[] = [];
  const tables: (readonly string[])[] = [];
  const bounds: unknown[] = [];
  const viewer: StreamViewer = {
    setModelBounds: (bbox, fit) => void bounds.push([bbox, fit]),
    setGuidTable: (table) => void tables.push(table),
    addChunk: (header: ChunkHeader, _blob: Uint8Array, entry?: ManifestChunk | null, chunkStyles?: ChunkStyles | null) => {
      added.push(header.chunk_id);
      styles.push(chunkStyles);
      return { chunkId: header.chunk_id, storeyName: entry?.storey_name ?? null } as LoadedChunk;
    },
  };
  return { viewer, added, tables, bounds, styles };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('streamModel', () => {
  it('requests chunks in id order, parses the identity table once and strips the rest', async () => {
    const { source, requested } = fakeSource();
    const { viewer, added, tables, bounds } = fakeViewer();
    const loaded: number[] = [];
    const progress: number[] = [];
    const result = await streamModel(source, HANDLE, manifestOf([2, 0, 1]), viewer, {
      onChunkLoaded: (c) => loaded.push(c.chunkId),
      onProgress: (p) => progress.push(p.loadedChunks),
    });
    expect(requested).toEqual([0, 1, 2]);
    expect(added).toEqual([0, 1, 2]);
    expect(loaded).toEqual([0, 1, 2]);
    expect(progress).toEqual([1, 2, 3]);
    expect(bounds).toEqual([[[0, 0, 0, 1000, 1000, 1000], true]]);
    expect(tables).toEqual([TABLE]);
    expect(result).toMatchObject({
      plannedChunks: 3,
      loadedChunks: 3,
      fullParseHeaders: 1,
      strippedHeaders: 2,
      realVertices: 72,
      triangles: 36,
      estimatedVertices: 72,
      guidTable: TABLE,
      budgetExhausted: false,
      aborted: false,
    });
  });

  it.each([
    ['five chunks that all build', [], [0, 1], 3],
    ['a failing chunk that does not count towards maxChunks', [1], [0, 2], 2],
  ])('caps the loaded chunks with %s', async (_what, failing, added, skipped) => {
    const { source } = fakeSource(failing);
    const fake = fakeViewer();
    const result = await streamModel(source, HANDLE, manifestOf([0, 1, 2, 3, 4]), fake.viewer, {
      budget: { maxChunks: 2, maxEstimatedVertices: 8_000_000 },
    });
    expect(fake.added).toEqual(added);
    expect(result.skippedChunks).toBe(skipped);
    expect(result.budgetExhausted).toBe(true);
  });

  it('skips a chunk whose estimate would cross the ceiling and goes on', async () => {
    const { source, requested } = fakeSource();
    const result = await streamModel(
      source,
      HANDLE,
      manifestOf([0, 1, 2], [5_000_000, 4_000_000, 1_000_000]),
      fakeViewer().viewer,
      { budget: { maxChunks: 512, maxEstimatedVertices: 8_000_000 } },
    );
    expect(requested).toEqual([0, 2]);
    expect(result).toMatchObject({ loadedChunks: 2, skippedChunks: 1, estimatedVertices: 6_000_000, budgetExhausted: true });
  });

  it('stops when the real vertex count crosses the ceiling, keeping the chunk that crossed it', async () => {
    const { source, requested } = fakeSource();
    const fake = fakeViewer();
    const ids = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
    const result = await streamModel(source, HANDLE, manifestOf(ids, ids.map(() => 0)), fake.viewer, {
      budget: { maxChunks: 512, maxEstimatedVertices: 90 },
    });
    expect(requested).toEqual([0, 1, 2, 3]);
    expect(fake.added).toEqual([0, 1, 2, 3]);
    expect(result).toMatchObject({ loadedChunks: 4, skippedChunks: 6, realVertices: 96, budgetExhausted: true });
  });

  it('takes the identity table from the second chunk when the first fails', async () => {
    const { source } = fakeSource([0]);
    const fake = fakeViewer();
    const result = await streamModel(source, HANDLE, manifestOf([0, 1, 2]), fake.viewer);
    expect(result).toMatchObject({
      failedChunks: 1,
      loadedChunks: 2,
      fullParseHeaders: 1,
      strippedHeaders: 1,
      guidTable: TABLE,
      firstFailure: 'chunk 0: mesh_chunk: planned product #0 no longer meshes',
    });
    expect(fake.tables).toEqual([TABLE]);
  });

  it('ends a model whose every chunk fails with nothing loaded and the first failure', async () => {
    const { source } = fakeSource([0, 1]);
    const result = await streamModel(source, HANDLE, manifestOf([0, 1]), fakeViewer().viewer);
    expect(result).toMatchObject({
      loadedChunks: 0,
      failedChunks: 2,
      guidTable: [],
      firstFailure: 'chunk 0: mesh_chunk: planned product #0 no longer meshes',
    });
  });

  it.each([
    ['a header without a chunk entry', (h: string) => h.replace(/"chunks":\[.*\],"guid_table"/, '"chunks":[],"guid_table"'), 'chunk 0: header carried no chunk entry'],
    ['malformed header JSON', (h: string) => h.slice(0, 10), 'chunk 0: '],
    ['a version-2 header', (h: string) => h.replace('"mesh_buffer_version":1', '"mesh_buffer_version":2'), 'chunk 0: unsupported mesh_buffer_version 2 (this viewer decodes v1)'],
  ])('contains %s as a failed chunk', async (_what, mangle, failure) => {
    const { source } = fakeSource();
    const chunk = source.chunk.bind(source);
    source.chunk = async (h, id) => {
      const raw = await chunk(h, id);
      return id === 0 ? { ...raw, header: mangle(raw.header) } : raw;
    };
    const result = await streamModel(source, HANDLE, manifestOf([0, 1]), fakeViewer().viewer);
    expect(result.failedChunks).toBe(1);
    expect(result.loadedChunks).toBe(1);
    expect(result.firstFailure?.startsWith(failure)).toBe(true);
  });

  it('asks for the next chunk the budget lets through before building the current one', async () => {
    const { source, requested } = fakeSource();
    const fake = fakeViewer();
    const askedWhenBuilt: number[][] = [];
    const addChunk = fake.viewer.addChunk;
    fake.viewer.addChunk = (...args) => {
      askedWhenBuilt.push([...requested]);
      return addChunk(...args);
    };
    // Chunk 1's estimate does not fit beside chunk 0's; chunk 2's does.
    const result = await streamModel(source, HANDLE, manifestOf([0, 1, 2], [24, 100, 24]), fake.viewer, {
      budget: { maxChunks: 512, maxEstimatedVertices: 60 },
    });
    expect(askedWhenBuilt).toEqual([[0, 2], [0, 2]]);
    expect(requested).toEqual([0, 2]);
    expect(fake.added).toEqual([0, 2]);
    expect(result.skippedChunkIds).toEqual([1]);
  });

  it('ends the stream with a failure raised by onChunkLoaded', async () => {
    const { source, requested } = fakeSource();
    const fake = fakeViewer();
    const run = streamModel(source, HANDLE, manifestOf([0, 1]), fake.viewer, {
      onChunkLoaded: () => {
        throw new Error('tree broke');
      },
    });
    await expect(run).rejects.toThrow('tree broke');
    // Chunk 1 was already asked for while chunk 0 was built; it is dropped unread.
    expect(requested).toEqual([0, 1]);
    expect(fake.added).toEqual([0]);
  });

  it('adds nothing when aborted while a chunk request is pending', async () => {
    const { source } = fakeSource();
    const controller = new AbortController();
    const chunk = source.chunk.bind(source);
    source.chunk = async (h, id) => {
      controller.abort();
      return chunk(h, id);
    };
    const fake = fakeViewer();
    const result = await streamModel(source, HANDLE, manifestOf([0, 1]), fake.viewer, { signal: controller.signal });
    expect(fake.added).toEqual([]);
    expect(fake.tables).toEqual([]);
    expect(result).toMatchObject({ aborted: true, loadedChunks: 0 });
  });

  it('hands each chunk its colours, and draws a chunk plain when its colours fail', async () => {
    const { source } = fakeSource();
    // A box is 36 indices: chunk 0 is correct, 1 covers too little, 2 the engine refuses, 3 has no palette.
    source.chunkStyles = async (_h, id) => {
      if (id === 0) return '{"chunk_id":0,"palette":[[1,2,3,255],[9,9,9,64]],"runs":[[0,30,0],[30,6,1]]}';
      if (id === 1) return '{"chunk_id":1,"palette":[[1,2,3,255]],"runs":[[0,30,0]]}';
      if (id === 2) throw toEngineError('mesh_chunk_styles', '{"error": "handle 7 has no chunk 2"}');
      return '{"chunk_id":3}';
    };
    const fake = fakeViewer();
    const result = await streamModel(source, HANDLE, manifestOf([0, 1, 2, 3]), fake.viewer);
    expect(fake.added).toEqual([0, 1, 2, 3]);
    expect(fake.styles.map((s) => s?.runs ?? null)).toEqual([
      [
        [0, 30, 0],
        [30, 6, 1],
      ],
      null,
      null,
      null,
    ]);
    expect(result).toMatchObject({
      loadedChunks: 4,
      failedChunks: 0,
      styledChunks: 1,
      styleFailures: 3,
      firstStyleFailure: 'chunk 1: styles: runs cover 30 of 36 indices',
    });
  });

  it('keeps advancing in a hidden page, where display frames never come', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 1);
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    const { source } = fakeSource();
    const result = await streamModel(source, HANDLE, manifestOf([0, 1, 2]), fakeViewer().viewer);
    expect(result.loadedChunks).toBe(3);
  });
});
