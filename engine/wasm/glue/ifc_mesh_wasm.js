// ES-module glue of the quarnix engine. Loads ifc_mesh_wasm_bg.wasm (next to
// this file unless told otherwise), copies byte arrays and strings across the
// module boundary, and throws the engine's error envelope string on failure.
//
//   import init, { open_ifc, mesh_manifest } from './ifc_mesh_wasm.js';
//   await init();                 // or init(bytes | url | Response)

let wasm = null;
let loading = null;
const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');

// The module imports a few system calls from its C library; none is ever
// needed for the engine's work, so each answers as a system with nothing to
// offer would.
function systemImports() {
  const ENOSYS = 52;
  const fail = () => ENOSYS;
  const wasi = new Proxy(
    {
      proc_exit: (code) => {
        throw new Error(`quarnix engine exited (${code})`);
      },
      environ_sizes_get: (countPtr, sizePtr) => {
        const view = new DataView(wasm.memory.buffer);
        view.setUint32(countPtr, 0, true);
        view.setUint32(sizePtr, 0, true);
        return 0;
      },
      environ_get: () => 0,
      fd_close: () => 0,
      fd_write: (fd, iovs, iovsLen, writtenPtr) => {
        const view = new DataView(wasm.memory.buffer);
        let total = 0;
        for (let i = 0; i < iovsLen; i++) total += view.getUint32(iovs + i * 8 + 4, true);
        view.setUint32(writtenPtr, total, true);
        return 0;
      },
    },
    { get: (target, name) => (name in target ? target[name] : fail) },
  );
  const env = new Proxy(
    { emscripten_notify_memory_growth: () => {} },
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

// Loads the module once; later calls return the same promise. A failed load
// may be retried by calling init again.
export default function init(source) {
  if (wasm) return Promise.resolve(wasm);
  if (!loading) {
    loading = instantiate(source).then(
      (instance) => {
        wasm = instance.exports;
        if (wasm._initialize) wasm._initialize();
        return wasm;
      },
      (error) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}

function engine() {
  if (!wasm) throw new Error('quarnix engine is not initialised: await init() first');
  return wasm;
}

function copyIn(bytes) {
  const e = engine();
  const ptr = e.qx_alloc(bytes.length);
  if (!ptr) throw new Error('engine memory allocation failed');
  new Uint8Array(e.memory.buffer, ptr, bytes.length).set(bytes);
  return ptr;
}

function takeText() {
  const e = engine();
  const len = e.qx_text_len();
  const ptr = e.qx_text_ptr();
  return decoder.decode(new Uint8Array(e.memory.buffer, ptr, len));
}

function takeBlob() {
  const e = engine();
  const len = e.qx_blob_len();
  return new Uint8Array(e.memory.buffer, e.qx_blob_ptr(), len).slice();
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

function finish(ok) {
  const e = engine();
  try {
    if (!ok) throw takeText();
  } finally {
    if (!ok) e.qx_release();
  }
}

export function open_ifc(bytes) {
  const e = engine();
  const data = asBytes(bytes);
  const ptr = copyIn(data);
  let ok;
  try {
    ok = e.qx_open_ifc(ptr, data.length);
  } finally {
    e.qx_free(ptr);
  }
  finish(ok);
  return e.qx_number();
}

export function close_ifc(handle) {
  engine().qx_close_ifc(u32(handle, 'handle'));
}

function textCall(ok) {
  const e = engine();
  const text = takeText();
  e.qx_release();
  if (!ok) throw text;
  return text;
}

export function mesh_manifest(handle) {
  return textCall(engine().qx_mesh_manifest(u32(handle, 'handle')));
}

export function mesh_session_stats(handle) {
  return textCall(engine().qx_mesh_session_stats(u32(handle, 'handle')));
}

export function mesh_linear_memory_bytes() {
  return engine().qx_mesh_linear_memory_bytes() >>> 0;
}

// Element information and the spatial tree, as JSON text.
export function element_info(handle, index) {
  return textCall(engine().qx_element_info(u32(handle, 'handle'), u32(index, 'instance index')));
}

export function spatial_tree(handle) {
  return textCall(engine().qx_spatial_tree(u32(handle, 'handle')));
}

function bufferCall(ok) {
  const e = engine();
  const text = takeText();
  const blob = ok ? takeBlob() : null;
  e.qx_release();
  if (!ok) throw text;
  return new MeshBufferResult(text, blob);
}

export function mesh_chunk(handle, chunkId) {
  return bufferCall(engine().qx_mesh_chunk(u32(handle, 'handle'), u32(chunkId, 'chunk id')));
}

// The colours of a chunk's triangles: {"chunk_id", "palette", "runs"} JSON
// text, runs over the chunk's index buffer in mesh_chunk's order.
export function mesh_chunk_styles(handle, chunkId) {
  return textCall(engine().qx_mesh_chunk_styles(u32(handle, 'handle'), u32(chunkId, 'chunk id')));
}

export function mesh_buffer_from_ifc(bytes, options = '') {
  const e = engine();
  const data = asBytes(bytes);
  const opts = encoder.encode(String(options));
  const ptr = copyIn(data);
  const optsPtr = copyIn(opts);
  let ok;
  try {
    ok = e.qx_mesh_buffer_from_ifc(ptr, data.length, optsPtr, opts.length);
  } finally {
    e.qx_free(ptr);
    e.qx_free(optsPtr);
  }
  return bufferCall(ok);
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
  const e = engine();
  const opts = encoder.encode(String(options));
  const ptr = copyIn(opts);
  let ok;
  try {
    ok = e.qx_source_plan_projection_manifest(u32(handle, 'handle'), ptr, opts.length);
  } finally {
    e.qx_free(ptr);
  }
  return textCall(ok);
}

export function source_plan_projection_chunk(handle, projectionId, chunkId) {
  const [low, high] = projectionIdHalves(projectionId);
  return bufferCall(
    engine().qx_source_plan_projection_chunk(u32(handle, 'handle'), low, high, u32(chunkId, 'chunk id')),
  );
}

export function close_source_plan_projection(handle, projectionId) {
  const [low, high] = projectionIdHalves(projectionId);
  engine().qx_close_source_plan_projection(u32(handle, 'handle'), low, high);
}
