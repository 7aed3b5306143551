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
import { inspectInputBytes, inspectInputSize, looksLikeIfcSpf } from './input-guard';
import { IfcEngineError, toEngineError, type MeshSource, type SessionHandle } from './mesh-source';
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

  /** Shows a failure: the message, then the thrown text verbatim when there is one. */
  fail(error: IfcEngineError): void {
    this.setStatus('失敗しました');
    this.errorEl.hidden = false;
    this.errorEl.textContent = error.raw === '' ? error.message : `${error.message}\n\n${error.raw}`;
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
    this.onOpenStarted?.();
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    // A newer request always wins.
    this.streamAbort?.abort();
    const abort = new AbortController();
    this.streamAbort = abort;

    this.errorEl.hidden = true;
    this.errorEl.textContent = '';
    this.viewer.clear();
    this.select(null, false);
    this.showHierarchyPlaceholder();
    renderAttributionPanel(this.attributionEl, attribution);
    this.setDiag('diag-input', `${name} — ${formatBytes(bytes.length)}`);

    // The only place that frees a model: a handle never closed keeps it for the page's life.
    if (this.session !== null) {
      const previous = this.session;
      this.session = null;
      await this.source.close(previous);
      if (!current()) return;
    }

    const guard = inspectInputBytes(bytes);
    this.setDiag('diag-input-check', guard.note);
    if (!guard.ok) {
      this.fail(new IfcEngineError('input_check', guard.message, guard.detail));
      return;
    }
    const input = guard.bytes;
    if (this.inputLimitBytes !== null && input.length > this.inputLimitBytes) {
      const warning =
        `注意: ${formatBytes(input.length)} は実測済みの安全域（暫定 ${formatBytes(this.inputLimitBytes)}・${LIMIT_MEASURED_IN} 実測）を超えています。続行します… / ` +
        `Warning: ${formatBytes(input.length)} exceeds the measured envelope; continuing.`;
      // Also in the diagnostics: the status line is overwritten at once by the next step.
      this.setDiag('diag-input-check', `${guard.note} — ${warning}`);
      this.setStatus(warning);
    }

    let opened: SessionHandle | null = null;
    try {
      this.setStatus('open_ifc…');
      const started = performance.now();
      opened = await this.source.open(input);
      const elapsed = performance.now() - started;
      if (!current()) {
        await this.source.close(opened);
        return;
      }
      this.session = opened;
      this.setDiag('diag-open', `${elapsed.toFixed(1)} ms`);

      const manifest = await this.source.manifest(opened);
      // A newer load has closed this session already.
      if (!current()) return;
      this.setDiag('diag-chunks', `${formatCount(manifest.chunks.length)} planned`);
      if (manifest.chunks.length === 0) {
        this.setStatus(NO_GEOMETRY_STATUS);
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
      this.tree = tree;
      this.classFilter = new ClassFilter(tree ?? EMPTY_TREE);
      this.applyClassFilter();

      const index = new HierarchyIndex();
      const result = await streamModel(this.source, opened, manifest, this.viewer, {
        budget: this.budget,
        signal: abort.signal,
        onChunkLoaded: (chunk) => {
          if (current()) index.add(chunk);
        },
        onProgress: (progress) => {
          if (current()) this.renderProgress(progress);
        },
      });
      if (!current()) return;

      // Built once, from the chunks that loaded: skipped and failed ones are absent.
      const hierarchy = index.build(result.guidTable);
      this.hierarchy = hierarchy;
      this.renderClassPanel(tree !== null);
      if (tree) {
        attachIdentities(tree, result.guidTable);
        this.panel = renderSpatialTreePanel(this.hierarchyHost, tree, {
          onSelect: (node) => this.select(this.selectionForNode(node), true),
          onStoreyVisibilityChanged: (chunkIds, visible) => this.viewer.setChunksVisible(chunkIds, visible),
        });
      } else this.panel = renderHierarchyPanel(this.hierarchyHost, hierarchy, {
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
      if (treeFailure !== null) {
        const note = document.createElement('p');
        note.className = 'hint tree-failure';
        note.textContent = `空間ツリーを読めなかったため GUID で表示しています / The spatial tree could not be read, so elements are listed by GUID: ${treeFailure}`;
        this.hierarchyHost.prepend(note);
      }
      // A selection made while the model streamed is marked in the new tree.
      this.panel.highlight(this.selection?.instanceIndex ?? null);
      this.renderProgress(result);
      this.setDiag(
        'diag-stream',
        result.budgetExhausted ? `budget reached — ${formatCount(result.skippedChunks)} chunk skipped` : 'complete',
      );
      const failed = result.failedChunks > 0 ? `／${result.failedChunks} chunk が構築に失敗しました` : '';
      this.setStatus(
        (result.budgetExhausted ? `表示予算に達したため ${result.skippedChunks} chunk を省略しました` : '読み込み完了') + failed,
      );
      await this.refreshSessionDiagnostics(opened, generation);
    } catch (cause) {
      // A superseded load's failure belongs to nobody: the newer load owns the page.
      if (!current()) return;
      this.fail(toEngineError('open', cause));
      if (opened !== null) {
        if (this.session === opened) this.session = null;
        await this.source.close(opened);
      }
    }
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

  /** Reads a file the page obtained (a drop, a picker) and opens it. */
  async openBlob(name: string, file: Blob): Promise<void> {
    // Refused on its size alone, before a byte is read.
    const oversize = inspectInputSize(file.size);
    if (oversize) {
      this.setDiag('diag-input', `${name} — ${formatBytes(file.size)}`);
      this.setDiag('diag-input-check', oversize.note);
      this.fail(new IfcEngineError('input_check', oversize.message, oversize.detail));
      return;
    }
    this.setStatus(`${name} を読み込み中…`);
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (cause) {
      this.fail(toEngineError('read_file', cause));
      return;
    }
    await this.openBytes(name, bytes, null);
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
