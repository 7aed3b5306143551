import { completeGlue } from './test-support/complete-engine';
// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import {
  parseEngineJson,
  IfcEngineError,
  WasmMeshSource,
  decodeChunkHeader,
  decodeManifest,
  toEngineError,
  type EngineChunkResult,
  type EngineGlue,
  type SessionHandle,
} from './mesh-source';
import { encodeChunk, boxProduct, headerJson } from './test-support/mesh-encoder';

const chunk = encodeChunk(3, 2, [boxProduct(0, [0, 0, 0], [1000, 1000, 1000])]).header;
const TABLE = ['2d5b1c1e-0000-4000-8000-000000000001', 'raw,"guid_table":]}'];
const V1 = headerJson([chunk], TABLE);

function withLayout(mutate: (h: Record<string, any>) => void): string {
  const h = JSON.parse(V1) as Record<string, any>;
  mutate(h);
  return JSON.stringify(h);
}

describe('decodeChunkHeader', () => {
  it('strips the repeated identity table and otherwise decodes the same header', () => {
    const full = decodeChunkHeader(V1, true);
    const stripped = decodeChunkHeader(V1, false);
    expect(full.guidTableStripped).toBe(false);
    expect(full.header.guid_table).toEqual(TABLE);
    expect(stripped.guidTableStripped).toBe(true);
    expect(stripped.header.guid_table).toEqual([]);
    expect({ ...stripped.header, guid_table: TABLE }).toEqual(full.header);
  });

  it.each([
    ['a header not starting with the v1 prefix', ` ${V1}`],
    ['a header not ending in "]}"', `${V1} `],
    ['a header without the marker', V1.replace(',"guid_table":', ',"guid_tablx":')],
  ])('parses %s whole even when stripping is asked for', (_what, text) => {
    const decoded = decodeChunkHeader(text, false);
    expect(decoded.guidTableStripped).toBe(false);
  });

  it.each([
    ['an error envelope', '{"error": "handle 1 has no chunk 9"}', 'mesh_chunk: handle 1 has no chunk 9'],
    ['an error envelope with a version key', '{"mesh_buffer_version":2,"error":"header serialize failed"}', 'mesh_chunk: header serialize failed'],
    ['version 2', V1.replace('"mesh_buffer_version":1', '"mesh_buffer_version":2'), 'unsupported mesh_buffer_version 2 (this viewer decodes v1)'],
    ['no version', '{"units":"mm"}', 'unsupported mesh_buffer_version undefined (this viewer decodes v1)'],
    ['a non-interleaved layout', withLayout((h) => (h.vertex_layout.interleaved = false)), 'unsupported vertex layout: interleaved=false stride=12'],
    ['a 16-byte stride', withLayout((h) => (h.vertex_layout.stride_bytes = 16)), 'unsupported vertex layout: interleaved=true stride=16'],
    ['no layout', withLayout((h) => delete h.vertex_layout), 'unsupported vertex layout: interleaved=undefined stride=undefined'],
    [
      'normal_oct at offset 7',
      withLayout((h) => (h.vertex_layout.attributes[1].offset = 7)),
      'unsupported vertex layout: attributes [{"name":"position","type":"u16","count":3,"offset":0},{"name":"normal_oct","type":"i8","count":2,"offset":7},{"name":"instanceIndex","type":"u32","count":1,"offset":8}] do not match the v1 contract (position u16x3@0, normal_oct i8x2@6, instanceIndex u32x1@8)',
    ],
    [
      'a fourth attribute, written back in the engine key order',
      withLayout((h) => h.vertex_layout.attributes.push({ offset: 12, count: 1, type: 'u8', name: 'x' })),
      'unsupported vertex layout: attributes [{"name":"position","type":"u16","count":3,"offset":0},{"name":"normal_oct","type":"i8","count":2,"offset":6},{"name":"instanceIndex","type":"u32","count":1,"offset":8},{"name":"x","type":"u8","count":1,"offset":12}] do not match the v1 contract (position u16x3@0, normal_oct i8x2@6, instanceIndex u32x1@8)',
    ],
  ])('rejects %s', (_what, text, message) => {
    expect(() => decodeChunkHeader(text, false)).toThrowError(message);
  });

  it('reports an engine envelope with op mesh_chunk and the parsed text as raw', () => {
    const text = '{"error": "chunk 4 became empty"}';
    const error = (() => {
      try {
        decodeChunkHeader(text, true);
      } catch (e) {
        return e;
      }
    })();
    expect(error).toBeInstanceOf(IfcEngineError);
    expect(error).toMatchObject({ op: 'mesh_chunk', raw: text, name: 'IfcEngineError' });
  });

  it('accepts the three v1 attributes in any order', () => {
    const text = withLayout((h) => h.vertex_layout.attributes.reverse());
    expect(decodeChunkHeader(text, true).header.chunks[0]!.chunk_id).toBe(3);
  });

  it('lets malformed JSON fail with the parser error', () => {
    expect(() => decodeChunkHeader('{"mesh_buffer_version":1,', false)).toThrow(SyntaxError);
  });
});

describe('decodeManifest', () => {
  it.each([
    ['the serialiser envelope', '{"error":"manifest serialize failed"}', 'mesh_manifest: manifest serialize failed'],
    ['version 2', '{"manifest_version":2,"chunks":[]}', 'unsupported manifest_version 2 (this viewer reads v1)'],
  ])('rejects %s', (_what, text, message) => {
    expect(() => decodeManifest(text)).toThrowError(message);
  });
});

describe('toEngineError', () => {
  it.each([
    ['an envelope string', '{"error":"boom"}', 'x: boom', '{"error":"boom"}'],
    ['an envelope with a blank', '{"error": "unknown or stale handle 3"}', 'x: unknown or stale handle 3', '{"error": "unknown or stale handle 3"}'],
    ['text that is not JSON', 'not json', 'x: not json', 'not json'],
    ['JSON without an error string', '{"error":3}', 'x: {"error":3}', '{"error":3}'],
    ['an Error object', new TypeError('glue broke'), 'x: glue broke', 'glue broke'],
    ['a number', 42, 'x: 42', '42'],
  ])('normalises %s', (_what, thrown, message, raw) => {
    const error = toEngineError('x', thrown);
    expect(error.message).toBe(message);
    expect(error.raw).toBe(raw);
    expect(error.op).toBe('x');
  });

  it('never renames an error that already carries an op', () => {
    const inner = new IfcEngineError('open_ifc', 'bad', '{"error": "bad"}');
    expect(toEngineError('open', inner)).toBe(inner);
  });
});

/** A fake glue over an in-memory session table, counting frees. */
function fakeGlue(overrides: Partial<EngineGlue> = {}) {
  const frees: number[] = [];
  const closed = new Set<number>();
  const glue: EngineGlue = completeGlue({
    default: vi.fn(async () => undefined),
    open_ifc: () => 1,
    close_ifc: (h) => void closed.add(h),
    mesh_manifest: () => '{"manifest_version":1,"model_bbox_mm":[0,0,0,0,0,0],"chunks":[]}',
    mesh_session_stats: (h) => {
      throw `{"error": "unknown or stale handle ${h}"}`;
    },
    mesh_linear_memory_bytes: () => 16 * 65536,
    mesh_chunk: (_h, id): EngineChunkResult => ({
      header: () => `header ${id}`,
      blob: () => {
        if (id === 9) throw new Error('copy failed');
        return new Uint8Array([id]);
      },
      free: () => void frees.push(id),
    }),
    ...overrides,
  });
  return { glue, frees, closed };
}

describe('WasmMeshSource', () => {
  const handle = 1 as SessionHandle;

  it('shares one module load between concurrent callers', async () => {
    const { glue } = fakeGlue();
    const importGlue = vi.fn(async () => glue);
    const source = new WasmMeshSource({ importGlue });
    await Promise.all([source.preload(), source.open(new Uint8Array()), new WasmMeshSource({ importGlue }).preload()]);
    expect(importGlue).toHaveBeenCalledTimes(1);
    expect(glue.default).toHaveBeenCalledTimes(1);
    expect(source.shell).toBe('web-wasm');
  });

  it('retries the module load after a failed one', async () => {
    const { glue } = fakeGlue();
    const importGlue = vi
      .fn<() => Promise<EngineGlue>>()
      .mockRejectedValueOnce(new Error('fetch failed'))
      .mockResolvedValue(glue);
    const source = new WasmMeshSource({ importGlue });
    await expect(source.preload()).rejects.toMatchObject({ op: 'wasm_init', message: 'wasm_init: fetch failed' });
    await expect(source.open(new Uint8Array())).resolves.toBe(1);
    expect(importGlue).toHaveBeenCalledTimes(2);
  });

  it('wraps thrown envelopes with the export name', async () => {
    const { glue } = fakeGlue({
      open_ifc: () => {
        throw '{"error": "mesh buffer parse error: input is not valid UTF-8"}';
      },
    });
    const source = new WasmMeshSource({ importGlue: async () => glue });
    await expect(source.open(new Uint8Array([1]))).rejects.toMatchObject({
      op: 'open_ifc',
      message: 'open_ifc: mesh buffer parse error: input is not valid UTF-8',
      raw: '{"error": "mesh buffer parse error: input is not valid UTF-8"}',
    });
    await expect(source.stats(handle)).rejects.toMatchObject({
      message: 'mesh_session_stats: unknown or stale handle 1',
    });
  });

  it('reports a manifest gate failure under mesh_manifest with the message as raw', async () => {
    const { glue } = fakeGlue({ mesh_manifest: () => '{"manifest_version":7}' });
    const source = new WasmMeshSource({ importGlue: async () => glue });
    await expect(source.manifest(handle)).rejects.toMatchObject({
      op: 'mesh_manifest',
      message: 'mesh_manifest: unsupported manifest_version 7 (this viewer reads v1)',
      raw: 'unsupported manifest_version 7 (this viewer reads v1)',
    });
  });

  it('copies a chunk result once and frees it, also when a read fails', async () => {
    const { glue, frees } = fakeGlue();
    const source = new WasmMeshSource({ importGlue: async () => glue });
    const raw = await source.chunk(handle, 2);
    expect(raw.header).toBe('header 2');
    expect([...raw.blob]).toEqual([2]);
    await expect(source.chunk(handle, 9)).rejects.toMatchObject({ op: 'mesh_chunk', message: 'mesh_chunk: copy failed' });
    expect(frees).toEqual([2, 9]);
  });

  it('refuses a module that lacks an operation, naming it; answers the operations with their text', async () => {
    const { glue: partial } = fakeGlue();
    const lacking = { ...partial } as Partial<EngineGlue>;
    delete lacking.element_info;
    delete lacking.open_ifc_blob;
    const older = new WasmMeshSource({ importGlue: async () => lacking as EngineGlue });
    await expect(older.preload()).rejects.toMatchObject({
      op: 'wasm_init',
      message: 'wasm_init: the engine module lacks element_info, open_ifc_blob; it does not belong to this page',
    });
    const calls: unknown[][] = [];
    const { glue } = fakeGlue({
      mesh_chunk_styles: (...args) => (calls.push(['styles', ...args]), '{"chunk_id":0}'),
      element_info: (...args) => (calls.push(['info', ...args]), '{"instance_index":3}'),
      spatial_tree: (...args) => (calls.push(['tree', ...args]), '{"root":null}'),
    });
    const newer = new WasmMeshSource({ importGlue: async () => glue });
    expect(await newer.chunkStyles(handle, 4)).toBe('{"chunk_id":0}');
    expect(await newer.elementInfo(handle, 3)).toBe('{"instance_index":3}');
    expect(await newer.spatialTree(handle)).toBe('{"root":null}');
    expect(calls).toEqual([
      ['styles', 1, 4],
      ['info', 1, 3],
      ['tree', 1],
    ]);
  });

  it('names the later operation that failed, whether it throws or returns the envelope', async () => {
    const { glue } = fakeGlue({
      element_info: () => {
        throw '{"error": "handle 1 has no instance 99"}';
      },
      spatial_tree: () => 42 as unknown as string,
    });
    const source = new WasmMeshSource({ importGlue: async () => glue });
    await expect(source.elementInfo(handle, 99)).rejects.toMatchObject({
      op: 'element_info',
      message: 'element_info: handle 1 has no instance 99',
    });
    await expect(source.spatialTree(handle)).rejects.toMatchObject({ op: 'spatial_tree' });
    expect(() => parseEngineJson('element_info', '{"error": "handle 1 has no instance 99"}')).toThrow(
      'element_info: handle 1 has no instance 99',
    );
    expect(() => parseEngineJson('spatial_tree', '{"root":')).toThrow(/^spatial_tree: /);
  });

  it('closes idempotently and reports linear memory', async () => {
    const { glue, closed } = fakeGlue();
    const source = new WasmMeshSource({ importGlue: async () => glue });
    await source.close(handle);
    await source.close(handle);
    expect([...closed]).toEqual([1]);
    expect(await source.linearMemoryBytes()).toBe(1048576);
  });
});
