// Plain web entry: a file input, the 3D view and a status line, over the engine's
// WebAssembly build packaged next to the page. Nothing leaves the page's origin.

import { WasmMeshSource, toEngineError, type SessionHandle } from './mesh-source';
import { Viewer } from './renderer';
import { streamModel, type StreamResult } from './stream-loader';

function element<T extends HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`missing element #${id}`);
  return found as T;
}

/** What one load measured, read by the browser tests and shown in the status line. */
export interface LoadSummary {
  name: string;
  ok: boolean;
  error: string | null;
  result: StreamResult | null;
  /** Milliseconds from the bytes being handed over to the first chunk on screen. */
  firstChunkMs: number | null;
  /** Milliseconds from the bytes being handed over to the end of the stream. */
  totalMs: number | null;
}

const fileInput = element<HTMLInputElement>('file-input');
const status = element<HTMLElement>('status');
const host = element<HTMLElement>('canvas-host');

const source = new WasmMeshSource();
const viewer = new Viewer(host, { grid: true });
let current: SessionHandle | null = null;
let generation = 0;
let abort: AbortController | null = null;

async function openBytes(name: string, bytes: Uint8Array): Promise<LoadSummary> {
  const mine = ++generation;
  abort?.abort();
  const controller = new AbortController();
  abort = controller;
  viewer.clear();
  if (current !== null) {
    const previous = current;
    current = null;
    await source.close(previous);
  }
  const summary: LoadSummary = { name, ok: false, error: null, result: null, firstChunkMs: null, totalMs: null };
  const started = performance.now();
  let opened: SessionHandle | null = null;
  try {
    status.textContent = 'open_ifc…';
    opened = await source.open(bytes);
    if (mine !== generation) {
      await source.close(opened);
      return summary;
    }
    current = opened;
    const manifest = await source.manifest(opened);
    if (mine !== generation) return summary;
    if (manifest.chunks.length === 0) {
      status.textContent = 'このモデルには描画可能なジオメトリがありません。';
      summary.ok = true;
      return summary;
    }
    status.textContent = `${manifest.chunks.length} chunk を順に構築中…`;
    const result = await streamModel(source, opened, manifest, viewer, {
      signal: controller.signal,
      onChunkLoaded: () => {
        summary.firstChunkMs ??= performance.now() - started;
      },
      onProgress: (p) => {
        if (mine === generation) status.textContent = `${p.loadedChunks} / ${p.plannedChunks} chunk`;
      },
    });
    if (mine !== generation) return summary;
    summary.totalMs = performance.now() - started;
    summary.result = result;
    summary.ok = true;
    const failed = result.failedChunks > 0 ? `／${result.failedChunks} chunk が構築に失敗しました（${result.firstFailure ?? ''}）` : '';
    status.textContent = `読み込み完了: ${name} — ${result.loadedChunks} chunk, ${result.triangles} tri${failed}`;
  } catch (cause) {
    if (mine !== generation) return summary;
    const error = toEngineError('open', cause);
    summary.error = error.message;
    status.textContent = `失敗しました: ${error.message}`;
    if (opened !== null) {
      if (current === opened) current = null;
      await source.close(opened);
    }
  }
  return summary;
}

fileInput.addEventListener('change', () => {
  const file = fileInput.files?.[0];
  if (!file) return;
  status.textContent = `${file.name} を読み込み中…`;
  void file.arrayBuffer().then(
    (buffer) => openBytes(file.name, new Uint8Array(buffer)),
    (cause: unknown) => {
      status.textContent = `失敗しました: ${toEngineError('read_file', cause).message}`;
    },
  );
});

// A click selects the element under the pointer; a drag (orbit) does not.
let down: { x: number; y: number } | null = null;
host.addEventListener('pointerdown', (event) => {
  down = { x: event.clientX, y: event.clientY };
});
host.addEventListener('pointerup', (event) => {
  if (!down || Math.hypot(event.clientX - down.x, event.clientY - down.y) > 4) return;
  const hit = viewer.pick(event.clientX, event.clientY);
  if (!hit) {
    viewer.clearHighlight();
    return;
  }
  viewer.highlightInstance(hit.instanceIndex, [hit.chunkId]);
  status.textContent = `${hit.identity ?? `instance ${hit.instanceIndex}`} — level ${hit.storeyLevel}, chunk ${hit.chunkId}`;
});

source.preload().catch((cause: unknown) => {
  status.textContent = `失敗しました: ${toEngineError('wasm_init', cause).message}`;
});

// A handle for scripted checks of the page (the browser tests drive it).
Object.assign(window, { quarnix: { viewer, source, openBytes } });
