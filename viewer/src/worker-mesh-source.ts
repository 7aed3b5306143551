// The engine in a dedicated Web Worker, one worker per open model, behind the same
// `MeshSource` seam. The page's thread never runs the engine, so it keeps drawing
// frames while a large model parses; closing a model terminates its worker, which is
// the only way WebAssembly memory goes back to the system; and an open that fails (a
// parse error, a trap, running out of memory) takes its worker with it, so the next
// open starts on a fresh module.

import {
  IfcEngineError,
  packagedGlueUrl,
  type GlueInitOptions,
  type MeshSource,
  type MeshSourceShell,
  type OpenOptions,
  type OpenPhase,
  type RawChunk,
  type SessionHandle,
} from './mesh-source';
import { errorFromReply, type ForwardedMethod, type PageToWorker, type WorkerToPage } from './worker-protocol';
import type { MeshManifest, SessionStats } from './types';

/** What the source needs of a worker (a real one, or a test's in-process stand-in). */
export interface EngineWorkerLike {
  postMessage(message: PageToWorker, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<WorkerToPage>) => void) | null;
  onerror: ((event: Event) => void) | null;
}

export type EngineWorkerFactory = () => EngineWorkerLike;

/** The packaged worker, built beside the page by the bundler. */
export const createEngineWorker: EngineWorkerFactory = () =>
  new Worker(new URL('./engine-worker.ts', import.meta.url), { type: 'module', name: 'quarnix-engine' }) as unknown as EngineWorkerLike;

/** The op of the error an open rejects with when it was cancelled. */
export const CANCELLED_OP = 'cancelled';

/** True for the error of a cancelled open. */
export function isCancelled(error: unknown): boolean {
  return error instanceof IfcEngineError && error.op === CANCELLED_OP;
}

/**
 * Whether a failure left the module unusable: a trap, an abort or running out of memory
 * (the engine's own failures arrive as its JSON envelope and leave it sound).
 */
export function isFatalEngineFailure(raw: string): boolean {
  if (raw.trimStart().startsWith('{')) return false;
  return /RuntimeError|unreachable|out of memory|memory access out of bounds|\babort|Aborted|allocation failed|Array buffer allocation|could not allocate/i.test(
    raw,
  );
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** One worker and the calls waiting on it. */
class EngineConnection {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private stopped: IfcEngineError | null = null;
  onProgress: ((phase: OpenPhase, done: number, total: number) => void) | null = null;

  constructor(
    private readonly worker: EngineWorkerLike,
    glueUrl: string,
    glueOptions: GlueInitOptions | undefined,
  ) {
    worker.onmessage = (event) => this.receive(event.data);
    worker.onerror = (event) => {
      const text = (event as ErrorEvent).message || 'the engine worker could not start or failed';
      this.terminate(new IfcEngineError('engine_worker', text, text));
    };
    const init: PageToWorker = glueOptions ? { kind: 'init', glueUrl, glueOptions } : { kind: 'init', glueUrl };
    worker.postMessage(init);
  }

  get alive(): boolean {
    return this.stopped === null;
  }

  private receive(message: WorkerToPage): void {
    if (message.kind === 'progress') {
      this.onProgress?.(message.phase, message.done, message.total);
      return;
    }
    const waiting = this.pending.get(message.id);
    if (!waiting) return;
    this.pending.delete(message.id);
    if (message.kind === 'result') waiting.resolve(message.value);
    else {
      const error = errorFromReply(message);
      // A module that trapped is not asked again: its state is unknown.
      if (isFatalEngineFailure(message.raw)) this.terminate(stoppedError());
      waiting.reject(error);
    }
  }

  call(method: ForwardedMethod, args: unknown[], transfer: Transferable[] = []): Promise<unknown> {
    if (this.stopped) return Promise.reject(this.stopped);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      const message: PageToWorker = { kind: 'call', id, method, args };
      if (transfer.length > 0) this.worker.postMessage(message, transfer);
      else this.worker.postMessage(message);
    });
  }

  /** Ends the worker (its memory goes with it); every waiting call fails with `reason`. */
  terminate(reason: IfcEngineError): void {
    if (this.stopped) return;
    this.stopped = reason;
    this.worker.terminate();
    for (const waiting of this.pending.values()) waiting.reject(reason);
    this.pending.clear();
  }
}

export interface WorkerMeshSourceOptions {
  /** The glue the workers import; defaults to the packaged glue beside the page. */
  glueUrl?: string;
  /** Handed to the glue's `init` in every worker. */
  glueOptions?: GlueInitOptions;
  createWorker?: EngineWorkerFactory;
  shell?: MeshSourceShell;
}

interface Session {
  connection: EngineConnection;
  engineHandle: number;
}

function stoppedError(): IfcEngineError {
  return new IfcEngineError('engine_worker', 'the engine of this model has stopped', '');
}

/** `MeshSource` over one engine worker per open model. */
export class WorkerMeshSource implements MeshSource {
  readonly shell: MeshSourceShell;
  private options: GlueInitOptions | undefined;
  private readonly glueUrl: string | undefined;
  private readonly createWorker: EngineWorkerFactory;
  private readonly sessions = new Map<number, Session>();
  private nextHandle = 1;
  /** A worker started ahead of the next open, so that open does not wait for the module. */
  private spare: EngineConnection | null = null;
  private latest: EngineConnection | null = null;
  private readonly connections = new Set<EngineConnection>();

  constructor(options: WorkerMeshSourceOptions = {}) {
    this.glueUrl = options.glueUrl;
    this.options = options.glueOptions;
    this.createWorker = options.createWorker ?? createEngineWorker;
    this.shell = options.shell ?? 'web-wasm';
  }

  private spawn(): EngineConnection {
    for (const connection of this.connections) if (!connection.alive) this.connections.delete(connection);
    const connection = new EngineConnection(this.createWorker(), this.glueUrl ?? packagedGlueUrl(), this.options);
    this.connections.add(connection);
    return connection;
  }

  /** Options for the glue of the workers started from now on (a test narrows the memory with it). */
  get glueOptions(): GlueInitOptions | undefined {
    return this.options;
  }

  set glueOptions(options: GlueInitOptions | undefined) {
    this.options = options;
    // A spare started under the old options would not honour the new ones.
    this.spare?.terminate(stoppedError());
    this.spare = null;
  }

  /** Starts a worker and its module load; rejects with the module's failure, if any. */
  async preload(): Promise<void> {
    if (!this.spare || !this.spare.alive) this.spare = this.spawn();
    await this.spare.call('linearMemoryBytes', []);
  }

  /** Live engine workers: one per open model, one per open in progress, and a spare when one waits. */
  get workerCount(): number {
    for (const connection of this.connections) if (!connection.alive) this.connections.delete(connection);
    return this.connections.size;
  }

  open(bytes: Uint8Array, options: OpenOptions = {}): Promise<SessionHandle> {
    return this.openWith('open', bytes, options);
  }

  openBlob(blob: Blob, options: OpenOptions = {}): Promise<SessionHandle> {
    return this.openWith('openBlob', blob, options);
  }

  /**
   * Opens bytes the caller gives up: their buffer moves to the worker instead of being
   * copied (a copy of a large file through the worker's message costs seconds in some
   * web views), and is empty on the caller's side afterwards.
   */
  protected openTransferring(bytes: Uint8Array, options: OpenOptions = {}): Promise<SessionHandle> {
    return this.openWith('open', bytes, options, [bytes.buffer as ArrayBuffer]);
  }

  private async openWith(
    method: 'open' | 'openBlob',
    input: Uint8Array | Blob,
    options: OpenOptions,
    transfer: Transferable[] = [],
  ): Promise<SessionHandle> {
    const spare = this.spare;
    this.spare = null;
    const connection = spare?.alive ? spare : this.spawn();
    const { signal } = options;
    const cancel = () =>
      connection.terminate(new IfcEngineError(CANCELLED_OP, '中止しました / cancelled', ''));
    if (signal?.aborted) cancel();
    signal?.addEventListener('abort', cancel);
    connection.onProgress = options.onProgress ?? null;
    let engineHandle: number;
    try {
      engineHandle = (await connection.call(method, [input], transfer)) as number;
    } catch (cause) {
      // Whatever the failure, this worker is done: the next open gets a fresh module.
      connection.terminate(cause instanceof IfcEngineError ? cause : stoppedError());
      throw cause;
    } finally {
      connection.onProgress = null;
      signal?.removeEventListener('abort', cancel);
    }
    const handle = this.nextHandle++;
    this.sessions.set(handle, { connection, engineHandle });
    this.latest = connection;
    return handle as SessionHandle;
  }

  private forward(op: ForwardedMethod, handle: SessionHandle, args: unknown[]): Promise<unknown> {
    const session = this.sessions.get(handle);
    if (!session) return Promise.reject(new IfcEngineError(op, `unknown or stale handle ${handle}`, ''));
    return session.connection.call(op, [session.engineHandle, ...args]);
  }

  async manifest(handle: SessionHandle): Promise<MeshManifest> {
    return (await this.forward('manifest', handle, [])) as MeshManifest;
  }

  async chunk(handle: SessionHandle, chunkId: number): Promise<RawChunk> {
    return (await this.forward('chunk', handle, [chunkId])) as RawChunk;
  }

  async stats(handle: SessionHandle): Promise<SessionStats> {
    return (await this.forward('stats', handle, [])) as SessionStats;
  }

  /** The linear memory of the most recently opened model's worker (each worker has its own). */
  async linearMemoryBytes(): Promise<number> {
    const connection = this.latest?.alive ? this.latest : null;
    if (!connection) return 0;
    return (await connection.call('linearMemoryBytes', [])) as number;
  }

  /** Closes the session and ends its worker; an unknown or closed handle is a no-op. */
  async close(handle: SessionHandle): Promise<void> {
    const session = this.sessions.get(handle);
    if (!session) return;
    this.sessions.delete(handle);
    if (this.latest === session.connection) this.latest = null;
    // Terminating frees the module whole; closing first is not needed for that.
    session.connection.terminate(stoppedError());
  }

  async chunkStyles(handle: SessionHandle, chunkId: number): Promise<string> {
    return (await this.forward('chunkStyles', handle, [chunkId])) as string;
  }

  async elementInfo(handle: SessionHandle, instanceIndex: number): Promise<string> {
    return (await this.forward('elementInfo', handle, [instanceIndex])) as string;
  }

  async spatialTree(handle: SessionHandle): Promise<string> {
    return (await this.forward('spatialTree', handle, [])) as string;
  }

  async guidTable(handle: SessionHandle): Promise<string[]> {
    return (await this.forward('guidTable', handle, [])) as string[];
  }

  async projectionManifest(handle: SessionHandle, optionsJson: string): Promise<string> {
    return (await this.forward('projectionManifest', handle, [optionsJson])) as string;
  }

  async projectionChunk(handle: SessionHandle, projectionId: string, chunkId: number): Promise<RawChunk> {
    return (await this.forward('projectionChunk', handle, [projectionId, chunkId])) as RawChunk;
  }

  async closeProjection(handle: SessionHandle, projectionId: string): Promise<void> {
    await this.forward('closeProjection', handle, [projectionId]);
  }
}
