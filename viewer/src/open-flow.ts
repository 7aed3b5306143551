// The open/load flow: one open from the first check of the bytes to the last chunk,
// with its progress and Cancel. The model on screen stays until the new one has a chunk
// to show; a failed or cancelled open leaves it as it was. What the flow finds out it
// hands to the page's controller (`OpenTarget`), which owns the page's panels.

import { formatCount } from './hierarchy';
import { plainWords, refusalWords, tailEndsEarly, TAIL_SCAN_BYTES } from './error-text';
import {
  HEADER_SCAN_BYTES,
  MAX_INPUT_BYTES,
  inspectInputBytes,
  inspectInputSize,
  looksLikeIfcSpf,
  type InputGuardResult,
  type InputRejected,
} from './input-guard';
import { IfcEngineError, toEngineError, type MeshSource, type OpenPhase, type SessionHandle } from './mesh-source';
import type { ModelAttribution } from './attribution';
import type { LoadedChunk, Viewer } from './renderer';
import { buildSpatialTree, type SpatialTree } from './spatial-tree';
import { streamModel, type StreamBudget, type StreamProgress, type StreamResult } from './stream-loader';
import type { MeshManifest } from './types';
import { isCancelled } from './worker-mesh-source';

/** Where the advisory input limit was measured: the command-line runtime, outside any web view. */
const LIMIT_MEASURED_IN = 'Node';

/**
 * How far past the display budget the user may load storeys on request: the budget is
 * the page's comfortable size, this the most it offers to hold at all.
 */
export const ON_DEMAND_BUDGET_FACTOR = 2;

/** Phase names, Japanese first as everywhere on the page. */
const PHASE_TEXT = {
  reading: '読み込み / reading',
  parsing: '解析 / parsing',
  planning: '計画 / planning',
  chunks: 'メッシュ / chunks',
} as const;

/** What an open hands its engine: the bytes, or the file itself. */
type OpenInput = { bytes: Uint8Array } | { blob: Blob };

/** Byte sizes in B, KiB, MiB or GiB. */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ['KiB', 'MiB', 'GiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(value < 10 ? 2 : 1)} ${units[unit]}`;
}

/** Whether the file of a failed open stops before its closing keyword; null when it cannot be told. */
async function endsEarlyOf(blob: Blob): Promise<boolean | null> {
  try {
    const tail = blob.slice(Math.max(0, blob.size - TAIL_SCAN_BYTES));
    return tailEndsEarly(new Uint8Array(await tail.arrayBuffer()));
  } catch {
    return null;
  }
}

/** The refusal of a file over the page's ceiling, with the ceiling in the words. */
function tooLarge(size: number, limit: number): InputRejected {
  if (limit === MAX_INPUT_BYTES) return inspectInputSize(size)!;
  const limitText = formatBytes(limit);
  return {
    ok: false,
    reason: 'too_large',
    note: `rejected — larger than ${limitText} (${size} B)`,
    message:
      `ファイルが大きすぎます（${size} バイト）。このビューアで開けるのは ${limitText}（${limit} バイト）までです。\n` +
      `The file is too large (${size} bytes). This viewer opens files of up to ${limitText} (${limit} bytes).`,
    detail: `viewer-side pre-check: the file is ${size} bytes, over the ${limit}-byte ceiling, so it was not read. The engine was not called.`,
  };
}

/** A model an open put on screen, and what its stream left out. */
export interface LoadedModel {
  handle: SessionHandle;
  manifest: MeshManifest;
  guidTable: string[];
  treeFailure: string | null;
  /** Chunks not loaded because of the display budget; emptied as the user loads them. */
  skipped: Set<number>;
  /** The file ended early: the model is what it held before the cut. */
  cutShort: boolean;
}

/** The diagnostics rows an open writes. */
export type OpenDiagnostic = 'diag-input' | 'diag-input-check' | 'diag-open' | 'diag-chunks' | 'diag-stream';

/** What the flow needs from the page's controller. */
export interface OpenTarget {
  readonly viewer: Viewer;
  setStatus(text: string): void;
  fail(error: IfcEngineError, words?: ReturnType<typeof plainWords>): void;
  clearError(): void;
  diagText(id: OpenDiagnostic): string;
  setDiag(id: OpenDiagnostic, text: string): void;
  resetSessionDiagnostics(): void;
  renderProgress(progress: StreamProgress): void;
  refreshSessionDiagnostics(handle: SessionHandle, isCurrent: () => boolean): Promise<void>;
  /** The session on screen, or null. */
  readonly session: SessionHandle | null;
  /** The new model takes the page: the previous one (and its session) goes. */
  replaceModel(handle: SessionHandle, name: string, tree: SpatialTree | null, attribution: ModelAttribution | null): void;
  /** The new model is known to have nothing to draw (`cutShort`: its file ended early). */
  showNoGeometry(cutShort: boolean): void;
  /** Every chunk the stream could load is in. */
  modelLoaded(model: LoadedModel, result: StreamResult): void;
  /** The on-demand chunks are in. */
  chunksLoaded(model: LoadedModel, result: StreamResult): void;
  /** Adds a streamed chunk to the element index. */
  chunkAdded(chunk: LoadedChunk): void;
  /** A failed session is no longer the page's. */
  forgetSession(handle: SessionHandle): void;
  /** Puts back the status that describes the model on screen (after a Cancel). */
  restoreModelStatus(): void;
  /**
   * A Cancel after the new model took the page: the model before it comes back (its
   * session was kept open for this until the new one was whole).
   */
  restorePrevious(): Promise<void>;
}

export interface OpenFlowOptions {
  source: MeshSource;
  budget: StreamBudget;
  /** Advisory input size: above it an open warns and continues. */
  inputLimitBytes: number | null;
  /** Called once per open attempt, before any engine work. */
  onOpenStarted?: (() => void) | undefined;
  /** The largest file the page hands to its engine. */
  maxInputBytes: number;
}

/** What a cancelled open puts back. */
interface PageBefore {
  input: string;
  inputCheck: string;
}

export class OpenFlow {
  private readonly progressEl: HTMLElement;
  private readonly progressBar: HTMLProgressElement;
  private readonly progressText: HTMLElement;
  private readonly cancelButton: HTMLButtonElement;
  /** The open in progress, from its first check until its last chunk; `swapped` once its model took the page. */
  private pendingOpen: { generation: number; abort: AbortController; before: PageBefore; swapped: boolean } | null = null;
  private streamAbort: AbortController | null = null;
  /** Bumped by every open and every cancel: a late answer of an older one is dropped. */
  generation = 0;

  constructor(
    private readonly page: OpenTarget,
    private readonly options: OpenFlowOptions,
    find: <T extends HTMLElement>(id: string) => T,
  ) {
    this.progressEl = find('progress');
    this.progressBar = find<HTMLProgressElement>('progress-bar');
    this.progressText = find('progress-text');
    this.cancelButton = find<HTMLButtonElement>('cancel-open');
    this.cancelButton.addEventListener('click', () => this.cancel());
  }

  /** True while an open has not yet put its model on screen. */
  get opening(): boolean {
    return this.pendingOpen !== null && !this.pendingOpen.swapped;
  }

  /** True while an open is in progress, streaming included (it can still be cancelled). */
  get loading(): boolean {
    return this.pendingOpen !== null;
  }

  /**
   * Opens a file the page obtained (a drop, a picker, the desktop host's read). The
   * source gets the file itself, so the page never holds it whole; only its head is
   * read here for the input check.
   */
  async openBlob(name: string, file: Blob): Promise<void> {
    // Refused on its size alone, before a byte is read.
    if (file.size > this.options.maxInputBytes) {
      const oversize = tooLarge(file.size, this.options.maxInputBytes);
      this.page.setDiag('diag-input', `${name} — ${formatBytes(file.size)}`);
      this.page.setDiag('diag-input-check', oversize.note);
      this.page.fail(new IfcEngineError('input_check', oversize.message, oversize.detail));
      return;
    }
    await this.openInput(name, file.size, null, async () => {
      const head = new Uint8Array(await file.slice(0, HEADER_SCAN_BYTES).arrayBuffer());
      const guard = inspectInputBytes(head);
      if (!guard.ok) return { guard, input: null };
      // The check looked at the head only: what it strips (a byte order mark) is cut off
      // the file itself, without a copy.
      const stripped = head.length - guard.bytes.length;
      return { guard, input: { blob: stripped > 0 ? file.slice(stripped) : file } };
    });
  }

  /** Opens a model from bytes; `attribution` is a sample's record, or null for a user's file. */
  async openBytes(name: string, bytes: Uint8Array, attribution: ModelAttribution | null = null): Promise<void> {
    await this.openInput(name, bytes.length, attribution, () => {
      const guard = inspectInputBytes(bytes);
      return guard.ok ? { guard, input: { bytes: guard.bytes } } : { guard, input: null };
    });
  }

  /** Fetches a packaged sample from the page's own origin and opens it. */
  async openFixture(attribution: ModelAttribution): Promise<void> {
    const path = attribution.fixturePath;
    if (!path) return;
    this.page.setStatus(`${attribution.label} を取得中…`);
    let bytes: Uint8Array;
    try {
      const response = await fetch(new URL(path, document.baseURI));
      if (!response.ok) throw new Error(`fixture fetch failed: ${response.status} ${response.statusText}`);
      bytes = new Uint8Array(await response.arrayBuffer());
      // A missing packaged file can come back as the shell's own page with a success status.
      if (!looksLikeIfcSpf(bytes)) {
        throw new Error(`fixture ${path} is not an IFC-SPF file (no ISO-10303-21 header); the bundled fixture is probably missing`);
      }
    } catch (cause) {
      this.page.fail(toEngineError('fixture_fetch', cause));
      return;
    }
    await this.openBytes(attribution.title, bytes, attribution);
  }

  /**
   * One open, from the first check to the last chunk. The model on screen (with its tree
   * and selection) stays until the new one has a chunk to show; a failed or cancelled
   * open leaves it as it was.
   */
  private async openInput(
    name: string,
    size: number,
    attribution: ModelAttribution | null,
    check: () => { guard: InputGuardResult; input: OpenInput | null } | Promise<{ guard: InputGuardResult; input: OpenInput | null }>,
  ): Promise<void> {
    const settle = { done: () => undefined as void };
    try {
      await this.runOpen(name, size, attribution, check, settle);
    } finally {
      settle.done();
    }
  }

  private async runOpen(
    name: string,
    size: number,
    attribution: ModelAttribution | null,
    check: () => { guard: InputGuardResult; input: OpenInput | null } | Promise<{ guard: InputGuardResult; input: OpenInput | null }>,
    settle: { done: () => void },
  ): Promise<void> {
    const page = this.page;
    this.options.onOpenStarted?.();
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    // A newer request always wins over an open still working; one already streaming its
    // model in keeps the page until this one has a chunk to show.
    if (this.pendingOpen && !this.pendingOpen.swapped) this.pendingOpen.abort.abort();
    const abort = new AbortController();
    const before: PageBefore = {
      input: page.diagText('diag-input'),
      inputCheck: page.diagText('diag-input-check'),
    };
    const pending = { generation, abort, before, swapped: false };
    this.pendingOpen = pending;
    // Done with this open, whatever the outcome: nothing is left to cancel.
    settle.done = () => {
      if (this.pendingOpen === pending) this.pendingOpen = null;
    };
    page.setStatus(`${name} を読み込み中…`);

    page.clearError();
    page.setDiag('diag-input', `${name} — ${formatBytes(size)}`);
    this.showProgress(PHASE_TEXT.reading, null, true);

    let checked: { guard: InputGuardResult; input: OpenInput | null };
    try {
      // A check that needs no reading runs at once, so the engine is asked in this same turn.
      const result = check();
      checked = result instanceof Promise ? await result : result;
    } catch (cause) {
      if (!current()) return;
      this.endOpen();
      page.fail(toEngineError('read_file', cause));
      return;
    }
    if (!current()) return;
    const { guard, input } = checked;
    page.setDiag('diag-input-check', guard.note);
    if (!guard.ok || !input) {
      this.endOpen();
      if (!guard.ok) {
        page.resetSessionDiagnostics();
        page.fail(new IfcEngineError('input_check', guard.message, guard.detail), refusalWords(guard));
      }
      return;
    }
    const limit = this.options.inputLimitBytes;
    if (limit !== null && size > limit) {
      const warning =
        `注意: ${formatBytes(size)} は実測済みの安全域（暫定 ${formatBytes(limit)}・${LIMIT_MEASURED_IN} 実測）を超えています。続行します… / ` +
        `Warning: ${formatBytes(size)} exceeds the measured envelope; continuing.`;
      // Also in the diagnostics: the status line is overwritten at once by the next step.
      page.setDiag('diag-input-check', `${guard.note} — ${warning}`);
      page.setStatus(warning);
    }

    const source = this.options.source;
    let opened: SessionHandle | null = null;
    let swapped = false;
    // The previous model goes, and this one takes the page: called once the new model
    // has something to show (or is known to have nothing).
    const swapIn = (tree: SpatialTree | null) => {
      if (swapped || !current() || opened === null) return;
      swapped = true;
      pending.swapped = true;
      this.streamAbort?.abort();
      this.streamAbort = abort;
      page.replaceModel(opened, name, tree, attribution);
    };

    // Whether the file stops before its closing keyword is looked at now: a source may
    // hand the bytes over to its worker (the desktop's does), after which the page can
    // no longer read them to explain a failure.
    let endsEarly: boolean | null;
    if ('bytes' in input) {
      // At once: bytes in hand are asked of the engine in this same turn.
      endsEarly = tailEndsEarly(input.bytes.subarray(Math.max(0, input.bytes.length - TAIL_SCAN_BYTES)));
    } else {
      endsEarly = await endsEarlyOf(input.blob);
      if (!current()) return;
    }
    try {
      page.setStatus('open_ifc…');
      const started = performance.now();
      const onProgress = (phase: OpenPhase, done: number, total: number) => {
        if (current() && !swapped)
          this.showProgress(PHASE_TEXT[phase], total > 0 ? done / total : null, true, phase === 'planning' ? `${formatCount(done)} / ${formatCount(total)} products` : null);
      };
      const openOptions = { onProgress, signal: abort.signal };
      opened = 'blob' in input ? await source.openBlob(input.blob, openOptions) : await source.open(input.bytes, openOptions);
      const elapsed = performance.now() - started;
      if (!current()) {
        await source.close(opened);
        return;
      }
      const openText = `${elapsed.toFixed(1)} ms`;

      const cutShort = (await source.stats(opened)).input_cut_short === true;
      const manifest = await source.manifest(opened);
      // A newer load has closed this session already.
      if (!current()) return;
      if (manifest.chunks.length === 0) {
        swapIn(null);
        this.endOpen();
        page.setDiag('diag-open', openText);
        page.setDiag('diag-chunks', `${formatCount(manifest.chunks.length)} planned`);
        page.showNoGeometry(cutShort);
        await page.refreshSessionDiagnostics(opened, current);
        return;
      }
      page.setStatus(`${manifest.chunks.length} chunk を順に構築中…`);

      // The tree comes first so that the classes hidden from the start never flash up.
      let treeFailure: string | null = null;
      let tree: SpatialTree | null = null;
      try {
        tree = buildSpatialTree(await source.spatialTree(opened), []);
      } catch (cause) {
        treeFailure = toEngineError('spatial_tree', cause).message;
      }
      if (!current()) return;

      this.showProgress(PHASE_TEXT.chunks, 0, true, `0 / ${formatCount(manifest.chunks.length)}`);
      const result = await streamModel(source, opened, manifest, page.viewer, {
        budget: this.options.budget,
        signal: abort.signal,
        beforeFirstChunk: () => {
          swapIn(tree);
          if (current()) {
            page.setDiag('diag-open', openText);
            page.setDiag('diag-chunks', `${formatCount(manifest.chunks.length)} planned`);
          }
        },
        onChunkLoaded: (chunk) => {
          if (current()) page.chunkAdded(chunk);
        },
        onProgress: (progress) => {
          if (!current()) return;
          page.renderProgress(progress);
          const planned = progress.plannedChunks - progress.skippedChunks;
          this.showProgress(
            PHASE_TEXT.chunks,
            planned > 0 ? progress.loadedChunks / planned : null,
            true,
            `${formatCount(progress.loadedChunks)} / ${formatCount(planned)}`,
          );
        },
      });
      if (!current()) return;
      this.endOpen();
      page.modelLoaded(
        { handle: opened, manifest, guidTable: result.guidTable, treeFailure, skipped: new Set(result.skippedChunkIds), cutShort },
        result,
      );
      await page.refreshSessionDiagnostics(opened, current);
    } catch (cause) {
      // A superseded load's failure belongs to nobody: the newer load owns the page.
      if (!current()) return;
      this.endOpen();
      const error = toEngineError('open', cause);
      if (isCancelled(error)) return;
      if (!swapped) page.resetSessionDiagnostics();
      page.fail(error, plainWords(error, { endsEarly: error.op === 'open_ifc' ? endsEarly : null }));
      if (opened !== null) {
        page.forgetSession(opened);
        await source.close(opened);
      }
    }
  }

  /**
   * Cancels the open in progress, at any point of it; the page goes back to how it was
   * before it. Once the new model has taken the page, the one before it is brought back.
   */
  cancel(): void {
    const pending = this.pendingOpen;
    if (!pending || pending.generation !== this.generation) return;
    this.generation += 1;
    this.pendingOpen = null;
    pending.abort.abort();
    this.endOpen();
    this.page.restoreModelStatus();
    this.page.setDiag('diag-input', pending.before.input);
    this.page.setDiag('diag-input-check', pending.before.inputCheck);
    if (pending.swapped) void this.page.restorePrevious();
  }

  private showProgress(phase: string, fraction: number | null, cancellable: boolean, detail: string | null = null): void {
    this.progressEl.hidden = false;
    if (fraction === null) this.progressBar.removeAttribute('value');
    else this.progressBar.value = Math.max(0, Math.min(1, fraction));
    this.progressText.textContent =
      detail !== null ? `${phase} ${detail}` : fraction !== null ? `${phase} ${Math.floor(fraction * 100)}%` : phase;
    this.cancelButton.hidden = !cancellable;
  }

  private endOpen(): void {
    this.progressEl.hidden = true;
    this.cancelButton.hidden = true;
  }

  /** Loads chunks the budget left out, at the user's request, into the model on screen. */
  async loadChunks(model: LoadedModel, chunkIds: readonly number[], onStart: () => void): Promise<void> {
    if (this.page.session !== model.handle) return;
    const wanted = chunkIds.filter((id) => model.skipped.has(id));
    if (wanted.length === 0) return;
    const generation = this.generation;
    const signal = this.streamAbort?.signal;
    onStart();
    this.page.setStatus(`${wanted.length} chunk を読み込み中… / loading ${wanted.length} chunks…`);
    const result = await streamModel(this.options.source, model.handle, model.manifest, this.page.viewer, {
      budget: { maxChunks: Number.MAX_SAFE_INTEGER, maxEstimatedVertices: this.options.budget.maxEstimatedVertices * ON_DEMAND_BUDGET_FACTOR },
      chunkIds: wanted,
      bounds: null,
      guidTableKnown: true,
      ...(signal ? { signal } : {}),
      onChunkLoaded: (chunk) => {
        if (generation === this.generation) {
          this.page.chunkAdded(chunk);
          model.skipped.delete(chunk.chunkId);
        }
      },
    });
    if (generation !== this.generation || this.page.session !== model.handle) return;
    this.page.chunksLoaded(model, result);
  }

  /** Stops any stream in progress (the page is going away). */
  dispose(): void {
    this.pendingOpen?.abort.abort();
    this.streamAbort?.abort();
  }
}
