// The application controller: everything a shell does once it has bytes. It owns the
// page's panels (status, diagnostics, tree, classes, selection, properties), keeps one
// selection, and reports every failure in the page's own words. Opening and streaming a
// model is the open flow's (open-flow.ts); the 3D view is the viewer's (renderer.ts);
// the view's tools are the toolbar's (toolbar.ts). It finds the page's elements by id
// and writes text into them; it never builds the page, so each shell keeps its own copy
// and layout.

import { MODEL_ATTRIBUTIONS, findAttribution, renderAttributionPanel, type ModelAttribution } from './attribution';
import { HierarchyIndex, formatCount, type ModelHierarchy } from './hierarchy';
import { ClassFilter, renderClassList } from './class-filter';
import type { PlainWords } from './error-text';
import { MAX_INPUT_BYTES } from './input-guard';
import { IfcEngineError, toEngineError, type MeshSource, type SessionHandle } from './mesh-source';
import { DiagnosticsPanel, type DiagnosticId } from './diagnostics-panel';
import { OpenFlow, type LoadedModel, type OpenDiagnostic, type OpenTarget } from './open-flow';
import { Viewer, type LoadedChunk } from './renderer';
import { decodeElementInfo, renderProperties, renderPropertiesHint } from './properties-panel';
import { downloadFile, type SaveFile } from './screenshot';
import {
  attachIdentities,
  renderSpatialTreePanel,
  treeFromHierarchy,
  type SpatialTree,
  type SpatialTreePanel,
  type TreeNode,
} from './spatial-tree';
import { DEFAULT_STREAM_BUDGET, streamModel, type StreamBudget, type StreamProgress, type StreamResult } from './stream-loader';
import { skippedStoreysBlock, storeyCounts } from './skipped-storeys';
import { attachTools, type ViewerTools } from './toolbar';
import type { BboxMm } from './types';
import type { Vector3 } from 'three';

export { formatBytes, ON_DEMAND_BUDGET_FACTOR } from './open-flow';
export { skippedStoreys, storeyCounts } from './skipped-storeys';

/** A pointer that moves further than this between down and up was an orbit drag. */
export const PICK_MAX_DRAG_PX = 4;

export interface ViewerAppOptions {
  source: MeshSource;
  budget?: StreamBudget;
  /** Advisory input size: above it an open warns and continues. */
  inputLimitBytes?: number | null;
  /** Called once per open attempt, before any engine work. */
  onOpenStarted?: () => void;
  /** The largest file the page hands to its engine (the browser's engine takes 512 MiB). */
  maxInputBytes?: number;
  /**
   * How files the page makes (PNG, SVG) leave it: true when written, false when the
   * user cancelled; throws with the reason on failure. The page's default downloads them.
   */
  saveFile?: SaveFile;
}

/** A model on screen as it was, to bring back after a cancelled open. */
interface ShownModel {
  handle: SessionHandle;
  attribution: ModelAttribution | null;
  tree: SpatialTree | null;
  classFilter: ClassFilter | null;
  loaded: LoadedModel | null;
  status: string;
  boundsMm: BboxMm;
  camera: { position: Vector3; target: Vector3; near: number; far: number };
  noGeometry: boolean;
}

export interface Selection {
  instanceIndex: number;
  identity: string | null;
  storeyLevel: number;
  storeyName: string | null;
  /** Every loaded chunk that carries a triangle of the element. */
  chunkIds: number[];
}

/** Up to four chunk ids, then the count of the rest. */
export function formatChunkIds(ids: readonly number[]): string {
  if (ids.length === 0) return '—';
  const shown = ids.slice(0, 4).join(', ');
  return ids.length > 4 ? `${shown}, +${formatCount(ids.length - 4)}` : shown;
}

function required<T extends HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`missing element #${id}`);
  return found as T;
}

const PROPERTIES_PLACEHOLDER = '要素を選択するとプロパティが表示されます。/ Select an element to see its properties.';
const CLASSES_PLACEHOLDER = 'モデルを開くとクラスが表示されます。/ Open a model to see its classes.';
const CLASSES_UNSUPPORTED =
  'このエンジンは空間ツリーを返さないため、クラス一覧はありません（分離は使えます）。/ This engine build reports no spatial tree, so there is no class list (isolation still works).';

const EMPTY_TREE: SpatialTree = { roots: [], byInstance: new Map(), nodeCount: 0 };

const NO_GEOMETRY_VIEW = 'このモデルには表示できる形状がありません。/ This model has no geometry to show.';
/** Said of a file that ends before its closing keywords and opened with what it held. */
export const CUT_SHORT_STATUS = 'ファイルが途中で切れています。読めた部分だけを表示しています / The file ends early; showing what could be read';

const NO_GEOMETRY_STATUS =
  'このモデルには描画可能なジオメトリがありません（manifest の chunk 数が 0。IFC としては妥当で、表現形状を持たないだけです）。';

/** The page's controller; one per page, shared by every shell. */
export class ViewerApp implements OpenTarget {
  readonly viewer: Viewer;
  readonly tools: ViewerTools;
  readonly loader: OpenFlow;
  private readonly source: MeshSource;
  private readonly budget: StreamBudget;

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
  private readonly diag: DiagnosticsPanel;
  private readonly viewMessage: HTMLElement;

  private loaded: LoadedModel | null = null;
  private index = new HierarchyIndex();
  private sessionHandle: SessionHandle | null = null;
  private selection: Selection | null = null;
  private hierarchy: ModelHierarchy | null = null;
  private panel: SpatialTreePanel | null = null;
  private tree: SpatialTree | null = null;
  private classFilter: ClassFilter | null = null;
  private refreshClassList: (() => void) | null = null;
  /** The model before the one streaming in, kept until the new one is whole. */
  private previous: ShownModel | null = null;
  private attribution: ModelAttribution | null = null;
  private restoreAbort: AbortController | null = null;
  /** The status that describes the model on screen, put back after a Cancel. */
  private modelStatus: string;
  /** Bumped by every selection, so a late answer for an older one is dropped. */
  private propertiesRequest = 0;
  private dragDepth = 0;
  private pointerDown: { x: number; y: number } | null = null;
  private readonly listeners: [EventTarget, string, EventListener][] = [];

  constructor(options: ViewerAppOptions) {
    this.source = options.source;
    this.budget = options.budget ?? DEFAULT_STREAM_BUDGET;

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
    this.diag = new DiagnosticsPanel(required);
    this.viewMessage = required('view-message');
    this.modelStatus = this.statusEl.textContent ?? '';

    this.loader = new OpenFlow(
      this,
      {
        source: this.source,
        budget: this.budget,
        inputLimitBytes: options.inputLimitBytes ?? null,
        onOpenStarted: options.onOpenStarted,
        maxInputBytes: options.maxInputBytes ?? MAX_INPUT_BYTES,
      },
      required,
    );
    this.viewer = new Viewer(this.canvasHost, { grid: true });
    this.diag.set('diag-shell', this.source.shell);
    this.fillFixturePicker();
    this.wire();
    this.tools = attachTools({
      viewer: this.viewer,
      host: this.canvasHost,
      source: this.source,
      session: () => this.sessionHandle,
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
      saveFile: options.saveFile ?? downloadFile,
      setStatus: (text) => this.setStatus(text),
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

  // ---- opening (the open flow does the work) ----

  openBlob(name: string, file: Blob): Promise<void> {
    return this.loader.openBlob(name, file);
  }
  openBytes(name: string, bytes: Uint8Array, attribution: ModelAttribution | null = null): Promise<void> {
    return this.loader.openBytes(name, bytes, attribution);
  }
  openFixture(attribution: ModelAttribution): Promise<void> {
    return this.loader.openFixture(attribution);
  }
  cancelOpen(): void {
    this.loader.cancel();
  }
  /** True while an open is in progress, its stream included. */
  get loading(): boolean {
    return this.loader.loading;
  }
  get opening(): boolean {
    return this.loader.opening;
  }
  /** Loads chunks the budget left out, at the user's request, into the model on screen. */
  async loadChunks(chunkIds: readonly number[]): Promise<void> {
    const loaded = this.loaded;
    if (!loaded) return;
    await this.loader.loadChunks(loaded, chunkIds, () => {
      for (const button of this.hierarchyHost.querySelectorAll<HTMLButtonElement>('.skipped-storeys button')) button.disabled = true;
    });
  }

  // ---- what the open flow reports ----

  get session(): SessionHandle | null {
    return this.sessionHandle;
  }

  replaceModel(handle: SessionHandle, _name: string, tree: SpatialTree | null, attribution: ModelAttribution | null): void {
    const previous = this.sessionHandle;
    this.restoreAbort?.abort();
    this.releasePrevious();
    // Kept open until the new model is whole: a Cancel meanwhile brings it back.
    if (previous !== null && previous !== handle) this.previous = this.snapshot(previous);
    this.sessionHandle = handle;
    this.attribution = attribution;
    this.viewer.clear();
    this.viewMessage.hidden = true;
    this.select(null, false);
    this.showHierarchyPlaceholder();
    renderAttributionPanel(this.attributionEl, attribution);
    this.resetSessionDiagnostics();
    this.index = new HierarchyIndex();
    this.tree = tree;
    this.classFilter = new ClassFilter(tree ?? EMPTY_TREE);
    this.applyClassFilter();
  }

  showNoGeometry(cutShort: boolean): void {
    this.releasePrevious();
    this.setModelStatus(cutShort ? `${CUT_SHORT_STATUS}／${NO_GEOMETRY_STATUS}` : NO_GEOMETRY_STATUS);
    this.viewMessage.textContent = NO_GEOMETRY_VIEW;
    this.viewMessage.hidden = false;
    this.setDiag('diag-stream', 'no renderable geometry');
  }

  chunkAdded(chunk: LoadedChunk): void {
    this.index.add(chunk);
  }

  modelLoaded(model: LoadedModel, result: StreamResult): void {
    this.releasePrevious();
    this.loaded = model;
    this.renderClassPanel(this.tree !== null);
    this.renderTree();
    this.renderProgress(result);
    this.setDiag(
      'diag-stream',
      result.budgetExhausted ? `budget reached — ${formatCount(result.skippedChunks)} chunk skipped` : 'complete',
    );
    this.writeLoadedStatus(result.failedChunks);
  }

  chunksLoaded(model: LoadedModel, result: StreamResult): void {
    // Hidden classes and isolation apply to the new chunks too.
    this.applyClassFilter();
    this.renderTree();
    const visible = this.viewer.loadedChunks.length;
    this.setDiag(
      'diag-chunks',
      `${formatCount(visible)} / ${formatCount(model.manifest.chunks.length)} loaded` +
        (model.skipped.size > 0 ? ` (${formatCount(model.skipped.size)} skipped)` : ''),
    );
    this.setDiag('diag-stream', model.skipped.size > 0 ? `budget reached — ${formatCount(model.skipped.size)} chunk skipped` : 'complete');
    this.writeLoadedStatus(result.failedChunks);
  }

  forgetSession(handle: SessionHandle): void {
    if (this.sessionHandle !== handle) return;
    this.sessionHandle = null;
    this.releasePrevious();
  }

  /** What brings the model on screen back: its session, panels' state and camera. */
  private snapshot(handle: SessionHandle): ShownModel {
    const camera = this.viewer.camera;
    return {
      handle,
      attribution: this.attribution,
      tree: this.tree,
      classFilter: this.classFilter,
      loaded: this.loaded,
      status: this.modelStatus,
      boundsMm: this.viewer.modelBoundsMm,
      camera: { position: camera.position.clone(), target: this.viewer.controls.target.clone(), near: camera.near, far: camera.far },
      noGeometry: !this.viewMessage.hidden,
    };
  }

  /** The model before is not coming back: its session closes. */
  private releasePrevious(): void {
    const previous = this.previous;
    this.previous = null;
    if (previous && previous.handle !== this.sessionHandle) void this.source.close(previous.handle).catch(() => undefined);
  }

  async restorePrevious(): Promise<void> {
    const previous = this.previous;
    this.previous = null;
    if (!previous) return;
    const cancelled = this.sessionHandle;
    this.sessionHandle = previous.handle;
    this.attribution = previous.attribution;
    if (cancelled !== null && cancelled !== previous.handle) void this.source.close(cancelled).catch(() => undefined);
    this.viewer.clear();
    this.select(null, false);
    this.showHierarchyPlaceholder();
    renderAttributionPanel(this.attributionEl, previous.attribution);
    this.resetSessionDiagnostics();
    this.index = new HierarchyIndex();
    this.tree = previous.tree;
    this.classFilter = previous.classFilter;
    this.applyClassFilter();
    this.modelStatus = previous.status;
    const loaded = previous.loaded;
    if (previous.noGeometry || !loaded) {
      this.viewMessage.textContent = NO_GEOMETRY_VIEW;
      this.viewMessage.hidden = !previous.noGeometry;
      return;
    }
    // Its chunks come again from its session, which the engine kept.
    const abort = new AbortController();
    this.restoreAbort = abort;
    this.viewer.setGuidTable(loaded.guidTable);
    const result = await streamModel(this.source, loaded.handle, loaded.manifest, this.viewer, {
      budget: { maxChunks: Number.MAX_SAFE_INTEGER, maxEstimatedVertices: Number.MAX_SAFE_INTEGER },
      chunkIds: loaded.manifest.chunks.map((c) => c.chunk_id).filter((id) => !loaded.skipped.has(id)),
      bounds: previous.boundsMm,
      guidTableKnown: true,
      signal: abort.signal,
      onChunkLoaded: (chunk) => this.index.add(chunk),
    });
    if (abort.signal.aborted || this.sessionHandle !== previous.handle) return;
    this.restoreAbort = null;
    const { position, target, near, far } = previous.camera;
    this.viewer.camera.near = near;
    this.viewer.camera.far = far;
    this.viewer.camera.position.copy(position);
    this.viewer.controls.target.copy(target);
    this.viewer.camera.updateProjectionMatrix();
    this.viewer.controls.update();
    this.viewer.requestRender();
    this.loaded = loaded;
    this.renderClassPanel(this.tree !== null);
    this.renderTree();
    this.renderProgress(result);
    this.setDiag('diag-stream', 'restored');
    this.setStatus(previous.status);
    await this.refreshSessionDiagnostics(loaded.handle, () => this.sessionHandle === loaded.handle);
  }

  restoreModelStatus(): void {
    this.setStatus(this.modelStatus);
  }

  clearError(): void {
    this.errorEl.hidden = true;
    this.errorEl.replaceChildren();
  }

  diagText(id: OpenDiagnostic): string {
    return this.diag.text(id);
  }

  resetSessionDiagnostics(): void {
    this.diag.resetSession();
  }

  /** The status of a finished load: what is shown, what was left out, what failed. */
  private writeLoadedStatus(failedChunks: number): void {
    const loaded = this.loaded;
    if (!loaded) return;
    const failed =
      (failedChunks > 0 ? `／${failedChunks} chunk が構築に失敗しました` : '') + (loaded.cutShort ? `／${CUT_SHORT_STATUS}` : '');
    if (loaded.skipped.size === 0) {
      this.setModelStatus('読み込み完了' + failed);
      return;
    }
    const { shown, total } = storeyCounts(loaded.manifest, loaded.skipped);
    this.setModelStatus(
      `表示予算に達したため ${loaded.skipped.size} chunk を省略しました（${shown} / ${total} 階を表示 / ${shown} of ${total} storeys shown）` + failed,
    );
  }

  /** Draws the tree panel of the loaded model, with the storeys left out and their load buttons. */
  private renderTree(): void {
    const loaded = this.loaded;
    if (!loaded) return;
    const hierarchy = this.index.build(loaded.guidTable);
    this.hierarchy = hierarchy;
    // Without the engine's tree the elements are listed by storey, by their identities.
    const tree = this.tree ?? treeFromHierarchy(hierarchy);
    if (this.tree) attachIdentities(this.tree, loaded.guidTable);
    this.panel = renderSpatialTreePanel(this.hierarchyHost, tree, {
      onSelect: (node) => this.select(this.selectionForNode(node), true),
      onStoreyVisibilityChanged: (chunkIds, visible) => this.viewer.setChunksVisible(chunkIds, visible),
      isNotLoaded: (chunkIds) => chunkIds.length > 0 && chunkIds.every((id) => loaded.skipped.has(id)),
    });
    if (loaded.treeFailure !== null) {
      const note = document.createElement('p');
      note.className = 'hint tree-failure';
      note.textContent = `空間ツリーを読めなかったため GUID で表示しています / The spatial tree could not be read, so elements are listed by GUID: ${loaded.treeFailure}`;
      this.hierarchyHost.prepend(note);
    }
    if (loaded.skipped.size > 0) {
      this.hierarchyHost.prepend(
        skippedStoreysBlock(loaded, {
          loadedVertices: this.viewer.loadedChunks.reduce((sum, c) => sum + c.vertexCount, 0),
          budget: this.budget,
          load: (chunkIds) => void this.loadChunks(chunkIds),
        }),
      );
    }
    // A selection made while the model streamed is marked in the new tree.
    this.panel.highlight(this.selection?.instanceIndex ?? null);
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

  // ---- selection ----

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
    // The tools' name tag follows the selection itself, also when no overlay changed.
    this.tools?.selectionChanged();
    // An element whose vertices are not loaded is neither washed nor framed.
    this.focusButton.disabled = !drawn;
    this.isolateButton.disabled = !selection || this.classFilter === null;
    void this.showProperties(selection);
    if (selection && focus) this.flyToSelection();
  }

  /** Fills the properties panel for the selection. */
  private async showProperties(selection: Selection | null): Promise<void> {
    const request = ++this.propertiesRequest;
    const handle = this.sessionHandle;
    if (!selection || handle === null) {
      renderPropertiesHint(this.propertiesHost, PROPERTIES_PLACEHOLDER);
      return;
    }
    renderPropertiesHint(this.propertiesHost, '読み込み中… / Loading…');
    try {
      const json = await this.source.elementInfo(handle, selection.instanceIndex);
      if (request !== this.propertiesRequest) return;
      renderProperties(this.propertiesHost, decodeElementInfo(json));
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

  // ---- status, failures, diagnostics ----

  setStatus(message: string): void {
    this.statusEl.textContent = message;
  }

  /** A status that describes the model on screen (kept to put back after a Cancel). */
  private setModelStatus(message: string): void {
    this.modelStatus = message;
    this.setStatus(message);
  }

  /**
   * Shows a failure: the message, then the thrown text verbatim when there is one. With
   * plain words, those lead and the engine's text waits behind a collapsed details.
   */
  fail(error: IfcEngineError, words: PlainWords | null = null): void {
    this.setModelStatus('失敗しました');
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
    summary.textContent = "エンジンの原文 / the engine's text";
    const raw = document.createElement('span');
    raw.textContent = engineText;
    details.append(summary, raw);
    this.errorEl.replaceChildren(lead, details);
  }

  clearFixtureSelection(): void {
    this.fixtureSelect.value = '';
  }

  setDiag(id: DiagnosticId, text: string): void {
    this.diag.set(id, text);
  }

  renderProgress(p: StreamProgress): void {
    this.diag.progress(p);
  }

  async refreshSessionDiagnostics(handle: SessionHandle, isCurrent: () => boolean): Promise<void> {
    const stats = await this.source.stats(handle);
    const linear = await this.source.linearMemoryBytes();
    if (isCurrent()) this.diag.session(stats, linear);
  }

  /** Stops listening to the page and releases the renderer. */
  dispose(): void {
    this.loader.dispose();
    this.restoreAbort?.abort();
    for (const [target, type, listener] of this.listeners) target.removeEventListener(type, listener);
    this.listeners.length = 0;
    this.tools.dispose();
    this.viewer.dispose();
  }
}
