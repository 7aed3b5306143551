// The engine adapter: the only seam between the viewer and the engine.
//
// The engine runs as a WebAssembly module in the page and its exports are synchronous;
// they return a result or throw a JSON error envelope. Everything above this module
// sees the asynchronous `MeshSource` interface, the decoded wire records and one error
// type, `IfcEngineError`, so that a source reaching the engine over another transport
// can stand in without any change above it.

import type {
  MeshBufferHeader,
  MeshManifest,
  SessionStats,
  VertexAttribute,
} from './types';

/** Bytes per interleaved vertex in vertex layout v1. */
export const VERTEX_STRIDE_BYTES = 12;
export const SUPPORTED_MESH_BUFFER_VERSION = 1;
export const SUPPORTED_MANIFEST_VERSION = 1;
/** Start of the last key of a chunk header. */
export const GUID_TABLE_MARKER = ',"guid_table":';
/** Exact opening of a v1 header in the engine's compact JSON. */
export const V1_HEADER_PREFIX = '{"mesh_buffer_version":1,';
/** The v1 attribute set the renderer hard-codes. */
export const V1_VERTEX_ATTRIBUTES: readonly Readonly<VertexAttribute>[] = Object.freeze([
  Object.freeze({ name: 'position', type: 'u16', count: 3, offset: 0 }),
  Object.freeze({ name: 'normal_oct', type: 'i8', count: 2, offset: 6 }),
  Object.freeze({ name: 'instanceIndex', type: 'u32', count: 1, offset: 8 }),
]);

/**
 * An engine session handle. Branded so that it cannot be passed where a chunk id
 * (also an unsigned 32-bit number) is expected, or the other way round.
 */
export type SessionHandle = number & { readonly __sessionHandle: unique symbol };

/**
 * Which shell and engine linkage produced the diagnostics figures. The two desktop
 * labels are distinct so that a 32-bit linear-memory figure is never read as the
 * figure of a native process.
 */
export type MeshSourceShell = 'web-wasm' | 'desktop-wasm' | 'desktop-native';

/** `mesh_chunk` output before decoding, exactly as it crossed the seam. */
export interface RawChunk {
  /** `MeshBufferHeader` JSON text with a single entry in `chunks`. */
  header: string;
  /** The chunk's bytes. */
  blob: Uint8Array;
}

export interface DecodedChunkHeader {
  header: MeshBufferHeader;
  /** True when the repeated `guid_table` was removed before parsing. */
  guidTableStripped: boolean;
}

/** The one failure type of the viewer: names the entry point or step that failed. */
export class IfcEngineError extends Error {
  /** Entry point or step that failed, e.g. "open_ifc", "mesh_chunk", "input_check". */
  readonly op: string;
  /** The thrown value verbatim as text, so the page can show the engine's own words. */
  readonly raw: string;

  constructor(op: string, message: string, raw: string) {
    super(`${op}: ${message}`);
    this.name = 'IfcEngineError';
    this.op = op;
    this.raw = raw;
  }
}

/** A phase of an open the engine reports while it works. */
export type OpenPhase = 'reading' | 'parsing' | 'planning';

export interface OpenOptions {
  /** Called while the open works: `done` of `total` in the phase (bytes, or products when planning). */
  onProgress?: (phase: OpenPhase, done: number, total: number) => void;
  /** Abandons the open: a source that can stop its engine does so, and the open rejects. */
  signal?: AbortSignal;
}

/** The viewer's asynchronous view of the engine. */
export interface MeshSource {
  readonly shell: MeshSourceShell;
  open(bytes: Uint8Array, options?: OpenOptions): Promise<SessionHandle>;
  /**
   * Opens a file without the page reading it whole first: a source that runs the engine
   * elsewhere hands the Blob over as it is.
   */
  openBlob(blob: Blob, options?: OpenOptions): Promise<SessionHandle>;
  manifest(handle: SessionHandle): Promise<MeshManifest>;
  chunk(handle: SessionHandle, chunkId: number): Promise<RawChunk>;
  stats(handle: SessionHandle): Promise<SessionStats>;
  /** Bytes of engine linear memory; 0 for a source without linear memory. */
  linearMemoryBytes(): Promise<number>;
  /** Idempotent: an unknown or already closed handle is a no-op. */
  close(handle: SessionHandle): Promise<void>;
  /** The colour runs of one chunk as JSON text. */
  chunkStyles(handle: SessionHandle, chunkId: number): Promise<string>;
  /** One element's identity, relations and property sets as JSON text. */
  elementInfo(handle: SessionHandle, instanceIndex: number): Promise<string>;
  /** The model's spatial tree as JSON text. */
  spatialTree(handle: SessionHandle): Promise<string>;
  // Storey plan projections: a manifest per options text, then one chunk per storey.
  /** Creates a projection and returns its manifest JSON. */
  projectionManifest(handle: SessionHandle, optionsJson: string): Promise<string>;
  /** One storey's drawing (`projectionId` as decimal text). */
  projectionChunk(handle: SessionHandle, projectionId: string, chunkId: number): Promise<RawChunk>;
  /** Drops a projection; unknown ids are ignored. */
  closeProjection(handle: SessionHandle, projectionId: string): Promise<void>;
  /** The session's identity table, read once. */
  guidTable(handle: SessionHandle): Promise<string[]>;
}

function envelopeMessage(value: unknown): string | undefined {
  if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
    const error = (value as { error?: unknown }).error;
    if (typeof error === 'string') return error;
  }
  return undefined;
}

/** Normalises anything thrown at the seam into an `IfcEngineError` for `op`. */
export function toEngineError(op: string, thrown: unknown): IfcEngineError {
  // A wrapper never renames an error that already names its step.
  if (thrown instanceof IfcEngineError) return thrown;
  let raw: string;
  if (typeof thrown === 'string') raw = thrown;
  else if (thrown instanceof Error) raw = thrown.message;
  else raw = String(thrown);
  let message = raw;
  try {
    message = envelopeMessage(JSON.parse(raw)) ?? raw;
  } catch {
    // Not JSON (a crash message, a glue type error): shown verbatim.
  }
  return new IfcEngineError(op, message, raw);
}

/** Writes a received value into a message; absent values read "undefined". */
function describe(value: unknown): string {
  if (value === undefined) return 'undefined';
  if (typeof value === 'object' && value !== null) return JSON.stringify(value);
  return String(value);
}

function field(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[key] : undefined;
}

function describeAttributes(attributes: unknown): string {
  if (!Array.isArray(attributes)) return describe(attributes);
  // Written back in the engine's own key order, whatever order the object had.
  const parts = attributes.map((a: unknown) => {
    const name = field(a, 'name');
    const type = field(a, 'type');
    const count = field(a, 'count');
    const offset = field(a, 'offset');
    return `{"name":${JSON.stringify(name) ?? 'undefined'},"type":${JSON.stringify(type) ?? 'undefined'},"count":${JSON.stringify(count) ?? 'undefined'},"offset":${JSON.stringify(offset) ?? 'undefined'}}`;
  });
  return `[${parts.join(',')}]`;
}

function attributesMatchV1(attributes: unknown): boolean {
  if (!Array.isArray(attributes) || attributes.length !== V1_VERTEX_ATTRIBUTES.length) return false;
  return V1_VERTEX_ATTRIBUTES.every((expected) =>
    attributes.some(
      (a: unknown) =>
        field(a, 'name') === expected.name &&
        field(a, 'type') === expected.type &&
        field(a, 'count') === expected.count &&
        field(a, 'offset') === expected.offset,
    ),
  );
}

/**
 * Decodes and gates one chunk header. With `keepGuidTable` false the whole-model
 * identity table, repeated on every header, is cut from the text before parsing: every
 * string ahead of it in a v1 header is a constant of the engine, so the marker cannot
 * come from model text, and the cut never changes anything else that is decoded.
 * Malformed JSON fails with the parser's own error, not wrapped.
 */
export function decodeChunkHeader(json: string, keepGuidTable: boolean): DecodedChunkHeader {
  let text = json;
  let guidTableStripped = false;
  if (!keepGuidTable && json.startsWith(V1_HEADER_PREFIX)) {
    const marker = json.lastIndexOf(GUID_TABLE_MARKER);
    if (marker > 0 && json.endsWith(']}')) {
      text = `${json.slice(0, marker)},"guid_table":[]}`;
      guidTableStripped = true;
    }
  }
  const parsed: unknown = JSON.parse(text);
  // The engine's own words come before any version complaint.
  const engineMessage = envelopeMessage(parsed);
  if (engineMessage !== undefined) throw new IfcEngineError('mesh_chunk', engineMessage, text);

  const version = field(parsed, 'mesh_buffer_version');
  if (version !== SUPPORTED_MESH_BUFFER_VERSION) {
    throw new Error(`unsupported mesh_buffer_version ${describe(version)} (this viewer decodes v1)`);
  }
  const layout = field(parsed, 'vertex_layout');
  const interleaved = field(layout, 'interleaved');
  const stride = field(layout, 'stride_bytes');
  if (stride !== VERTEX_STRIDE_BYTES || interleaved !== true) {
    throw new Error(`unsupported vertex layout: interleaved=${describe(interleaved)} stride=${describe(stride)}`);
  }
  const attributes = field(layout, 'attributes');
  if (!attributesMatchV1(attributes)) {
    throw new Error(
      `unsupported vertex layout: attributes ${describeAttributes(attributes)} do not match the v1 contract (position u16x3@0, normal_oct i8x2@6, instanceIndex u32x1@8)`,
    );
  }
  return { header: parsed as MeshBufferHeader, guidTableStripped };
}

/**
 * Decodes and gates the manifest. The engine's manifest serialiser returns its own
 * failure envelope as an ordinary result, which is caught here before the version.
 */
export function decodeManifest(json: string): MeshManifest {
  const parsed: unknown = JSON.parse(json);
  const engineMessage = envelopeMessage(parsed);
  if (engineMessage !== undefined) throw new IfcEngineError('mesh_manifest', engineMessage, json);
  const version = field(parsed, 'manifest_version');
  if (version !== SUPPORTED_MANIFEST_VERSION) {
    throw new Error(`unsupported manifest_version ${describe(version)} (this viewer reads v1)`);
  }
  return parsed as MeshManifest;
}

/** Engine-side result of `mesh_chunk`: each accessor copies out of engine memory. */
export interface EngineChunkResult {
  header(): string;
  blob(): Uint8Array;
  free(): void;
}

/** The ES-module glue of the engine's WebAssembly build. */
export interface EngineGlue {
  /** Fetches and instantiates the module; with no argument it finds the .wasm next to the glue. */
  default: (moduleOrPath?: unknown, options?: GlueInitOptions) => Promise<unknown>;
  open_ifc(bytes: Uint8Array): number;
  close_ifc(handle: number): void;
  mesh_manifest(handle: number): string;
  mesh_session_stats(handle: number): string;
  mesh_linear_memory_bytes(): number;
  mesh_chunk(handle: number, chunkId: number): EngineChunkResult;
  mesh_chunk_styles(handle: number, chunkId: number): string;
  element_info(handle: number, index: number): string;
  spatial_tree(handle: number): string;
  source_plan_projection_manifest(handle: number, options: string): string;
  source_plan_projection_chunk(handle: number, projectionId: bigint, chunkId: number): EngineChunkResult;
  close_source_plan_projection(handle: number, projectionId: bigint): void;
  mesh_chunk_lean(handle: number, chunkId: number): EngineChunkResult;
  mesh_guid_table(handle: number): string;
  set_progress_handler(fn: ((phase: string, done: number, total: number) => void) | null): void;
  open_ifc_blob(blob: Blob): Promise<number>;
}

/**
 * Every operation the page calls. The page always ships with its own engine build, so a
 * module without one of them is a broken package, refused when it loads.
 */
export const ENGINE_OPERATIONS = [
  'open_ifc',
  'close_ifc',
  'mesh_manifest',
  'mesh_session_stats',
  'mesh_linear_memory_bytes',
  'mesh_chunk',
  'mesh_chunk_styles',
  'element_info',
  'spatial_tree',
  'source_plan_projection_manifest',
  'source_plan_projection_chunk',
  'close_source_plan_projection',
  'mesh_chunk_lean',
  'mesh_guid_table',
  'set_progress_handler',
  'open_ifc_blob',
] as const;

/** The operations a glue module lacks, in the order above. */
export function missingOperations(glue: object): string[] {
  return ENGINE_OPERATIONS.filter((name) => typeof (glue as Record<string, unknown>)[name] !== 'function');
}

/** What `init` of the glue accepts as its second argument. */
export interface GlueInitOptions {
  /** Caps the module's linear memory; a test makes an open run out of memory with it. */
  maximumMemoryBytes?: number;
}

/** Imports the glue module; initialisation is done by the shared load. */
export type GlueImporter = () => Promise<EngineGlue>;

/** The packaged glue's URL, resolved against the page (a worker is handed it by the page). */
export function packagedGlueUrl(): string {
  const base = typeof document !== 'undefined' ? document.baseURI : import.meta.url;
  return new URL(ENGINE_GLUE_FILE, base).href;
}

/** File name of the engine glue, packaged beside the page. */
export const ENGINE_GLUE_FILE = 'ifc_mesh_wasm.js';

/** The packaged glue next to the page; one importer, so every default source shares one load. */
export const importPackagedGlue: GlueImporter = () => import(/* @vite-ignore */ packagedGlueUrl()) as Promise<EngineGlue>;

// One load per page and importer: concurrent callers share it, a finished one stays.
const engineLoads = new WeakMap<GlueImporter, Promise<EngineGlue>>();

/**
 * Loads the engine module once. A failed load is forgotten before it is reported, so
 * a later call retries without a page reload.
 */
export function loadWasm(importGlue: GlueImporter = importPackagedGlue, initOptions?: GlueInitOptions): Promise<EngineGlue> {
  const cached = engineLoads.get(importGlue);
  if (cached) return cached;
  const load = (async () => {
    const glue = await importGlue();
    const missing = missingOperations(glue);
    if (missing.length > 0) {
      throw new Error(`the engine module lacks ${missing.join(', ')}; it does not belong to this page`);
    }
    if (initOptions) await glue.default(undefined, initOptions);
    else await glue.default();
    return glue;
  })().catch((cause: unknown) => {
    engineLoads.delete(importGlue);
    throw toEngineError('wasm_init', cause);
  });
  engineLoads.set(importGlue, load);
  return load;
}

export interface WasmMeshSourceOptions {
  /** How the glue module is imported; defaults to the packaged glue beside the page. */
  importGlue?: GlueImporter;
  /** Handed to the glue's `init` (the first load of this importer only). */
  initOptions?: GlueInitOptions;
}

/** `MeshSource` over the engine's WebAssembly exports, running in this page. */
export class WasmMeshSource implements MeshSource {
  // The wide label type lets a shell's subclass replace it and change nothing else.
  readonly shell: MeshSourceShell = 'web-wasm';
  private readonly importGlue: GlueImporter;
  private readonly initOptions: GlueInitOptions | undefined;
  /** Identity tables already read, by session: the lean chunk path leaves them out of every header. */
  private readonly guidTables = new Map<number, string[]>();
  /** Sessions whose identity table has gone out in a chunk header. */
  private readonly tableSent = new Set<number>();

  constructor(options: WasmMeshSourceOptions = {}) {
    this.importGlue = options.importGlue ?? importPackagedGlue;
    this.initOptions = options.initOptions;
  }

  private load(): Promise<EngineGlue> {
    return loadWasm(this.importGlue, this.initOptions);
  }

  /** Starts (or joins) the module load, so the first open is not held up by it. */
  async preload(): Promise<void> {
    await this.load();
  }

  async open(bytes: Uint8Array, options: OpenOptions = {}): Promise<SessionHandle> {
    const glue = await this.load();
    return withProgress(glue, options, () => {
      try {
        return (glue.open_ifc(bytes) >>> 0) as SessionHandle;
      } catch (cause) {
        throw toEngineError('open_ifc', cause);
      }
    });
  }

  /** Opens a Blob through the glue's own slice-by-slice copy. */
  async openBlob(blob: Blob, options: OpenOptions = {}): Promise<SessionHandle> {
    const glue = await this.load();
    return withProgress(glue, options, async () => {
      try {
        return ((await glue.open_ifc_blob(blob)) >>> 0) as SessionHandle;
      } catch (cause) {
        throw toEngineError('open_ifc', cause);
      }
    });
  }

  async guidTable(handle: SessionHandle): Promise<string[]> {
    const glue = await this.load();
    const known = this.guidTables.get(handle);
    if (known) return known;
    const text = callText('mesh_guid_table', () => glue.mesh_guid_table(handle));
    const parsed = parseEngineJson('mesh_guid_table', text);
    if (!Array.isArray(parsed) || !parsed.every((g) => typeof g === 'string')) {
      throw new IfcEngineError('mesh_guid_table', 'expected a JSON array of strings', text.slice(0, 200));
    }
    this.guidTables.set(handle, parsed as string[]);
    return parsed as string[];
  }

  async manifest(handle: SessionHandle): Promise<MeshManifest> {
    const glue = await this.load();
    try {
      return decodeManifest(glue.mesh_manifest(handle));
    } catch (cause) {
      throw toEngineError('mesh_manifest', cause);
    }
  }

  async chunk(handle: SessionHandle, chunkId: number): Promise<RawChunk> {
    const glue = await this.load();
    // The lean header leaves out the identity table, which is read once per session and
    // put back into the session's first chunk only: the page takes the table from the
    // first header and strips it from every later one anyway.
    const table = await this.guidTable(handle);
    let result: EngineChunkResult;
    try {
      result = glue.mesh_chunk_lean(handle, chunkId);
    } catch (cause) {
      throw toEngineError('mesh_chunk', cause);
    }
    // Each accessor copies out of engine memory, so each is read once and the
    // engine's copy is dropped at once, also when a read fails.
    try {
      let header = result.header();
      if (!this.tableSent.has(handle)) {
        header = withGuidTable(header, table);
        this.tableSent.add(handle);
      }
      const blob = result.blob();
      return { header, blob };
    } catch (cause) {
      throw toEngineError('mesh_chunk', cause);
    } finally {
      result.free();
    }
  }

  async stats(handle: SessionHandle): Promise<SessionStats> {
    const glue = await this.load();
    try {
      return JSON.parse(glue.mesh_session_stats(handle)) as SessionStats;
    } catch (cause) {
      throw toEngineError('mesh_session_stats', cause);
    }
  }

  async linearMemoryBytes(): Promise<number> {
    const glue = await this.load();
    return glue.mesh_linear_memory_bytes() >>> 0;
  }

  async close(handle: SessionHandle): Promise<void> {
    const glue = await this.load();
    this.guidTables.delete(handle);
    this.tableSent.delete(handle);
    glue.close_ifc(handle);
  }

  async chunkStyles(handle: SessionHandle, chunkId: number): Promise<string> {
    const glue = await this.load();
    return callText('mesh_chunk_styles', () => glue.mesh_chunk_styles(handle, chunkId));
  }

  async elementInfo(handle: SessionHandle, instanceIndex: number): Promise<string> {
    const glue = await this.load();
    return callText('element_info', () => glue.element_info(handle, instanceIndex));
  }

  async spatialTree(handle: SessionHandle): Promise<string> {
    const glue = await this.load();
    return callText('spatial_tree', () => glue.spatial_tree(handle));
  }

  async projectionManifest(handle: SessionHandle, optionsJson: string): Promise<string> {
    const glue = await this.load();
    return callText('source_plan_projection_manifest', () => glue.source_plan_projection_manifest(handle, optionsJson));
  }

  async projectionChunk(handle: SessionHandle, projectionId: string, chunkId: number): Promise<RawChunk> {
    const glue = await this.load();
    let result: EngineChunkResult;
    try {
      result = glue.source_plan_projection_chunk(handle, BigInt(projectionId), chunkId);
    } catch (cause) {
      throw toEngineError('source_plan_projection_chunk', cause);
    }
    try {
      return { header: result.header(), blob: result.blob() };
    } catch (cause) {
      throw toEngineError('source_plan_projection_chunk', cause);
    } finally {
      result.free();
    }
  }

  async closeProjection(handle: SessionHandle, projectionId: string): Promise<void> {
    const glue = await this.load();
    glue.close_source_plan_projection(handle, BigInt(projectionId));
  }
}

/** The marker of a lean header's empty identity table, its last key. */
const LEAN_TABLE_TAIL = ',"guid_table":[]}';

/**
 * Puts a session's identity table back into a lean header (whose last key is an empty
 * table), so the header reads exactly as the full one. An error envelope passes as it is.
 */
export function withGuidTable(header: string, table: readonly string[]): string {
  if (!header.startsWith(V1_HEADER_PREFIX) || !header.endsWith(LEAN_TABLE_TAIL)) return header;
  return `${header.slice(0, header.length - LEAN_TABLE_TAIL.length)}${GUID_TABLE_MARKER}${JSON.stringify(table)}}`;
}

/** Runs an open with the glue's progress handler pointed at the caller, when it listens. */
async function withProgress<T>(glue: EngineGlue, options: OpenOptions, run: () => T | Promise<T>): Promise<T> {
  const report = options.onProgress;
  if (!report) return run();
  glue.set_progress_handler((phase, done, total) => {
    if (phase === 'reading' || phase === 'parsing' || phase === 'planning') report(phase, done, total);
  });
  try {
    return await run();
  } finally {
    glue.set_progress_handler(null);
  }
}

/**
 * Calls an export that answers with JSON text: its text, or an `IfcEngineError` naming
 * it when it throws or answers with something else.
 */
function callText(op: string, call: () => unknown): string {
  let result: unknown;
  try {
    result = call();
  } catch (cause) {
    throw toEngineError(op, cause);
  }
  if (typeof result !== 'string') throw new IfcEngineError(op, `expected JSON text, got ${describe(result)}`, describe(result));
  return result;
}

/**
 * Parses the text of one of the later operations, turning the engine's failure
 * envelope into an `IfcEngineError` for `op`. Malformed JSON fails with the parser's words.
 */
export function parseEngineJson(op: string, json: string): unknown {
  let parsed: unknown;
  try {
    parsed = JSON.parse(json);
  } catch (cause) {
    throw toEngineError(op, cause);
  }
  const engineMessage = envelopeMessage(parsed);
  if (engineMessage !== undefined) throw new IfcEngineError(op, engineMessage, json);
  return parsed;
}
