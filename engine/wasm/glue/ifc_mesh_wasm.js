// ES-module glue of the quarnix engine. Loads ifc_mesh_wasm_bg.wasm (next to
// this file unless told otherwise), copies byte arrays and strings across the
// module boundary, and throws the engine's error envelope string on failure.
//
//   import init, { open_ifc, mesh_manifest } from './ifc_mesh_wasm.js';
//   await init();                 // or init(bytes | url | Response)

let wasm = null;
let memory = null;
let loading = null;
// The failure that left the instance unusable (a trap inside the module), or
// null. Such an instance may hold half-made state, so no later call runs.
let broken = null;
let progressHandler = null;
let memoryCapPages = 0;
const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');

const PAGE = 65536;
const MODULE_MIN_PAGES = 256; // the module's own initial memory, 16 MiB
const MODULE_MAX_PAGES = 65536; // 4 GiB, the most a 32-bit module can address
const PHASES = ['reading', 'parsing', 'planning'];
// Slices of a Blob copied into the module at a time.
const BLOB_SLICE = 16 << 20;

// Opening a model holds the input and builds the reader's instance store and
// the plan beside it. Measured on the generated models, the module's memory
// after an open is 5.8 times the input at 100 MB and 6.3 times at 530 MB (the
// input, the store and the reader's and planner's working lists, whose
// growth by doubling makes the figure creep up with size).
const OPEN_BYTES_PER_INPUT_BYTE = 6.4;
const OUT_OF_MEMORY = '{"error": "mesh buffer parse error: out of memory while opening the model"}';
const UNUSABLE = 'engine instance is unusable after a failure; open the model again';

// The module imports a few system calls from its C library; none is ever
// needed for the engine's work, so each answers as a system with nothing to
// offer would. Pointers arrive as signed 32-bit numbers: every one is read
// unsigned, or memory past 2 GiB would look negative.
function systemImports() {
  const ENOSYS = 52;
  const fail = () => ENOSYS;
  const wasi = new Proxy(
    {
      proc_exit: (code) => {
        throw new Error(`quarnix engine exited (${code})`);
      },
      environ_sizes_get: (countPtr, sizePtr) => {
        const view = new DataView(memory.buffer);
        view.setUint32(countPtr >>> 0, 0, true);
        view.setUint32(sizePtr >>> 0, 0, true);
        return 0;
      },
      environ_get: () => 0,
      fd_close: () => 0,
      fd_write: (fd, iovs, iovsLen, writtenPtr) => {
        const view = new DataView(memory.buffer);
        let total = 0;
        for (let i = 0; i < iovsLen >>> 0; i++) total += view.getUint32((iovs >>> 0) + i * 8 + 4, true);
        view.setUint32(writtenPtr >>> 0, total >>> 0, true);
        return 0;
      },
    },
    { get: (target, name) => (name in target ? target[name] : fail) },
  );
  const env = new Proxy(
    {
      memory,
      emscripten_notify_memory_growth: () => {},
      // Called from inside an open; a failing handler must not unwind
      // through the engine, so its error goes no further.
      qx_progress: (phase, done, total) => {
        if (!progressHandler) return;
        try {
          progressHandler(PHASES[phase] ?? String(phase), done >>> 0, total >>> 0);
        } catch {
          // the handler's own fault; the open goes on
        }
      },
    },
    { get: (target, name) => (name in target ? target[name] : fail) },
  );
  return { wasi_snapshot_preview1: wasi, env };
}

async function instantiate(source) {
  if (source === undefined) source = new URL('./ifc_mesh_wasm_bg.wasm', import.meta.url);
  if (typeof source === 'string') source = new URL(source, import.meta.url);
  if (source instanceof URL) {
    if (source.protocol === 'file:') {
      const { readFile } = await import(/* @vite-ignore */ 'node:fs/promises');
      source = await readFile(source);
    } else {
      source = await fetch(source);
    }
  }
  if (typeof Response !== 'undefined' && source instanceof Response) {
    if (!source.ok) throw new Error(`failed to fetch the engine module (${source.status})`);
    source = await source.arrayBuffer();
  }
  if (source instanceof WebAssembly.Module) {
    return WebAssembly.instantiate(source, systemImports());
  }
  const { instance } = await WebAssembly.instantiate(source, systemImports());
  return instance;
}

function maximumPages(options) {
  const bytes = options?.maximumMemoryBytes;
  if (bytes === undefined || bytes === null) return MODULE_MAX_PAGES;
  if (typeof bytes !== 'number' || !(bytes > 0)) throw new TypeError('maximumMemoryBytes must be a positive number');
  return Math.min(MODULE_MAX_PAGES, Math.max(MODULE_MIN_PAGES, Math.floor(bytes / PAGE)));
}

// Loads the module once; later calls return the same promise. A failed load
// may be retried by calling init again. `options.maximumMemoryBytes` caps the
// module's linear memory (default and most: 4 GiB); the module imports its
// memory, so the cap is the caller's.
export default function init(source, options = {}) {
  if (wasm) return Promise.resolve(wasm);
  if (!loading) {
    let maximum;
    try {
      maximum = maximumPages(options);
    } catch (error) {
      return Promise.reject(error);
    }
    // An engine that cannot reserve the whole cap gets the largest it can.
    for (let pages = maximum; !memory; pages = Math.floor(pages / 2)) {
      try {
        memory = new WebAssembly.Memory({ initial: MODULE_MIN_PAGES, maximum: pages });
        memoryCapPages = pages;
      } catch (error) {
        if (pages / 2 < MODULE_MIN_PAGES) {
          loading = null;
          return Promise.reject(error);
        }
      }
    }
    loading = instantiate(source).then(
      (instance) => {
        wasm = instance.exports;
        if (wasm._initialize) wasm._initialize();
        if (progressHandler && wasm.qx_set_progress) wasm.qx_set_progress(1);
        return wasm;
      },
      (error) => {
        loading = null;
        memory = null;
        throw error;
      },
    );
  }
  return loading;
}

function engine() {
  if (!wasm) throw new Error('quarnix engine is not initialised: await init() first');
  if (broken) throw new Error(UNUSABLE);
  return wasm;
}

// Runs engine code. The engine fails by value (an envelope string); anything
// else thrown from inside the module (a trap such as running out of memory
// where nothing could catch it, a stack overflow, an exit) leaves it in an
// unknown state, so the instance is marked unusable and every later call
// throws.
function run(body) {
  const e = engine();
  try {
    return body(e);
  } catch (error) {
    if (typeof error === 'string' || error instanceof AllocationFailed) throw error;
    broken = error;
    throw new Error(`quarnix engine failed (${error?.message ?? error}); ${UNUSABLE}`, { cause: error });
  }
}

// `set_progress_handler(fn | null)`: fn(phase, done, total) is called from
// inside the long calls: "reading" (bytes copied in by open_ifc_blob),
// "parsing" (bytes of the input), "planning" (instances of the model walked).
// At most about 200 calls a phase; done === total ends one.
export function set_progress_handler(fn) {
  if (fn !== null && fn !== undefined && typeof fn !== 'function') throw new TypeError('expected a function or null');
  progressHandler = fn ?? null;
  if (wasm && !broken && wasm.qx_set_progress) wasm.qx_set_progress(progressHandler ? 1 : 0);
}

// Makes room for an open of `size` input bytes before anything is copied.
// The rule: an open needs OPEN_BYTES_PER_INPUT_BYTE times the input (the
// input and all that is built from it); it may use what is free inside the
// heap and the memory between the heap's end and the cap. When that is too
// little the input is refused at once with the engine's out-of-memory
// envelope and nothing is allocated; otherwise memory grows to what the
// open will need in one step, not page by page as the heap would.
function reserveForOpen(e, size) {
  const heapEnd = e.qx_heap_end() >>> 0;
  const free = e.qx_heap_free() >>> 0;
  const need = Math.ceil(size * OPEN_BYTES_PER_INPUT_BYTE) + PAGE;
  const cap = memoryCapPages * PAGE;
  if (free + (cap - heapEnd) < need) throw OUT_OF_MEMORY;
  const wanted = Math.min(cap, heapEnd + Math.max(0, need - free));
  const have = memory.buffer.byteLength;
  if (wanted > have) {
    try {
      memory.grow(Math.ceil((wanted - have) / PAGE));
    } catch {
      throw OUT_OF_MEMORY; // the host would not give the memory
    }
  }
}

// Allocates `size` bytes in the module; the envelope when it cannot.
function allocate(e, size) {
  const ptr = e.qx_alloc(size) >>> 0;
  if (!ptr) throw OUT_OF_MEMORY;
  return ptr;
}

// A refusal made by the glue itself: the instance is fine.
class AllocationFailed extends Error {}

function copyIn(e, bytes) {
  const ptr = e.qx_alloc(bytes.length) >>> 0;
  if (!ptr) throw new AllocationFailed('engine memory allocation failed');
  new Uint8Array(memory.buffer, ptr, bytes.length).set(bytes);
  return ptr;
}

function takeText(e) {
  const len = e.qx_text_len() >>> 0;
  const ptr = e.qx_text_ptr() >>> 0;
  return decoder.decode(new Uint8Array(memory.buffer, ptr, len));
}

function takeBlob(e) {
  const len = e.qx_blob_len() >>> 0;
  const ptr = e.qx_blob_ptr() >>> 0;
  return new Uint8Array(memory.buffer, ptr, len).slice();
}

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('expected a Uint8Array');
}

function u32(value, what) {
  const n = typeof value === 'bigint' ? Number(value) : value;
  if (!Number.isInteger(n) || n < 0 || n > 0xffffffff) throw new TypeError(`${what} must be an unsigned 32-bit integer`);
  return n >>> 0;
}

// What the engine returns for a chunk or a buffer: header text and blob
// bytes, each access a fresh copy; free() drops them.
class MeshBufferResult {
  #header;
  #blob;
  constructor(header, blob) {
    this.#header = header;
    this.#blob = blob;
  }
  header() {
    if (this.#header === null) throw new Error('result already freed');
    return this.#header;
  }
  blob() {
    if (this.#blob === null) throw new Error('result already freed');
    return this.#blob.slice();
  }
  free() {
    this.#header = null;
    this.#blob = null;
  }
}

export function open_ifc(bytes) {
  const data = asBytes(bytes);
  return run((e) => {
    reserveForOpen(e, data.length);
    const ptr = allocate(e, data.length);
    new Uint8Array(memory.buffer, ptr, data.length).set(data);
    return openAt(e, ptr, data.length);
  });
}

// Opens the input already copied to `ptr`, and frees it.
function openAt(e, ptr, size) {
  let ok;
  try {
    ok = e.qx_open_ifc(ptr, size);
  } finally {
    e.qx_free(ptr);
  }
  if (!ok) {
    const text = takeText(e);
    e.qx_release();
    throw text;
  }
  return e.qx_number() >>> 0;
}

// Opens a Blob (a File) without ever holding the whole file in JavaScript:
// its size is checked first (nothing is allocated for a file the module
// cannot take: the engine's out-of-memory envelope at once), then it is
// copied into the module once, slice by slice, with "reading" progress, and
// opened as open_ifc opens bytes.
export async function open_ifc_blob(blob) {
  if (typeof Blob === 'undefined' || !(blob instanceof Blob)) throw new TypeError('expected a Blob');
  const size = blob.size;
  const ptr = run((e) => {
    reserveForOpen(e, size);
    return allocate(e, size);
  });
  try {
    reportReading(0, size);
    for (let at = 0; at < size; at += BLOB_SLICE) {
      const end = Math.min(size, at + BLOB_SLICE);
      const slice = new Uint8Array(await blob.slice(at, end).arrayBuffer());
      if (slice.length !== end - at) throw new Error('the file changed while it was read');
      engine(); // the instance may have failed meanwhile
      new Uint8Array(memory.buffer, ptr + at, slice.length).set(slice);
      reportReading(end, size);
    }
  } catch (error) {
    if (!broken) wasm.qx_free(ptr);
    throw error;
  }
  return run((e) => openAt(e, ptr, size));
}

// "reading" steps of open_ifc_blob: one a slice, so at most about 200 when
// the file is large.
function reportReading(done, total) {
  if (!progressHandler) return;
  try {
    progressHandler('reading', done, total);
  } catch {
    // the handler's own fault
  }
}

export function close_ifc(handle) {
  const h = u32(handle, 'handle');
  run((e) => e.qx_close_ifc(h));
}

function textCall(call) {
  return run((e) => {
    const ok = call(e);
    const text = takeText(e);
    e.qx_release();
    if (!ok) throw text;
    return text;
  });
}

export function mesh_manifest(handle) {
  const h = u32(handle, 'handle');
  return textCall((e) => e.qx_mesh_manifest(h));
}

export function mesh_session_stats(handle) {
  const h = u32(handle, 'handle');
  return textCall((e) => e.qx_mesh_session_stats(h));
}

export function mesh_linear_memory_bytes() {
  return run((e) => e.qx_mesh_linear_memory_bytes() >>> 0);
}

// Element information and the spatial tree, as JSON text.
export function element_info(handle, index) {
  const h = u32(handle, 'handle');
  const i = u32(index, 'instance index');
  return textCall((e) => e.qx_element_info(h, i));
}

export function spatial_tree(handle) {
  const h = u32(handle, 'handle');
  return textCall((e) => e.qx_spatial_tree(h));
}

function bufferCall(call) {
  return run((e) => {
    const ok = call(e);
    const text = takeText(e);
    const blob = ok ? takeBlob(e) : null;
    e.qx_release();
    if (!ok) throw text;
    return new MeshBufferResult(text, blob);
  });
}

export function mesh_chunk(handle, chunkId) {
  const h = u32(handle, 'handle');
  const c = u32(chunkId, 'chunk id');
  return bufferCall((e) => e.qx_mesh_chunk(h, c));
}

// mesh_chunk's result with "guid_table":[] in the header (same blob): its
// cost does not grow with the model. Read the table once with
// mesh_guid_table.
export function mesh_chunk_lean(handle, chunkId) {
  const h = u32(handle, 'handle');
  const c = u32(chunkId, 'chunk id');
  return bufferCall((e) => e.qx_mesh_chunk_lean(h, c));
}

// The session's identity table: JSON text, byte for byte the value of
// "guid_table" in a full mesh_chunk header.
export function mesh_guid_table(handle) {
  const h = u32(handle, 'handle');
  return textCall((e) => e.qx_mesh_guid_table(h));
}

// The colours of a chunk's triangles: {"chunk_id", "palette", "runs"} JSON
// text, runs over the chunk's index buffer in mesh_chunk's order.
export function mesh_chunk_styles(handle, chunkId) {
  const h = u32(handle, 'handle');
  const c = u32(chunkId, 'chunk id');
  return textCall((e) => e.qx_mesh_chunk_styles(h, c));
}

export function mesh_buffer_from_ifc(bytes, options = '') {
  const data = asBytes(bytes);
  const opts = encoder.encode(String(options));
  return bufferCall((e) => {
    reserveForOpen(e, data.length);
    const ptr = copyIn(e, data);
    let optsPtr = 0;
    try {
      optsPtr = copyIn(e, opts);
      return e.qx_mesh_buffer_from_ifc(ptr, data.length, optsPtr, opts.length);
    } finally {
      e.qx_free(ptr);
      if (optsPtr) e.qx_free(optsPtr);
    }
  });
}

// A projection id is an unsigned 64-bit number: the engine takes it as two
// 32-bit halves. Numbers are accepted up to 2^53 (beyond that a number no
// longer names one integer), BigInts over the whole range.
function projectionIdHalves(value) {
  let id;
  if (typeof value === 'bigint') {
    id = value;
  } else if (Number.isSafeInteger(value)) {
    id = BigInt(value);
  } else {
    throw new TypeError('projection id must be a safe integer or a BigInt');
  }
  if (id < 0n || id > 0xffffffffffffffffn) throw new TypeError('projection id must be an unsigned 64-bit integer');
  return [Number(id & 0xffffffffn), Number(id >> 32n)];
}

export function source_plan_projection_manifest(handle, options) {
  const h = u32(handle, 'handle');
  const opts = encoder.encode(String(options));
  return textCall((e) => {
    const ptr = copyIn(e, opts);
    try {
      return e.qx_source_plan_projection_manifest(h, ptr, opts.length);
    } finally {
      e.qx_free(ptr);
    }
  });
}

export function source_plan_projection_chunk(handle, projectionId, chunkId) {
  const [low, high] = projectionIdHalves(projectionId);
  const h = u32(handle, 'handle');
  const c = u32(chunkId, 'chunk id');
  return bufferCall((e) => e.qx_source_plan_projection_chunk(h, low, high, c));
}

export function close_source_plan_projection(handle, projectionId) {
  const [low, high] = projectionIdHalves(projectionId);
  const h = u32(handle, 'handle');
  run((e) => e.qx_close_source_plan_projection(h, low, high));
}

// For tests of the boundary only: allocations through the module's own
// allocator (e.g. to push its heap past 2 GiB) and the heap's end.
export const _testing = {
  alloc: (size) => {
    const n = u32(size, 'size');
    return run((e) => e.qx_alloc(n) >>> 0);
  },
  free: (ptr) => {
    const p = u32(ptr, 'pointer');
    run((e) => e.qx_free(p));
  },
  heapEnd: () => run((e) => e.qx_heap_end() >>> 0),
  memoryBytes: () => memory.buffer.byteLength,
};
