// The messages between the page and an engine worker, and the worker's side of them.
//
// The page's `WorkerMeshSource` forwards every `MeshSource` method by name; the worker
// runs the same `WasmMeshSource` the page once ran and answers each call by its id. Kept
// apart from the worker's entry so that the dispatch can be tested without a worker.

import {
  IfcEngineError,
  WasmMeshSource,
  toEngineError,
  type EngineGlue,
  type GlueInitOptions,
  type OpenPhase,
  type RawChunk,
} from './mesh-source';

/**
 * Every `MeshSource` method the worker answers, in one place. A method added to the
 * source is added here and to `WorkerMeshSource`; a test holds the three lists together.
 * Optional methods the worker's module lacks answer null.
 */
export const FORWARDED_METHODS = [
  'open',
  'openBlob',
  'manifest',
  'chunk',
  'stats',
  'linearMemoryBytes',
  'close',
  'chunkStyles',
  'elementInfo',
  'spatialTree',
  'guidTable',
  'projectionManifest',
  'projectionChunk',
  'closeProjection',
] as const;
export type ForwardedMethod = (typeof FORWARDED_METHODS)[number];

export type PageToWorker =
  | { kind: 'init'; glueUrl: string; glueOptions?: GlueInitOptions }
  | { kind: 'call'; id: number; method: ForwardedMethod; args: unknown[] };

export type WorkerToPage =
  | { kind: 'result'; id: number; value: unknown }
  | { kind: 'error'; id: number; op: string; message: string; raw: string }
  | { kind: 'progress'; phase: OpenPhase; done: number; total: number };

/** Rebuilds the engine error a worker sent, with the op, message and raw text it had. */
export function errorFromReply(reply: { op: string; message: string; raw: string }): IfcEngineError {
  const error = new IfcEngineError(reply.op, reply.message, reply.raw);
  // The message already carries the op prefix as the worker's error had it.
  error.message = reply.message;
  return error;
}

/** What crosses back without a copy: the bytes of a chunk. */
function transferables(value: unknown): Transferable[] {
  const blob = (value as Partial<RawChunk> | null)?.blob;
  return blob instanceof Uint8Array && blob.byteOffset === 0 && blob.byteLength === blob.buffer.byteLength
    ? [blob.buffer as ArrayBuffer]
    : [];
}

export type PostToPage = (message: WorkerToPage, transfer: Transferable[]) => void;

/**
 * The worker's side: one engine module, one source over it. `importGlue` loads the
 * glue from a URL (the worker's dynamic import; a test's stand-in).
 */
export function createWorkerEndpoint(
  post: PostToPage,
  importGlue: (url: string) => Promise<EngineGlue>,
): (message: PageToWorker) => Promise<void> {
  let source: WasmMeshSource | null = null;
  // Calls run one after another, as they did on the page: the engine is not re-entrant.
  let queue: Promise<void> = Promise.resolve();

  const answer = async (id: number, method: ForwardedMethod, args: unknown[]): Promise<void> => {
    try {
      if (!source) throw new Error('engine worker used before init');
      let callArgs = args;
      if (method === 'open' || method === 'openBlob') {
        callArgs = [
          args[0],
          { onProgress: (phase: OpenPhase, done: number, total: number) => post({ kind: 'progress', phase, done, total }, []) },
        ];
      }
      const f = (source as unknown as Record<string, unknown>)[method];
      const value = typeof f === 'function' ? await (f as (...a: unknown[]) => unknown).apply(source, callArgs) : null;
      post({ kind: 'result', id, value: value === undefined ? null : value }, transferables(value));
    } catch (cause) {
      const error = toEngineError(method, cause);
      post({ kind: 'error', id, op: error.op, message: error.message, raw: error.raw }, []);
    }
  };

  return (message: PageToWorker) => {
    if (message.kind === 'init') {
      const { glueUrl, glueOptions } = message;
      source = new WasmMeshSource({ importGlue: () => importGlue(glueUrl), initOptions: glueOptions });
      // Started at once, so the module is ready by the time the file has arrived.
      source.preload().catch(() => undefined);
      return queue;
    }
    const { id, method, args } = message;
    queue = queue.then(() => answer(id, method, args));
    return queue;
  };
}
