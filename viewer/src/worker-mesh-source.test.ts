import { completeGlue } from './test-support/complete-engine';
// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { WasmMeshSource, type EngineChunkResult, type EngineGlue, type OpenPhase } from './mesh-source';
import { WorkerMeshSource, isCancelled, type EngineWorkerLike } from './worker-mesh-source';
import { FORWARDED_METHODS, createWorkerEndpoint, type PageToWorker } from './worker-protocol';
import { boxProduct, encodeChunk, headerJson } from './test-support/mesh-encoder';

const TABLE = ['guid-a', 'guid-b'];

/** A glue whose every session is one model of one chunk; each module instance has its own handles. */
function makeGlue(overrides: Partial<EngineGlue> = {}) {
  const inits: unknown[] = [];
  let next = 0;
  const live = new Set<number>();
  const chunk = (lean: boolean) => (handle: number, id: number): EngineChunkResult => {
    if (!live.has(handle)) throw `{"error": "unknown or stale handle ${handle}"}`;
    const { header, blob } = encodeChunk(id, 1, [boxProduct(0, [0, 0, 0], [100, 100, 100])]);
    const text = headerJson([header], lean ? [] : TABLE);
    return { header: () => text, blob: () => blob.slice(), free: () => undefined };
  };
  const glue: EngineGlue = completeGlue({
    default: async (_module?: unknown, options?: unknown) => void inits.push(options),
    open_ifc: (bytes: Uint8Array) => {
      if (bytes[0] === 0x21) throw '{"error": "mesh buffer parse error: expected keyword \'ISO-10303-21\' at token index 0"}';
      next += 1;
      live.add(next);
      return next;
    },
    close_ifc: (handle: number) => void live.delete(handle),
    mesh_manifest: () => '{"manifest_version":1,"chunks":[]}',
    mesh_session_stats: () => '{}',
    mesh_linear_memory_bytes: () => 65536,
    mesh_chunk: chunk(false),
    mesh_chunk_lean: chunk(true),
    mesh_guid_table: () => JSON.stringify(TABLE),
    ...overrides,
  });
  return { glue, inits };
}

/** Workers that run the real endpoint in this process, over a fresh glue each. */
function inProcessWorkers(glueFor: () => EngineGlue) {
  const workers: (EngineWorkerLike & { terminated: boolean; urls: string[] })[] = [];
  const create = () => {
    const glue = glueFor();
    const worker = {
      onmessage: null as EngineWorkerLike['onmessage'],
      onerror: null as EngineWorkerLike['onerror'],
      terminated: false,
      urls: [] as string[],
      postMessage(message: PageToWorker) {
        if (!worker.terminated) void endpoint(message);
      },
      terminate() {
        worker.terminated = true;
      },
    };
    const endpoint = createWorkerEndpoint(
      (message) => {
        if (!worker.terminated) queueMicrotask(() => worker.onmessage?.({ data: message } as MessageEvent));
      },
      async (url) => {
        worker.urls.push(url);
        return glue;
      },
    );
    workers.push(worker);
    return worker;
  };
  return { workers, create };
}

const SPF = new TextEncoder().encode('ISO-10303-21;');

describe('WorkerMeshSource', () => {
  it('forwards every method of the engine source, by one list', () => {
    const sourceMethods = Object.getOwnPropertyNames(WasmMeshSource.prototype).filter(
      (name) => !['constructor', 'preload', 'load'].includes(name),
    );
    for (const name of sourceMethods) expect(FORWARDED_METHODS).toContain(name);
    for (const name of FORWARDED_METHODS) {
      expect(typeof (WorkerMeshSource.prototype as unknown as Record<string, unknown>)[name]).toBe('function');
    }
  });

  it('runs a session in its own worker: progress, chunks with the identity table once, close ends the worker', async () => {
    const progress: [OpenPhase, number, number][] = [];
    // The glue reports its reading and parsing through the progress handler.
    let reporter: ((phase: string, done: number, total: number) => void) | null = null;
    const { workers, create } = inProcessWorkers(() => {
      const { glue } = makeGlue({
        set_progress_handler(fn) {
          reporter = fn;
        },
      });
      glue.open_ifc_blob = async (blob) => {
        reporter?.('reading', 0, blob.size);
        reporter?.('reading', blob.size, blob.size);
        reporter?.('parsing', 0, blob.size);
        return glue.open_ifc(new Uint8Array(await blob.arrayBuffer()));
      };
      return glue;
    });
    const source = new WorkerMeshSource({ createWorker: create, glueUrl: 'http://x/fake/ifc_mesh_wasm.js' });
    const handle = await source.openBlob(new Blob([SPF]), { onProgress: (...p) => progress.push(p) });
    expect(workers).toHaveLength(1);
    expect(workers[0]!.urls).toEqual(['http://x/fake/ifc_mesh_wasm.js']);
    expect(progress).toEqual([
      ['reading', 0, SPF.length],
      ['reading', SPF.length, SPF.length],
      ['parsing', 0, SPF.length],
    ]);
    const first = await source.chunk(handle, 0);
    const second = await source.chunk(handle, 1);
    expect(JSON.parse(first.header).guid_table).toEqual(TABLE);
    expect(second.header.endsWith(',"guid_table":[]}')).toBe(true);
    expect(first.blob).toBeInstanceOf(Uint8Array);
    expect(await source.guidTable(handle)).toEqual(TABLE);
    expect(await source.linearMemoryBytes()).toBe(65536);
    // An engine failure comes back through the worker naming its operation.
    await expect(source.spatialTree(handle)).rejects.toMatchObject({ op: 'spatial_tree' });

    await source.close(handle);
    expect(workers[0]!.terminated).toBe(true);
    await source.close(handle);
    await expect(source.manifest(handle)).rejects.toMatchObject({ op: 'manifest', message: `manifest: unknown or stale handle ${handle}` });
    expect(source.workerCount).toBe(0);
  });

  it('gives each open its own worker, so equal engine handles never meet', async () => {
    const { workers, create } = inProcessWorkers(() => makeGlue().glue);
    const source = new WorkerMeshSource({ createWorker: create, glueUrl: 'u' });
    const a = await source.open(SPF);
    const b = await source.open(SPF);
    expect(a).not.toBe(b);
    expect(source.workerCount).toBe(2);
    await source.close(a);
    expect(workers.map((w) => w.terminated)).toEqual([true, false]);
    await expect(source.chunk(b, 0)).resolves.toMatchObject({ header: expect.stringContaining('"guid_table"') });
  });

  it('discards the worker of a failed open whole, and stops one whose module trapped', async () => {
    let calls = 0;
    const { workers, create } = inProcessWorkers(
      () =>
        makeGlue({
          mesh_manifest: () => {
            calls += 1;
            throw new WebAssembly.RuntimeError('memory access out of bounds');
          },
        }).glue,
    );
    const source = new WorkerMeshSource({ createWorker: create, glueUrl: 'u' });
    await expect(source.open(Uint8Array.from([0x21]))).rejects.toMatchObject({ op: 'open_ifc' });
    expect(workers[0]!.terminated).toBe(true);

    const handle = await source.open(SPF);
    await expect(source.manifest(handle)).rejects.toMatchObject({ op: 'mesh_manifest' });
    expect(workers[1]!.terminated).toBe(true);
    await expect(source.stats(handle)).rejects.toMatchObject({ message: 'engine_worker: the engine of this model has stopped' });
    expect(calls).toBe(1);
  });

  it('cancels an open by ending its worker; the glue options reach every new worker', async () => {
    const made = [] as ReturnType<typeof makeGlue>[];
    let hold: Promise<number> | null = null;
    const { workers, create } = inProcessWorkers(() => {
      const glue = makeGlue(hold ? { open_ifc_blob: () => hold! } : {});
      made.push(glue);
      return glue.glue;
    });
    const source = new WorkerMeshSource({ createWorker: create, glueUrl: 'u', glueOptions: { maximumMemoryBytes: 1 << 24 } });
    hold = new Promise(() => undefined);
    const abort = new AbortController();
    const opening = source.openBlob(new Blob([SPF]), { signal: abort.signal });
    await vi.waitFor(() => expect(made).toHaveLength(1));
    abort.abort();
    const error = await opening.catch((e: unknown) => e);
    expect(isCancelled(error)).toBe(true);
    expect(workers[0]!.terminated).toBe(true);
    expect(made[0]!.inits).toEqual([{ maximumMemoryBytes: 1 << 24 }]);

    hold = null;
    source.glueOptions = undefined;
    await source.open(SPF);
    expect(made[1]!.inits).toEqual([undefined]);
  });

  it('preloads one spare worker that the next open takes, and reports a module that fails to load', async () => {
    const { workers, create } = inProcessWorkers(() => makeGlue().glue);
    const source = new WorkerMeshSource({ createWorker: create, glueUrl: 'u' });
    await source.preload();
    await source.open(SPF);
    expect(workers).toHaveLength(1);

    const broken = inProcessWorkers(() => makeGlue({ default: async () => Promise.reject(new Error('fetch failed')) }).glue);
    const failing = new WorkerMeshSource({ createWorker: broken.create, glueUrl: 'u' });
    await expect(failing.preload()).rejects.toMatchObject({ op: 'wasm_init', message: 'wasm_init: fetch failed' });
  });
});
