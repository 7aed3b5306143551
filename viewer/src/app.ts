// The application controller: everything a shell does once it has bytes. It checks
// them, opens an engine session, streams the model into the renderer, fills the
// diagnostics, keeps one selection and reports every failure in the page's own words.
// It finds the page's elements by id and writes text into them; it never builds the
// page, so each shell keeps its own copy and layout.

import {
  MODEL_ATTRIBUTIONS,
  findAttribution,
  renderAttributionPanel,
  type ModelAttribution,
} from './attribution';
import {
  HierarchyIndex,
  formatCount,
  renderHierarchyPanel,
  type ModelHierarchy,
} from './hierarchy';
import { ClassFilter, renderClassList } from './class-filter';
import { plainWords, tailEndsEarly, TAIL_SCAN_BYTES, type PlainWords } from './error-text';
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
import { Viewer } from './renderer';
import { decodeElementInfo, renderProperties, renderPropertiesHint } from './properties-panel';
import {
  attachIdentities,
  buildSpatialTree,
  renderSpatialTreePanel,
  type SpatialTree,
  type TreeNode,
} from './spatial-tree';
import { DEFAULT_STREAM_BUDGET, streamModel, type StreamBudget, type StreamProgress } from './stream-loader';
import { attachTools, type ViewerTools } from './toolbar';
import type { MeshManifest } from './types';
import { isCancelled } from './worker-mesh-source';

/** The engine's own input ceiling: a parse guard, not a memory limit. */
export const ENGINE_MAX_IFC_BYTES = 536_870_912;
/** A pointer that moves further than this between down and up was an orbit drag. */
export const PICK_MAX_DRAG_PX = 4;
/** Where the advisory input limit was measured: the command-line runtime, outside any web view. */
const LIMIT_MEASURED_IN = 'Node';

export interface DemoAppOptions {
  source: MeshSource;
  budget?: StreamBudget;
  /** Advisory input size: above it an open warns and continues. */
  inputLimitBytes?: number | null;
  /** Called once per open attempt, before any engine work. */
  onOpenStarted?: () => void;
  /** The largest file the page hands to its engine (the browser's engine takes 512 MiB). */
  maxInputBytes?: number;
}

/** What an open hands its engine: the bytes, or the file itself. */
type OpenInput = { bytes: Uint8Array } | { blob: Blob };

/** What a cancelled open puts back. */
interface PageBefore {
  status: string;
  input: string;
  inputCheck: string;
}

/** The model on screen and what its stream left out. */
interface LoadedModel {
  handle: SessionHandle;
  manifest: MeshManifest;
  index: HierarchyIndex;
  guidTable: string[];
  treeFailure: string | null;
  /** Chunks not loaded because of the display budget; emptied as the user loads them. */
  skipped: Set<number>;
  /** The file ended early: the model is what it held before the cut. */
  cutShort: boolean;
}

/** Phase names, Japanese first as everywhere on the page. */
const PHASE_TEXT = {
  reading: '読み込み / reading',
  parsing: '解析 / parsing',
  planning: '計画 / planning',
  chunks: 'メッシュ / chunks',
} as const;

/**
 * How far past the display budget the user may load storeys on request: the budget is
 * the page's comfortable size, this the most it offers to hold at all.
 */
export const ON_DEMAND_BUDGET_FACTOR = 2;

/** The storeys of a manifest (by level), and how many have any chunk on screen. */
export function storeyCounts(manifest: MeshManifest, skipped: ReadonlySet<number>): { shown: number; total: number } {
  const levels = new Map<number, boolean>();
  for (const chunk of manifest.chunks) {
    const shown = !skipped.has(chunk.chunk_id);
    levels.set(chunk.storey_level, (levels.get(chunk.storey_level) ?? false) || shown);
  }
  let shown = 0;
  for (const any of levels.values()) if (any) shown += 1;
  return { shown, total: levels.size };
}

/** The storeys with chunks the budget left out, by level, with those chunks. */
export function skippedStoreys(
  manifest: MeshManifest,
  skipped: ReadonlySet<number>,
): { level: number; name: string | null; chunkIds: number[] }[] {
  const byLevel = new Map<number, { level: number; name: string | null; chunkIds: number[] }>();
  for (const chunk of manifest.chunks) {
    if (!skipped.has(chunk.chunk_id)) continue;
    let storey = byLevel.get(chunk.storey_level);
    if (!storey) {
      storey = { level: chunk.storey_level, name: chunk.storey_name, chunkIds: [] };
      byLevel.set(chunk.storey_level, storey);
    }
    storey.chunkIds.push(chunk.chunk_id);
  }
  return [...byLevel.values()].sort((a, b) => a.level - b.level);
}

/** Whether the file of a failed open stops before its closing keyword; null when it cannot be told. */
async function endsEarlyOf(input: OpenInput): Promise<boolean | null> {
  try {
    if ('bytes' in input) return tailEndsEarly(input.bytes.subarray(Math.max(0, input.bytes.length - TAIL_SCAN_BYTES)));
    const tail = input.blob.slice(Math.max(0, input.blob.size - TAIL_SCAN_BYTES));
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

export interface Selection {
  instanceIndex: number;
  identity: string | null;
  storeyLevel: number;
  storeyName: string | null;
  /** Every loaded chunk that carries a triangle of the element. */
  chunkIds: number[];
}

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

/** Up to four chunk ids, then the count of the rest. */
export function formatChunkIds(ids: readonly number[]): string {
  if (ids.length === 0) return '—';
  const shown = ids.slice(0, 4).join(', ');
  return ids.length > 4 ? `${shown}, +${formatCount(ids.length - 4)}` : shown;
}

const DIAGNOSTIC_IDS = [
  'diag-shell',
  'diag-input',
  'diag-input-check',
  'diag-open',
  'diag-chunks',
  'diag-vertices',
  'diag-triangles',
  'diag-failed',
  'diag-guid-parse',
  'diag-stream',
  'diag-model-bytes',
  'diag-plan-bytes',
  'diag-peak-bytes',
  'diag-linear-bytes',
] as const;
type DiagnosticId = (typeof DIAGNOSTIC_IDS)[number];
/** The rows that describe one open model; they go back to "—" when an open fails before replacing it. */
const SESSION_DIAGNOSTICS: readonly DiagnosticId[] = DIAGNOSTIC_IDS.filter(
  (id) => id !== 'diag-shell' && id !== 'diag-input' && id !== 'diag-input-check',
);

function required<T extends HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`missing element #${id}`);
  return found as T;
}

const PROPERTIES_PLACEHOLDER = '要素を選択するとプロパティが表示されます。/ Select an element to see its properties.';
const PROPERTIES_UNSUPPORTED =
  'このエンジンは要素のプロパティを返しません。/ This engine build does not report element properties.';
const CLASSES_PLACEHOLDER = 'モデルを開くとクラスが表示されます。/ Open a model to see its classes.';
const CLASSES_UNSUPPORTED =
  'このエンジンは空間ツリーを返さないため、クラス一覧はありません（分離は使えます）。/ This engine build reports no spatial tree, so there is no class list (isolation still works).';

/** What both tree panels offer the controller. */
interface TreePanel {
  highlight(instanceIndex: number | null): void;
  showAllStoreys(): void;
}

const EMPTY_TREE: SpatialTree = { roots: [], byInstance: new Map(), nodeCount: 0 };

const NO_GEOMETRY_VIEW = 'このモデルには表示できる形状がありません。/ This model has no geometry to show.';
/** Said of a file that ends before its closing keywords and opened with what it held. */
export const CUT_SHORT_STATUS = 'ファイルが途中で切れています。読めた部分だけを表示しています / The file ends early; showing what could be read';

const NO_GEOMETRY_STATUS =
  'このモデルには描画可能なジオメトリがありません（manifest の chunk 数が 0。IFC としては妥当で、表現形状を持たないだけです）。';

/** The page's controller; one per page, shared by every shell. */
export class DemoApp {
  readonly viewer: Viewer;
  readonly tools: ViewerTools;
  private readonly source: MeshSource;
  private readonly budget: StreamBudget;
  private readonly inputLimitBytes: number | null;
  private readonly onOpenStarted: (() => void) | undefined;
  private readonly maxInputBytes: number;

  private readonly canvasHost: HTMLElement;
  private readonly statusEl: HTMLElement;
  private readonly errorEl: HTMLElement;
  private readonly dropOverlay: HTMLElement;
  private readonly attributionEl: HTMLElement;
  private readonly fixtureSelect: HTMLSelectElement;
  private readonly hierarchyHost: HTMLElement;
  private readonly viewReset: HTMLButtonElement;
  private readonly focusButton: HTMLButtonElement;
  private readonly pickRows: Record<'identity' | 'instance' | 'storey' | 'chunk', HTMLElement>;
  private readonly propertiesHost: HTMLElement;
  private readonly classHost: HTMLElement;
  private readonly isolateButton: HTMLButtonElement;
  private readonly showAllButton: HTMLButtonElement;
  private readonly diag: Record<DiagnosticId, HTMLElement>;
  private readonly progressEl: HTMLElement;
  private readonly progressBar: HTMLProgressElement;
  private readonly progressText: HTMLElement;
  private readonly cancelButton: HTMLButtonElement;
  private readonly viewMessage: HTMLElement;
  /** The open that has not yet replaced the model on screen. */
  private pendingOpen: { generation: number; abort: AbortController; before: PageBefore } | null = null;
  private loaded: LoadedModel | null = null;

  private session: SessionHandle | null = null;
  private selection: Selection | null = null;
  private streamAbort: AbortController | null = null;
  private generation = 0;
  private hierarchy: ModelHierarchy | null = null;
  private panel: TreePanel | null = null;
  private tree: SpatialTree | null = null;
  private classFilter: ClassFilter | null = null;
  private refreshClassList: (() => void) | null = null;
  /** Bumped by every selection, so a late answer for an older one is dropped. */
  private propertiesRequest = 0;
  private dragDepth = 0;
  private pointerDown: { x: number; y: number } | null = null;
  private readonly listeners: [EventTarget, string, EventListener][] = [];

  constructor(options: DemoAppOptions) {
    this.source = options.source;
    this.budget = options.budget ?? DEFAULT_STREAM_BUDGET;
    this.inputLimitBytes = options.inputLimitBytes ?? null;
    this.onOpenStarted = options.onOpenStarted;
    this.maxInputBytes = options.maxInputBytes ?? MAX_INPUT_BYTES;

    this.canvasHost = required('canvas-host');
    this.statusEl = required('status');
    this.errorEl = required('error');
    this.dropOverlay = required('drop-overlay');
    this.attributionEl = required('attribution');
    this.fixtureSelect = required<HTMLSelectElement>('fixture-select');
    this.hierarchyHost = required('hierarchy');
    this.viewReset = required<HTMLButtonElement>('view-reset');
    this.focusButton = required<HTMLButtonElement>('focus-selection');
    this.propertiesHost = required('properties');
    this.classHost = required('class-filter');
    this.isolateButton = required<HTMLButtonElement>('isolate-selection');
    this.showAllButton = required<HTMLButtonElement>('show-all');
    this.pickRows = {
      identity: required('pick-identity'),
      instance: required('pick-instance'),
      storey: required('pick-storey'),
      chunk: required('pick-chunk'),
    };
    this.diag = Object.fromEntries(DIAGNOSTIC_IDS.map((id) => [id, required(id)])) as Record<DiagnosticId, HTMLElement>;
    this.progressEl = required('progress');
    this.progressBar = required<HTMLProgressElement>('progress-bar');
    this.progressText = required('progress-text');
    this.cancelButton = required<HTMLButtonElement>('cancel-open');
    this.viewMessage = required('view-message');

    this.viewer = new Viewer(this.canvasHost, { grid: true });
    this.diag['diag-shell'].textContent = this.source.shell;
    this.fillFixturePicker();
    this.wire();
    // The view's toolbar, shortcuts and plan panel (viewer/src/toolbar.ts).
    this.tools = attachTools({
      viewer: this.viewer,
      host: this.canvasHost,
      source: this.source,
      session: () => this.session,
      selectedInstance: () => this.selection?.instanceIndex ?? null,
      elementName: (i) => {
        const node = this.tree?.byInstance.get(i)?.[0];
        return node ? `${node.name ?? '—'} (${node.cls})` : null;
      },
      select: (i) => this.select(i === null ? null : this.selectionForNode({ instanceIndex: i, identity: this.viewer.identities[i] ?? null } as TreeNode), false),
      fitSelection: () => this.flyToSelection(),
      isolateSelection: () => this.isolateButton.click(),
      showAll: () => this.showAllButton.click(),
      open: () => document.getElementById('open-button')?.click(),
    });
    this.select(null, false);
    this.showHierarchyPlaceholder();
    renderAttributionPanel(this.attributionEl, null);
  }

  private listen(target: EventTarget, type: string, listener: EventListener): void {
    target.addEventListener(type, listener);
    this.listeners.push([target, type, listener]);
  }

  private fillFixturePicker(): void {
    const select = this.fixtureSelect;
    select.replaceChildren();
    const placeholder = document.createElement('option');
    placeholder.value = '';
    placeholder.textContent = '選択してください';
    select.append(placeholder);
    for (const entry of MODEL_ATTRIBUTIONS) {
      const option = document.createElement('option');
      option.value = entry.id;
      option.textContent = entry.fixturePath ? entry.label : `${entry.label}（未同梱）`;
      option.disabled = entry.fixturePath === null;
      select.append(option);
    }
    select.value = '';
  }

  private wire(): void {
    this.listen(this.cancelButton, 'click', () => this.cancelOpen());
    this.listen(this.fixtureSelect, 'change', () => {
      const entry = findAttribution(this.fixtureSelect.value);
      if (entry?.fixturePath) void this.openFixture(entry);
    });
    this.listen(this.viewReset, 'click', () => {
      this.viewer.resetView();
      this.panel?.showAllStoreys();
    });
    this.listen(this.focusButton, 'click', () => this.flyToSelection());
    this.listen(this.isolateButton, 'click', () => {
      const selection = this.selection;
      if (!selection || !this.classFilter) return;
      this.classFilter.isolate(selection.instanceIndex);
      this.applyClassFilter();
    });
    this.listen(this.showAllButton, 'click', () => {
      if (!this.classFilter) return;
      this.classFilter.showAll();
      this.refreshClassList?.();
      this.applyClassFilter();
      // Everything means the storeys too.
      this.viewer.showAllChunks();
      this.panel?.showAllStoreys();
    });

    // A click selects without moving the camera; a longer movement was an orbit drag.
    const canvas = this.viewer.renderer.domElement;
    this.listen(this.canvasHost, 'pointerdown', (event) => {
      const e = event as PointerEvent;
      this.pointerDown = e.target === canvas ? { x: e.clientX, y: e.clientY } : null;
    });
    this.listen(this.canvasHost, 'pointerup', (event) => {
      const e = event as PointerEvent;
      const down = this.pointerDown;
      this.pointerDown = null;
      if (!down || Math.hypot(e.clientX - down.x, e.clientY - down.y) > PICK_MAX_DRAG_PX) return;
      this.pickAt(e.clientX, e.clientY);
    });
    this.listen(this.canvasHost, 'dblclick', (event) => {
      if (event.target === canvas) this.flyToSelection();
    });

    // Without preventing dragover's default the web view navigates to the file.
    this.listen(window, 'dragenter', (event) => {
      event.preventDefault();
      this.dragDepth += 1;
      this.dropOverlay.hidden = false;
    });
    this.listen(window, 'dragover', (event) => event.preventDefault());
    this.listen(window, 'dragleave', (event) => {
      event.preventDefault();
      this.dragDepth = Math.max(0, this.dragDepth - 1);
      if (this.dragDepth === 0) this.dropOverlay.hidden = true;
    });
    this.listen(window, 'drop', (event) => {
      event.preventDefault();
      this.dragDepth = 0;
      this.dropOverlay.hidden = true;
      const file = (event as DragEvent).dataTransfer?.files?.[0];
      if (!file) return;
      this.clearFixtureSelection();
      void this.openBlob(file.name, file);
    });
  }

  private pickAt(clientX: number, clientY: number): void {
    const hit = this.viewer.pick(clientX, clientY);
    if (!hit) {
      this.select(null, false);
      return;
    }
    // Widened to every chunk the element occupies once the tree knows them.
    const chunkIds = (this.hierarchy && this.hierarchy.chunksByInstance.get(hit.instanceIndex)) ?? [hit.chunkId];
    this.select(
      {
        instanceIndex: hit.instanceIndex,
        identity: hit.identity,
        storeyLevel: hit.storeyLevel,
        storeyName: hit.storeyName,
        chunkIds: [...chunkIds],
      },
      false,
    );
  }

  /** The current selection, or null. */
  get currentSelection(): Selection | null {
    return this.selection;
  }

  /**
   * The single entry point of both selection routes (canvas and tree), so the two
   * cannot show different identities for one element.
   */
  select(selection: Selection | null, focus: boolean): void {
    this.selection = selection;
    const rows = this.pickRows;
    rows.identity.textContent = selection?.identity ?? '—';
    rows.instance.textContent = selection ? String(selection.instanceIndex) : '—';
    rows.storey.textContent = selection
      ? `${selection.storeyLevel}${selection.storeyName !== null ? ` (${selection.storeyName})` : ''}`
      : '—';
    rows.chunk.textContent = selection ? formatChunkIds(selection.chunkIds) : '—';
    this.panel?.highlight(selection ? selection.instanceIndex : null);
    let drawn = false;
    if (selection) drawn = this.viewer.highlightInstance(selection.instanceIndex, selection.chunkIds);
    else this.viewer.clearHighlight();
    // An element whose vertices are not loaded is neither washed nor framed.
    this.focusButton.disabled = !drawn;
    this.isolateButton.disabled = !selection || this.classFilter === null;
    void this.showProperties(selection);
    if (selection && focus) this.flyToSelection();
  }

  /** Fills the properties panel for the selection, when the engine can tell. */
  private async showProperties(selection: Selection | null): Promise<void> {
    const request = ++this.propertiesRequest;
    const handle = this.session;
    if (!selection || handle === null) {
      renderPropertiesHint(this.propertiesHost, PROPERTIES_PLACEHOLDER);
      return;
    }
    if (!this.source.elementInfo) {
      renderPropertiesHint(this.propertiesHost, PROPERTIES_UNSUPPORTED);
      return;
    }
    renderPropertiesHint(this.propertiesHost, '読み込み中… / Loading…');
    try {
      const json = await this.source.elementInfo(handle, selection.instanceIndex);
      if (request !== this.propertiesRequest) return;
      if (json === null) renderPropertiesHint(this.propertiesHost, PROPERTIES_UNSUPPORTED);
      else renderProperties(this.propertiesHost, decodeElementInfo(json));
    } catch (cause) {
      if (request !== this.propertiesRequest) return;
      const error = toEngineError('element_info', cause);
      renderPropertiesHint(this.propertiesHost, `プロパティを読めませんでした / Could not read the properties: ${error.message}`);
    }
  }

  /** Hands the class and isolation state to the renderer. */
  private applyClassFilter(): void {
    const filter = this.classFilter;
    this.viewer.setInstanceVisibility(filter && !filter.showsEverything ? (i) => filter.isVisible(i) : null);
  }

  /** The selection of an element chosen in the tree, placed by the chunks that carry it. */
  private selectionForNode(node: TreeNode): Selection | null {
    const instanceIndex = node.instanceIndex;
    if (instanceIndex === null) return null;
    const chunkIds = [...(this.hierarchy?.chunksByInstance.get(instanceIndex) ?? [])];
    const first = this.viewer.loadedChunks.find((c) => c.chunkId === chunkIds[0]);
    return {
      instanceIndex,
      identity: node.identity,
      storeyLevel: first?.storeyLevel ?? 0,
      storeyName: first?.storeyName ?? null,
      chunkIds,
    };
  }

  private flyToSelection(): void {
    const selection = this.selection;
    if (selection) this.viewer.focusInstance(selection.instanceIndex, selection.chunkIds);
  }

  private showHierarchyPlaceholder(): void {
    this.hierarchy = null;
    this.panel = null;
    this.tree = null;
    this.loaded = null;
    this.classFilter = null;
    this.refreshClassList = null;
    this.isolateButton.disabled = true;
    this.showAllButton.disabled = true;
    renderPropertiesHint(this.classHost, CLASSES_PLACEHOLDER);
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.textContent = 'モデルを開くと階層が表示されます。/ Open a model to see its hierarchy.';
    this.hierarchyHost.replaceChildren(hint);
  }

  setStatus(message: string): void {
    this.statusEl.textContent = message;
  }

  /**
   * Shows a failure: the message, then the thrown text verbatim when there is one. With
   * plain words, those lead and the engine's text waits behind a collapsed details.
   */
  fail(error: IfcEngineError, words: PlainWords | null = null): void {
    this.setStatus('失敗しました');
    this.errorEl.hidden = false;
    const engineText = error.raw === '' ? error.message : `${error.message}\n\n${error.raw}`;
    if (!words) {
      this.errorEl.textContent = engineText;
      return;
    }
    const lead = document.createElement('span');
    lead.className = 'error-plain';
    lead.textContent = `${words.ja}\n${words.en}\n`;
    const details = document.createElement('details');
    details.className = 'error-raw';
    const summary = document.createElement('summary');
    summary.textContent = 'エンジンの原文 / the engine\'s text';
    const raw = document.createElement('span');
    raw.textContent = engineText;
    details.append(summary, raw);
    this.errorEl.replaceChildren(lead, details);
  }

  clearFixtureSelection(): void {
    this.fixtureSelect.value = '';
  }

  private setDiag(id: DiagnosticId, text: string): void {
    this.diag[id].textContent = text;
  }

  private renderProgress(p: StreamProgress): void {
    this.setDiag(
      'diag-chunks',
      `${formatCount(p.loadedChunks)} / ${formatCount(p.plannedChunks)} loaded` +
        (p.skippedChunks > 0 ? ` (${formatCount(p.skippedChunks)} skipped)` : ''),
    );
    this.setDiag('diag-vertices', `${formatCount(p.estimatedVertices)} / ${formatCount(p.realVertices)}`);
    this.setDiag('diag-triangles', formatCount(p.triangles));
    this.setDiag('diag-guid-parse', `${formatCount(p.strippedHeaders)} stripped / ${formatCount(p.fullParseHeaders)} full parse`);
    this.setDiag('diag-failed', p.failedChunks === 0 ? '0' : `${formatCount(p.failedChunks)} — ${p.firstFailure ?? ''}`);
  }

  private async refreshSessionDiagnostics(handle: SessionHandle, generation: number): Promise<void> {
    const stats = await this.source.stats(handle);
    const linear = await this.source.linearMemoryBytes();
    if (generation !== this.generation) return;
    this.setDiag('diag-model-bytes', formatBytes(stats.model_logical_bytes));
    this.setDiag('diag-plan-bytes', formatBytes(stats.plan_logical_bytes));
    this.setDiag('diag-peak-bytes', formatBytes(stats.peak_chunk_working_bytes));
    // A natively linked engine's 0 must never read as "used nothing".
    this.setDiag('diag-linear-bytes', linear === 0 ? 'n/a (no wasm linear memory)' : formatBytes(linear));
  }

  /** Opens a model from bytes; `attribution` is a sample's record, or null for a user's file. */
  async openBytes(name: string, bytes: Uint8Array, attribution: ModelAttribution | null = null): Promise<void> {
    await this.openInput(name, bytes.length, attribution, () => {
      const guard = inspectInputBytes(bytes);
      return guard.ok ? { guard, input: { bytes: guard.bytes } } : { guard, input: null };
    });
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
    this.onOpenStarted?.();
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    // A newer request always wins over an open still working.
    this.pendingOpen?.abort.abort();
    const abort = new AbortController();
    const before: PageBefore = {
      status: this.statusEl.textContent ?? '',
      input: this.diag['diag-input'].textContent ?? '—',
      inputCheck: this.diag['diag-input-check'].textContent ?? '—',
    };
    this.pendingOpen = { generation, abort, before };

    this.errorEl.hidden = true;
    this.errorEl.replaceChildren();
    this.setDiag('diag-input', `${name} — ${formatBytes(size)}`);
    this.showProgress(PHASE_TEXT.reading, null, true);

    let checked: { guard: InputGuardResult; input: OpenInput | null };
    try {
      // A check that needs no reading runs at once, so the engine is asked in this same turn.
      const result = check();
      checked = result instanceof Promise ? await result : result;
    } catch (cause) {
      if (!current()) return;
      this.endOpen();
      this.fail(toEngineError('read_file', cause));
      return;
    }
    if (!current()) return;
    const { guard, input } = checked;
    this.setDiag('diag-input-check', guard.note);
    if (!guard.ok || !input) {
      this.endOpen();
      if (!guard.ok) {
        this.resetSessionDiagnostics();
        this.fail(new IfcEngineError('input_check', guard.message, guard.detail));
      }
      return;
    }
    if (this.inputLimitBytes !== null && size > this.inputLimitBytes) {
      const warning =
        `注意: ${formatBytes(size)} は実測済みの安全域（暫定 ${formatBytes(this.inputLimitBytes)}・${LIMIT_MEASURED_IN} 実測）を超えています。続行します… / ` +
        `Warning: ${formatBytes(size)} exceeds the measured envelope; continuing.`;
      // Also in the diagnostics: the status line is overwritten at once by the next step.
      this.setDiag('diag-input-check', `${guard.note} — ${warning}`);
      this.setStatus(warning);
    }

    let opened: SessionHandle | null = null;
    let swapped = false;
    // The previous model goes, and this one takes the page: called once the new model
    // has something to show (or is known to have nothing).
    const swapIn = (tree: SpatialTree | null) => {
      if (swapped || !current() || opened === null) return;
      swapped = true;
      this.pendingOpen = null;
      this.cancelButton.hidden = true;
      this.streamAbort?.abort();
      this.streamAbort = abort;
      const previous = this.session;
      this.session = opened;
      if (previous !== null && previous !== opened) void this.source.close(previous).catch(() => undefined);
      this.viewer.clear();
      this.viewMessage.hidden = true;
      this.select(null, false);
      this.showHierarchyPlaceholder();
      renderAttributionPanel(this.attributionEl, attribution);
      this.resetSessionDiagnostics();
      this.tree = tree;
      this.classFilter = new ClassFilter(tree ?? EMPTY_TREE);
      this.applyClassFilter();
    };

    try {
      this.setStatus('open_ifc…');
      const started = performance.now();
      const onProgress = (phase: OpenPhase, done: number, total: number) => {
        if (current() && !swapped) this.showProgress(PHASE_TEXT[phase], total > 0 ? done / total : null, true, phase === 'planning' ? `${formatCount(done)} / ${formatCount(total)} products` : null);
      };
      const options = { onProgress, signal: abort.signal };
      opened =
        'blob' in input && this.source.openBlob
          ? await this.source.openBlob(input.blob, options)
          : await this.source.open('bytes' in input ? input.bytes : new Uint8Array(await input.blob.arrayBuffer()), options);
      const elapsed = performance.now() - started;
      if (!current()) {
        await this.source.close(opened);
        return;
      }
      const openText = `${elapsed.toFixed(1)} ms`;

      const cutShort = (await this.source.stats(opened)).input_cut_short === true;
      const manifest = await this.source.manifest(opened);
      // A newer load has closed this session already.
      if (!current()) return;
      if (manifest.chunks.length === 0) {
        swapIn(null);
        this.endOpen();
        this.setDiag('diag-open', openText);
        this.setDiag('diag-chunks', `${formatCount(manifest.chunks.length)} planned`);
        this.setStatus(cutShort ? `${CUT_SHORT_STATUS}／${NO_GEOMETRY_STATUS}` : NO_GEOMETRY_STATUS);
        this.viewMessage.textContent = NO_GEOMETRY_VIEW;
        this.viewMessage.hidden = false;
        this.setDiag('diag-stream', 'no renderable geometry');
        await this.refreshSessionDiagnostics(opened, generation);
        return;
      }
      this.setStatus(`${manifest.chunks.length} chunk を順に構築中…`);

      // The tree comes first so that the classes hidden from the start never flash up.
      let treeFailure: string | null = null;
      let tree: SpatialTree | null = null;
      try {
        const json = this.source.spatialTree ? await this.source.spatialTree(opened) : null;
        if (json !== null) tree = buildSpatialTree(json, []);
      } catch (cause) {
        treeFailure = toEngineError('spatial_tree', cause).message;
      }
      if (!current()) return;

      const index = new HierarchyIndex();
      this.showProgress(PHASE_TEXT.chunks, 0, !swapped, `0 / ${formatCount(manifest.chunks.length)}`);
      const result = await streamModel(this.source, opened, manifest, this.viewer, {
        budget: this.budget,
        signal: abort.signal,
        beforeFirstChunk: () => {
          swapIn(tree);
          if (current()) {
            this.setDiag('diag-open', openText);
            this.setDiag('diag-chunks', `${formatCount(manifest.chunks.length)} planned`);
          }
        },
        onChunkLoaded: (chunk) => {
          if (current()) index.add(chunk);
        },
        onProgress: (progress) => {
          if (!current()) return;
          this.renderProgress(progress);
          const planned = progress.plannedChunks - progress.skippedChunks;
          this.showProgress(
            PHASE_TEXT.chunks,
            planned > 0 ? progress.loadedChunks / planned : null,
            false,
            `${formatCount(progress.loadedChunks)} / ${formatCount(planned)}`,
          );
        },
      });
      if (!current()) return;
      this.endOpen();

      this.loaded = { handle: opened, manifest, index, guidTable: result.guidTable, treeFailure, skipped: new Set(result.skippedChunkIds), cutShort };
      this.renderClassPanel(tree !== null);
      this.renderTree();
      this.renderProgress(result);
      this.setDiag(
        'diag-stream',
        result.budgetExhausted ? `budget reached — ${formatCount(result.skippedChunks)} chunk skipped` : 'complete',
      );
      this.writeLoadedStatus(result.failedChunks);
      await this.refreshSessionDiagnostics(opened, generation);
    } catch (cause) {
      // A superseded load's failure belongs to nobody: the newer load owns the page.
      if (!current()) return;
      this.endOpen();
      const error = toEngineError('open', cause);
      if (isCancelled(error)) return;
      const endsEarly = error.op === 'open_ifc' ? await endsEarlyOf(input) : null;
      if (!current()) return;
      if (!swapped) this.resetSessionDiagnostics();
      this.fail(error, plainWords(error, { endsEarly }));
      if (opened !== null) {
        if (this.session === opened) this.session = null;
        await this.source.close(opened);
      }
    }
  }

  /** Cancels the open in progress; the page goes back to how it was before it. */
  cancelOpen(): void {
    const pending = this.pendingOpen;
    if (!pending || pending.generation !== this.generation) return;
    this.generation += 1;
    this.pendingOpen = null;
    pending.abort.abort();
    this.endOpen();
    this.setStatus(pending.before.status);
    this.setDiag('diag-input', pending.before.input);
    this.setDiag('diag-input-check', pending.before.inputCheck);
  }

  /** True while an open has not yet put its model on screen (it can still be cancelled). */
  get opening(): boolean {
    return this.pendingOpen !== null;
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

  private resetSessionDiagnostics(): void {
    for (const id of SESSION_DIAGNOSTICS) this.setDiag(id, '—');
  }

  /** The status of a finished load: what is shown, what was left out, what failed. */
  private writeLoadedStatus(failedChunks: number): void {
    const loaded = this.loaded;
    if (!loaded) return;
    const failed =
      (failedChunks > 0 ? `／${failedChunks} chunk が構築に失敗しました` : '') + (loaded.cutShort ? `／${CUT_SHORT_STATUS}` : '');
    if (loaded.skipped.size === 0) {
      this.setStatus('読み込み完了' + failed);
      return;
    }
    const { shown, total } = storeyCounts(loaded.manifest, loaded.skipped);
    this.setStatus(
      `表示予算に達したため ${loaded.skipped.size} chunk を省略しました（${shown} / ${total} 階を表示 / ${shown} of ${total} storeys shown）` + failed,
    );
  }

  /** Draws the tree panel of the loaded model, with the storeys left out and their load buttons. */
  private renderTree(): void {
    const loaded = this.loaded;
    if (!loaded) return;
    const hierarchy = loaded.index.build(loaded.guidTable);
    this.hierarchy = hierarchy;
    const tree = this.tree;
    if (tree) {
      attachIdentities(tree, loaded.guidTable);
      this.panel = renderSpatialTreePanel(this.hierarchyHost, tree, {
        onSelect: (node) => this.select(this.selectionForNode(node), true),
        onStoreyVisibilityChanged: (chunkIds, visible) => this.viewer.setChunksVisible(chunkIds, visible),
        isNotLoaded: (chunkIds) => chunkIds.length > 0 && chunkIds.every((id) => loaded.skipped.has(id)),
      });
    } else
      this.panel = renderHierarchyPanel(this.hierarchyHost, hierarchy, {
        onSelectElement: (element, storey) =>
          this.select(
            {
              instanceIndex: element.instanceIndex,
              identity: element.identity,
              storeyLevel: storey.level,
              storeyName: storey.name,
              chunkIds: [...element.chunkIds],
            },
            true,
          ),
        onStoreyVisibilityChanged: (storey, visible) => this.viewer.setChunksVisible(storey.chunkIds, visible),
      });
    if (loaded.treeFailure !== null) {
      const note = document.createElement('p');
      note.className = 'hint tree-failure';
      note.textContent = `空間ツリーを読めなかったため GUID で表示しています / The spatial tree could not be read, so elements are listed by GUID: ${loaded.treeFailure}`;
      this.hierarchyHost.prepend(note);
    }
    if (loaded.skipped.size > 0) this.hierarchyHost.prepend(this.skippedStoreysBlock(loaded));
    // A selection made while the model streamed is marked in the new tree.
    this.panel.highlight(this.selection?.instanceIndex ?? null);
  }

  /** The storeys the display budget left out, each with a button that loads it. */
  private skippedStoreysBlock(loaded: LoadedModel): HTMLElement {
    const block = document.createElement('section');
    block.className = 'skipped-storeys';
    block.id = 'skipped-storeys';
    const title = document.createElement('p');
    title.className = 'skipped-title';
    title.textContent = '未読込の階（表示予算のため省略）/ Storeys not loaded (display budget)';
    const list = document.createElement('ul');
    list.className = 'skipped-list';
    for (const storey of skippedStoreys(loaded.manifest, loaded.skipped)) {
      const item = document.createElement('li');
      item.className = 'skipped-storey';
      const label = document.createElement('span');
      label.className = 'skipped-name';
      label.textContent = `${storey.name ?? `level ${storey.level}`} — 未読込 / not loaded`;
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'ghost-button load-storey';
      button.textContent = '読み込む / Load';
      button.dataset.level = String(storey.level);
      button.addEventListener('click', () => void this.loadChunks(storey.chunkIds));
      item.append(label, button);
      list.append(item);
    }
    block.append(title, list);
    const remaining = loaded.manifest.chunks.filter((c) => loaded.skipped.has(c.chunk_id));
    const wanted = remaining.reduce((sum, c) => sum + c.est_vertex_count, 0) + this.viewer.loadedChunks.reduce((sum, c) => sum + c.vertexCount, 0);
    if (wanted <= this.budget.maxEstimatedVertices * ON_DEMAND_BUDGET_FACTOR) {
      const all = document.createElement('button');
      all.type = 'button';
      all.id = 'load-all-storeys';
      all.className = 'ghost-button';
      all.textContent = 'すべて読み込む / Load all';
      all.addEventListener('click', () => void this.loadChunks(remaining.map((c) => c.chunk_id)));
      block.append(all);
    } else {
      const note = document.createElement('p');
      note.className = 'hint';
      note.textContent = '残りをすべて読み込むにはメモリが足りない見込みです。階ごとに読み込んでください。/ Loading all the rest would likely run out of memory; load storeys one at a time.';
      block.append(note);
    }
    return block;
  }

  /** Loads chunks the budget left out, at the user's request, into the model on screen. */
  async loadChunks(chunkIds: readonly number[]): Promise<void> {
    const loaded = this.loaded;
    if (!loaded || this.session !== loaded.handle) return;
    const wanted = chunkIds.filter((id) => loaded.skipped.has(id));
    if (wanted.length === 0) return;
    const generation = this.generation;
    const signal = this.streamAbort?.signal;
    for (const button of this.hierarchyHost.querySelectorAll<HTMLButtonElement>('.skipped-storeys button')) button.disabled = true;
    this.setStatus(`${wanted.length} chunk を読み込み中… / loading ${wanted.length} chunks…`);
    const result = await streamModel(this.source, loaded.handle, loaded.manifest, this.viewer, {
      budget: { maxChunks: Number.MAX_SAFE_INTEGER, maxEstimatedVertices: this.budget.maxEstimatedVertices * ON_DEMAND_BUDGET_FACTOR },
      chunkIds: wanted,
      bounds: null,
      guidTableKnown: true,
      ...(signal ? { signal } : {}),
      onChunkLoaded: (chunk) => {
        if (generation === this.generation) {
          loaded.index.add(chunk);
          loaded.skipped.delete(chunk.chunkId);
        }
      },
    });
    if (generation !== this.generation || this.loaded !== loaded) return;
    // Hidden classes and isolation apply to the new chunks too.
    this.applyClassFilter();
    this.renderTree();
    const visible = this.viewer.loadedChunks.length;
    this.setDiag(
      'diag-chunks',
      `${formatCount(visible)} / ${formatCount(loaded.manifest.chunks.length)} loaded` +
        (loaded.skipped.size > 0 ? ` (${formatCount(loaded.skipped.size)} skipped)` : ''),
    );
    this.setDiag('diag-stream', loaded.skipped.size > 0 ? `budget reached — ${formatCount(loaded.skipped.size)} chunk skipped` : 'complete');
    this.writeLoadedStatus(result.failedChunks);
  }

  private renderClassPanel(hasTree: boolean): void {
    const filter = this.classFilter;
    if (!filter) return;
    this.showAllButton.disabled = false;
    this.isolateButton.disabled = this.selection === null;
    if (!hasTree) {
      this.refreshClassList = null;
      renderPropertiesHint(this.classHost, CLASSES_UNSUPPORTED);
      return;
    }
    this.refreshClassList = renderClassList(this.classHost, filter, () => this.applyClassFilter());
  }

  /**
   * Opens a file the page obtained (a drop, a picker, the desktop host's read). A source
   * that takes a Blob gets the file itself, so the page never holds it whole; only its
   * head is read here for the input check.
   */
  async openBlob(name: string, file: Blob): Promise<void> {
    // Refused on its size alone, before a byte is read.
    const oversize = file.size > this.maxInputBytes ? tooLarge(file.size, this.maxInputBytes) : null;
    if (oversize) {
      this.setDiag('diag-input', `${name} — ${formatBytes(file.size)}`);
      this.setDiag('diag-input-check', oversize.note);
      this.fail(new IfcEngineError('input_check', oversize.message, oversize.detail));
      return;
    }
    this.setStatus(`${name} を読み込み中…`);
    if (!this.source.openBlob) {
      let bytes: Uint8Array;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (cause) {
        this.fail(toEngineError('read_file', cause));
        return;
      }
      await this.openBytes(name, bytes, null);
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

  /** Fetches a packaged sample from the page's own origin and opens it. */
  async openFixture(attribution: ModelAttribution): Promise<void> {
    const path = attribution.fixturePath;
    if (!path) return;
    this.setStatus(`${attribution.label} を取得中…`);
    let bytes: Uint8Array;
    try {
      const response = await fetch(new URL(path, document.baseURI));
      if (!response.ok) throw new Error(`fixture fetch failed: ${response.status} ${response.statusText}`);
      bytes = new Uint8Array(await response.arrayBuffer());
      // A missing packaged file can come back as the shell's own page with a success status.
      if (!looksLikeIfcSpf(bytes)) {
        throw new Error(
          `fixture ${path} is not an IFC-SPF file (no ISO-10303-21 header); the bundled fixture is probably missing`,
        );
      }
    } catch (cause) {
      this.fail(toEngineError('fixture_fetch', cause));
      return;
    }
    await this.openBytes(attribution.title, bytes, attribution);
  }

  /** Stops listening to the page and releases the renderer. */
  dispose(): void {
    this.streamAbort?.abort();
    for (const [target, type, listener] of this.listeners) target.removeEventListener(type, listener);
    this.listeners.length = 0;
    this.tools.dispose();
    this.viewer.dispose();
  }
}
