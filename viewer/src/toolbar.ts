// The 3D view's tools: a toolbar over the view (fit, preset views, orthographic, section
// plane and box, measurement, X-ray, plan view, PNG export, help), the keyboard
// shortcuts, and the storey plan panel. Built from code, so every shell that hosts the
// controller gets the same tools without copying markup.

import './tools.css';
import {
  BufferGeometry,
  Float32BufferAttribute,
  LineBasicMaterial,
  LineSegments,
  Points,
  PointsMaterial,
} from 'three';
import type { MeshSource, SessionHandle } from './mesh-source';
import { SNAP_RADIUS_PX, distanceMm, formatMetres, snapPoint, type SnapResult } from './measure';
import type { PresetView, Vec3 } from './navigation';
import {
  PLAN_OPTIONS,
  decodePlanChunk,
  decodePlanManifest,
  planSvgMarkup,
  planViewBox,
  zoomViewBox,
  type PlanDrawing,
  type PlanManifest,
} from './plan-view';
import type { Viewer } from './renderer';
import { canvasPng, downloadText, downloadUrl, timestampedName } from './screenshot';
import { SHORTCUT_HELP, isTypingTarget, shortcutFor, type ShortcutAction } from './shortcuts';

/** What the tools need from the page's controller. */
export interface ToolsContext {
  viewer: Viewer;
  /** The element the canvas lives in; the toolbar and panels are laid over it. */
  host: HTMLElement;
  source: MeshSource;
  session(): SessionHandle | null;
  selectedInstance(): number | null;
  /** A readable name of an element (its name and class), or null. */
  elementName(instanceIndex: number): string | null;
  /** Selects an element by instance index (null clears), without moving the camera. */
  select(instanceIndex: number | null): void;
  fitSelection(): void;
  isolateSelection(): void;
  showAll(): void;
  open(): void;
}

export type SectionAxis = 'x' | 'y' | 'z';

const AXIS_INDEX: Record<SectionAxis, number> = { x: 0, y: 1, z: 2 };
const SNAP_COLOURS: Record<SnapResult['kind'], number> = { vertex: 0xfacc15, edge: 0x38bdf8, surface: 0xf472b6 };
const MEASURE_COLOR = 0xfacc15;
/** A press that moves further than this was a drag, not a click. */
const CLICK_SLOP_PX = 4;

function button(label: string, title: string, id: string): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.id = id;
  b.className = 'tool-button';
  b.textContent = label;
  b.title = title;
  return b;
}

/** The tools of one page; `dispose` removes them. */
export class ViewerTools {
  readonly toolbar: HTMLElement;
  readonly sectionPanel: HTMLElement;
  readonly readout: HTMLElement;
  /** The selected element's name, kept in view also when the element is hidden or inside another. */
  readonly selectionLabel: HTMLElement;
  readonly helpPanel: HTMLElement;
  readonly planPanel: HTMLElement;
  private readonly planCanvas: HTMLElement;
  private readonly planStatus: HTMLElement;
  private readonly planSelect: HTMLSelectElement;
  private readonly sectionSlider: HTMLInputElement;
  private readonly ctx: ToolsContext;
  private readonly viewer: Viewer;
  private readonly buttons = new Map<string, HTMLButtonElement>();
  private readonly cleanups: (() => void)[] = [];

  // Section state.
  private section: { axis: SectionAxis; flip: boolean; fraction: number } | null = null;
  private sectionBox = false;

  // Measurement state.
  private measuring = false;
  private measureStart: Vec3 | null = null;
  /** The last measured length in millimetres, or null. */
  lastMeasureMm: number | null = null;
  private readonly measureLine: LineSegments;
  private readonly snapMarker: Points;
  private readonly endMarkers: Points;
  private measureDown: { x: number; y: number } | null = null;
  private hoverPending = false;

  // Plan state.
  private plan: { session: SessionHandle; manifest: PlanManifest } | null = null;
  private planDrawing: PlanDrawing | null = null;
  private planViewBoxNow: number[] = [0, 0, 1, 1];
  private planRequest = 0;

  constructor(ctx: ToolsContext) {
    this.ctx = ctx;
    this.viewer = ctx.viewer;

    this.toolbar = document.createElement('div');
    this.toolbar.id = 'tools-toolbar';
    this.toolbar.setAttribute('role', 'toolbar');
    const add = (label: string, title: string, id: string, action: () => void) => {
      const b = button(label, title, id);
      b.addEventListener('click', () => action());
      this.buttons.set(id, b);
      this.toolbar.append(b);
      return b;
    };
    add('⤢', 'Fit all (F) / 全体表示', 'tool-fit', () => this.run('fit-all'));
    add('Top', 'Top view (1) / 上面', 'tool-view-top', () => this.run('view-top'));
    add('Front', 'Front view (2) / 正面', 'tool-view-front', () => this.run('view-front'));
    add('Side', 'Side view (3) / 側面', 'tool-view-side', () => this.run('view-side'));
    add('Iso', 'Iso view (4) / 等角', 'tool-view-iso', () => this.run('view-iso'));
    add('Ortho', 'Orthographic (5, P) / 平行投影', 'tool-ortho', () => this.run('toggle-orthographic'));
    add('Section', 'Section plane / 断面', 'tool-section', () => this.toggleSection());
    add('Box', 'Section box around the selection or the model / 断面ボックス', 'tool-section-box', () =>
      this.toggleSectionBox(),
    );
    add('Measure', 'Measure a distance (Esc cancels) / 計測', 'tool-measure', () => this.setMeasuring(!this.measuring));
    add('X-ray', 'X-ray all but the selection / X 線表示', 'tool-xray', () => this.toggleXray());
    add('Plan', 'Storey plan / 平面図', 'tool-plan', () => void this.togglePlan());
    add('PNG', 'Save the view as PNG / PNG 保存', 'tool-screenshot', () => this.screenshot());
    add('?', 'Keyboard shortcuts (?) / ショートカット', 'tool-help', () => this.run('help'));

    this.selectionLabel = document.createElement('div');
    this.selectionLabel.id = 'selection-label';
    this.selectionLabel.className = 'tool-selection';
    this.selectionLabel.hidden = true;
    this.toolbar.append(this.selectionLabel);

    this.readout = document.createElement('div');
    this.readout.id = 'measure-readout';
    this.readout.className = 'tool-readout';
    this.readout.hidden = true;

    // The section panel: axis, flip and position.
    this.sectionPanel = document.createElement('div');
    this.sectionPanel.id = 'section-panel';
    this.sectionPanel.className = 'tool-panel';
    this.sectionPanel.hidden = true;
    for (const axis of ['x', 'y', 'z'] as const) {
      const b = button(axis.toUpperCase(), `Cut across ${axis.toUpperCase()}`, `section-axis-${axis}`);
      b.addEventListener('click', () => this.setSection({ axis }));
      this.buttons.set(b.id, b);
      this.sectionPanel.append(b);
    }
    const flip = button('⇅', 'Flip the kept side / 反転', 'section-flip');
    flip.addEventListener('click', () => this.setSection({ flip: !(this.section?.flip ?? false) }));
    this.sectionSlider = document.createElement('input');
    this.sectionSlider.type = 'range';
    this.sectionSlider.id = 'section-position';
    this.sectionSlider.min = '0';
    this.sectionSlider.max = '1000';
    this.sectionSlider.value = '500';
    this.sectionSlider.title = 'Section position (or Shift+drag in the view) / 断面位置（ビュー上で Shift+ドラッグ）';
    this.sectionSlider.addEventListener('input', () => this.setSection({ fraction: Number(this.sectionSlider.value) / 1000 }));
    this.sectionPanel.append(flip, this.sectionSlider);

    this.helpPanel = document.createElement('div');
    this.helpPanel.id = 'shortcut-help';
    this.helpPanel.className = 'tool-panel';
    this.helpPanel.hidden = true;
    const list = document.createElement('dl');
    for (const [keys, what] of SHORTCUT_HELP) {
      const dt = document.createElement('dt');
      dt.textContent = keys;
      const dd = document.createElement('dd');
      dd.textContent = what;
      list.append(dt, dd);
    }
    this.helpPanel.append(list);

    // The plan panel.
    this.planPanel = document.createElement('div');
    this.planPanel.id = 'plan-panel';
    this.planPanel.hidden = true;
    const planHeader = document.createElement('div');
    planHeader.className = 'plan-header';
    this.planSelect = document.createElement('select');
    this.planSelect.id = 'plan-storey';
    this.planSelect.addEventListener('change', () => void this.drawPlan(Number(this.planSelect.value)));
    const exportSvg = button('SVG', 'Save the plan as SVG / SVG 保存', 'plan-export');
    exportSvg.addEventListener('click', () => this.exportPlan());
    const fitPlan = button('⤢', 'Fit the plan / 全体', 'plan-fit');
    fitPlan.addEventListener('click', () => this.fitPlan());
    const close = button('×', 'Close the plan / 閉じる', 'plan-close');
    close.addEventListener('click', () => this.closePlan());
    this.planStatus = document.createElement('span');
    this.planStatus.id = 'plan-status';
    this.planStatus.className = 'plan-status';
    planHeader.append(this.planSelect, fitPlan, exportSvg, close, this.planStatus);
    this.planCanvas = document.createElement('div');
    this.planCanvas.id = 'plan-canvas';
    const legend = document.createElement('div');
    legend.className = 'plan-legend';
    legend.innerHTML =
      '<span class="plan-key plan-key-cut">cut / 切断</span><span class="plan-key plan-key-projected">below / 見下げ</span>' +
      '<span class="plan-key plan-key-grid">grid / 通り芯</span><span class="plan-key plan-key-mep">MEP</span>';
    this.planPanel.append(planHeader, this.planCanvas, legend);

    ctx.host.append(this.toolbar, this.sectionPanel, this.readout, this.helpPanel, this.planPanel);

    // Measurement drawing: the line, its two ends and the snap marker under the pointer.
    this.measureLine = new LineSegments(
      new BufferGeometry(),
      new LineBasicMaterial({ color: MEASURE_COLOR, depthTest: false, transparent: true }),
    );
    this.endMarkers = new Points(
      new BufferGeometry(),
      new PointsMaterial({ color: MEASURE_COLOR, size: 9, sizeAttenuation: false, depthTest: false, transparent: true }),
    );
    this.snapMarker = new Points(
      new BufferGeometry(),
      new PointsMaterial({ color: SNAP_COLOURS.vertex, size: 12, sizeAttenuation: false, depthTest: false, transparent: true }),
    );
    for (const object of [this.measureLine, this.endMarkers, this.snapMarker]) {
      object.renderOrder = 2000;
      object.frustumCulled = false;
      object.visible = false;
      this.viewer.overlayRoot.add(object);
    }

    this.wire();
    this.viewer.onClear(() => this.reset());
    this.viewer.onHighlightChange(() => this.showSelectionName());
    this.installBenchmarkHook();
  }

  private listen(target: EventTarget, type: string, listener: (event: Event) => void, options?: AddEventListenerOptions): void {
    target.addEventListener(type, listener, options);
    this.cleanups.push(() => target.removeEventListener(type, listener, options));
  }

  private wire(): void {
    this.listen(window, 'keydown', (event) => {
      const e = event as KeyboardEvent;
      if (e.defaultPrevented || isTypingTarget(e.target)) return;
      const action = shortcutFor(e);
      if (!action) return;
      e.preventDefault();
      this.run(action);
    });
    // Shift+drag on the view moves the section plane: up the screen moves it towards
    // the top of its axis.
    let sectionDrag: { y: number; fraction: number } | null = null;
    this.listen(
      this.ctx.host,
      'pointerdown',
      (event) => {
        const e = event as PointerEvent;
        if (!this.section || !e.shiftKey || e.target !== this.viewer.renderer.domElement || e.button !== 0) return;
        e.stopPropagation();
        sectionDrag = { y: e.clientY, fraction: this.section.fraction };
      },
      { capture: true },
    );
    this.listen(window, 'pointermove', (event) => {
      const e = event as PointerEvent;
      if (!sectionDrag || !this.section) return;
      const height = Math.max(this.viewer.renderer.domElement.getBoundingClientRect().height, 1);
      const fraction = Math.max(0, Math.min(1, sectionDrag.fraction + (sectionDrag.y - e.clientY) / height));
      this.setSection({ fraction });
    });
    this.listen(window, 'pointerup', () => {
      sectionDrag = null;
    });
    // In measure mode a press places a point; the orbit and the selection wait.
    this.listen(
      this.ctx.host,
      'pointerdown',
      (event) => {
        const e = event as PointerEvent;
        if (!this.measuring || e.target !== this.viewer.renderer.domElement || e.button !== 0) return;
        e.stopPropagation();
        this.measureDown = { x: e.clientX, y: e.clientY };
      },
      { capture: true },
    );
    this.listen(
      window,
      'pointerup',
      (event) => {
        const e = event as PointerEvent;
        const down = this.measureDown;
        this.measureDown = null;
        if (!down || !this.measuring) return;
        if (Math.hypot(e.clientX - down.x, e.clientY - down.y) > CLICK_SLOP_PX) return;
        this.measureClick(e.clientX, e.clientY);
      },
      { capture: true },
    );
    this.listen(this.viewer.renderer.domElement, 'pointermove', (event) => {
      if (!this.measuring || this.hoverPending) return;
      const e = event as PointerEvent;
      this.hoverPending = true;
      // At most one snap search per frame.
      requestAnimationFrame(() => {
        this.hoverPending = false;
        if (this.measuring) this.showSnap(e.clientX, e.clientY);
      });
    });
    // The plan panel: drag pans, the wheel zooms about the pointer, a click selects.
    let planDown: { x: number; y: number; box: number[] } | null = null;
    this.listen(this.planCanvas, 'pointerdown', (event) => {
      const e = event as PointerEvent;
      planDown = { x: e.clientX, y: e.clientY, box: [...this.planViewBoxNow] };
    });
    this.listen(this.planCanvas, 'pointermove', (event) => {
      const e = event as PointerEvent;
      if (!planDown || (e.buttons & 1) === 0) return;
      const scale = this.planUnitsPerPixel();
      this.setPlanViewBox([
        planDown.box[0]! - (e.clientX - planDown.x) * scale,
        planDown.box[1]! - (e.clientY - planDown.y) * scale,
        planDown.box[2]!,
        planDown.box[3]!,
      ]);
    });
    this.listen(this.planCanvas, 'pointerup', (event) => {
      const e = event as PointerEvent;
      const down = planDown;
      planDown = null;
      if (!down || Math.hypot(e.clientX - down.x, e.clientY - down.y) > CLICK_SLOP_PX) return;
      this.planClick(e.target);
    });
    this.listen(
      this.planCanvas,
      'wheel',
      (event) => {
        const e = event as WheelEvent;
        e.preventDefault();
        const at = this.planPointAt(e.clientX, e.clientY);
        if (at) this.setPlanViewBox(zoomViewBox(this.planViewBoxNow, at, Math.pow(1.15, Math.sign(e.deltaY))));
      },
      { passive: false },
    );
  }

  /** Performs one shortcut or toolbar action. */
  run(action: ShortcutAction): void {
    const viewer = this.viewer;
    const presets: Partial<Record<ShortcutAction, PresetView>> = {
      'view-top': 'top',
      'view-front': 'front',
      'view-side': 'side',
      'view-iso': 'iso',
    };
    const preset = presets[action];
    if (preset) {
      viewer.setPresetView(preset);
      return;
    }
    switch (action) {
      case 'open':
        this.ctx.open();
        break;
      case 'fit-all':
        viewer.fitAll();
        break;
      case 'fit-selection':
        this.ctx.fitSelection();
        break;
      case 'clear-selection':
        // Escape first cancels a measurement in progress, then the selection.
        if (this.measuring) this.setMeasuring(false);
        else if (!this.helpPanel.hidden) this.helpPanel.hidden = true;
        else this.ctx.select(null);
        break;
      case 'hide-selection': {
        const selected = this.ctx.selectedInstance();
        if (selected !== null) viewer.hideInstances([selected]);
        break;
      }
      case 'isolate-selection':
        this.ctx.isolateSelection();
        break;
      case 'show-all':
        viewer.showHiddenInstances();
        this.ctx.showAll();
        break;
      case 'toggle-orthographic':
        viewer.setOrthographic(!viewer.isOrthographic);
        this.buttons.get('tool-ortho')?.classList.toggle('is-on', viewer.isOrthographic);
        break;
      case 'help':
        this.helpPanel.hidden = !this.helpPanel.hidden;
        break;
    }
  }

  /** Writes the selection's name over the view, marked when the element is hidden. */
  private showSelectionName(): void {
    const selected = this.ctx.selectedInstance();
    this.selectionLabel.hidden = selected === null;
    if (selected === null) return;
    const name = this.ctx.elementName(selected) ?? this.viewer.identities[selected] ?? `#${selected}`;
    const hidden = !this.viewer.isInstanceVisible(selected);
    this.selectionLabel.textContent = hidden ? `${name} — hidden / 非表示` : name;
    this.selectionLabel.classList.toggle('is-hidden', hidden);
    this.markPlanSelection();
  }

  // ---- section ----

  private toggleSection(): void {
    if (this.section) {
      this.section = null;
      this.applySection();
      return;
    }
    this.sectionBox = false;
    this.section = { axis: 'z', flip: false, fraction: 0.5 };
    this.sectionSlider.value = '500';
    this.applySection();
  }

  /** Sets the section plane (turning it on when off); what is beyond the plane is cut away. */
  setSection(change: Partial<{ axis: SectionAxis; flip: boolean; fraction: number }>): void {
    this.sectionBox = false;
    this.section = { ...(this.section ?? { axis: 'z', flip: false, fraction: 0.5 }), ...change };
    this.sectionSlider.value = String(Math.round(this.section.fraction * 1000));
    this.applySection();
  }

  private toggleSectionBox(): void {
    this.section = null;
    this.sectionBox = !this.sectionBox;
    this.applySection();
  }

  private applySection(): void {
    const viewer = this.viewer;
    this.sectionPanel.hidden = this.section === null;
    this.buttons.get('tool-section')?.classList.toggle('is-on', this.section !== null);
    this.buttons.get('tool-section-box')?.classList.toggle('is-on', this.sectionBox);
    const box = viewer.modelBoundsMm;
    if (this.section) {
      const { axis, flip, fraction } = this.section;
      const k = AXIS_INDEX[axis];
      const at = box[k]! + (box[k + 3]! - box[k]!) * fraction;
      const normal: Vec3 = [0, 0, 0];
      // Kept: below the cut, or above it when flipped.
      normal[k] = flip ? 1 : -1;
      const point: Vec3 = [0, 0, 0];
      point[k] = at;
      viewer.setClipPlanesMm([{ normal, pointMm: point }]);
      for (const a of ['x', 'y', 'z']) this.buttons.get(`section-axis-${a}`)?.classList.toggle('is-on', a === axis);
      return;
    }
    if (this.sectionBox) {
      const selected = this.ctx.selectedInstance();
      const chunkIds = viewer.loadedChunks.map((c) => c.chunkId);
      const around = (selected !== null && viewer.instanceBoundsMm(selected, chunkIds)) || box;
      const pad = 0.02 * Math.max(around[3] - around[0], around[4] - around[1], around[5] - around[2], 100);
      const planes: { normal: Vec3; pointMm: Vec3 }[] = [];
      for (let k = 0; k < 3; k++) {
        const low: Vec3 = [0, 0, 0];
        low[k] = 1;
        const lowPoint: Vec3 = [0, 0, 0];
        lowPoint[k] = around[k]! - pad;
        const high: Vec3 = [0, 0, 0];
        high[k] = -1;
        const highPoint: Vec3 = [0, 0, 0];
        highPoint[k] = around[k + 3]! + pad;
        planes.push({ normal: low, pointMm: lowPoint }, { normal: high, pointMm: highPoint });
      }
      viewer.setClipPlanesMm(planes);
      return;
    }
    viewer.setClipPlanesMm(null);
  }

  // ---- measurement ----

  setMeasuring(on: boolean): void {
    this.measuring = on;
    this.measureStart = null;
    this.buttons.get('tool-measure')?.classList.toggle('is-on', on);
    this.viewer.renderer.domElement.classList.toggle('is-measuring', on);
    this.snapMarker.visible = false;
    if (!on) {
      this.measureLine.visible = false;
      this.endMarkers.visible = false;
      this.readout.hidden = true;
    } else {
      this.readout.hidden = false;
      this.readout.textContent = 'Click the first point / 始点をクリック';
    }
    this.viewer.requestRender();
  }

  /**
   * The snapped point under the pointer, or null where nothing is drawn. A thorough
   * search also looks at the triangles around the pointer, so a click just beside a
   * thin element's corner still finds that corner.
   */
  snapAt(clientX: number, clientY: number, thorough = false): SnapResult | null {
    const project = (p: Vec3) => this.viewer.projectMm(p);
    const cursor: [number, number] = [clientX, clientY];
    const offsets: [number, number][] = [[0, 0]];
    if (thorough) {
      for (const r of [SNAP_RADIUS_PX / 2, SNAP_RADIUS_PX]) {
        for (let k = 0; k < 8; k++) offsets.push([Math.cos((k * Math.PI) / 4) * r, Math.sin((k * Math.PI) / 4) * r]);
      }
    }
    let atCursor: SnapResult | null = null;
    let best: { snap: SnapResult; rank: number; distance: number; depth: number } | null = null;
    const rank: Record<SnapResult['kind'], number> = { vertex: 0, edge: 1, surface: 2 };
    for (const [dx, dy] of offsets) {
      const surface = this.viewer.pickSurface(clientX + dx, clientY + dy);
      if (!surface) continue;
      const snap = snapPoint(cursor, surface.hit.pointMm, surface.triangleMm, project);
      if (dx === 0 && dy === 0) atCursor = snap;
      if (snap.kind === 'surface') continue;
      const at = project(snap.pointMm);
      const distance = at ? Math.hypot(at[0] - clientX, at[1] - clientY) : Infinity;
      // Of corners that look alike on screen, the nearest to the eye is the one seen:
      // the same corner a storey below projects a pixel or two away.
      const depth = this.viewer.toSceneM(snap.pointMm).distanceTo(this.viewer.viewCamera.position);
      const candidate = { snap, rank: rank[snap.kind], distance, depth };
      if (!best || candidate.rank < best.rank) best = candidate;
      else if (candidate.rank === best.rank) {
        const sameDepth = Math.abs(candidate.depth - best.depth) < 0.01 * best.depth;
        if (sameDepth ? candidate.distance < best.distance : candidate.depth < best.depth) best = candidate;
      }
    }
    return best?.snap ?? atCursor;
  }

  private showSnap(clientX: number, clientY: number): void {
    const snap = this.snapAt(clientX, clientY);
    this.snapMarker.visible = snap !== null;
    if (snap) {
      setPoints(this.snapMarker.geometry, [this.viewer.toSceneM(snap.pointMm).toArray() as Vec3]);
      (this.snapMarker.material as PointsMaterial).color.setHex(SNAP_COLOURS[snap.kind]);
    }
    this.viewer.requestRender();
  }

  /** Places a measurement point at a page position (the first, then the second). */
  measureClick(clientX: number, clientY: number): void {
    const snap = this.snapAt(clientX, clientY, true);
    if (!snap) return;
    const start = this.measureStart;
    const viewer = this.viewer;
    if (!start || this.measureLine.visible) {
      this.measureStart = snap.pointMm;
      this.measureLine.visible = false;
      setPoints(this.endMarkers.geometry, [viewer.toSceneM(snap.pointMm).toArray() as Vec3]);
      this.endMarkers.visible = true;
      this.readout.textContent = 'Click the second point / 終点をクリック';
    } else {
      const a = viewer.toSceneM(start).toArray() as Vec3;
      const b = viewer.toSceneM(snap.pointMm).toArray() as Vec3;
      setPoints(this.measureLine.geometry, [a, b]);
      setPoints(this.endMarkers.geometry, [a, b]);
      this.measureLine.visible = true;
      const mm = distanceMm(start, snap.pointMm);
      this.lastMeasureMm = mm;
      const d = (k: number) => formatMetres(Math.abs(snap.pointMm[k]! - start[k]!));
      this.readout.textContent = `${formatMetres(mm)}  (Δx ${d(0)}, Δy ${d(1)}, Δz ${d(2)})`;
    }
    this.readout.hidden = false;
    viewer.requestRender();
  }

  // ---- X-ray, screenshot ----

  private toggleXray(): void {
    this.viewer.setXray(!this.viewer.xrayEnabled);
    this.buttons.get('tool-xray')?.classList.toggle('is-on', this.viewer.xrayEnabled);
  }

  /** The current view as a PNG data URL. */
  snapshotPng(): string {
    return canvasPng(this.viewer.renderer.domElement, () => this.viewer.drawStill());
  }

  private screenshot(): void {
    downloadUrl(this.snapshotPng(), timestampedName('png'));
  }

  // ---- plan ----

  private async togglePlan(): Promise<void> {
    if (!this.planPanel.hidden) {
      this.closePlan();
      return;
    }
    await this.openPlan();
  }

  /** Opens the plan panel on a storey (the first when not given). */
  async openPlan(chunkId?: number): Promise<boolean> {
    const session = this.ctx.session();
    this.planPanel.hidden = false;
    this.buttons.get('tool-plan')?.classList.toggle('is-on', true);
    if (session === null) {
      this.planStatus.textContent = 'Open a model first / モデルを開いてください';
      return false;
    }
    if (!this.ctx.source.projectionManifest) {
      this.planStatus.textContent = 'This engine cannot draw plans / このエンジンは平面図に対応していません';
      return false;
    }
    try {
      if (!this.plan || this.plan.session !== session) {
        this.planStatus.textContent = '…';
        const json = await this.ctx.source.projectionManifest(session, JSON.stringify(PLAN_OPTIONS));
        if (json === null) {
          this.planStatus.textContent = 'This engine cannot draw plans / このエンジンは平面図に対応していません';
          return false;
        }
        const manifest = decodePlanManifest(json);
        this.plan = { session, manifest };
        this.planSelect.replaceChildren(
          ...manifest.storeys.map((s) => {
            const option = document.createElement('option');
            option.value = String(s.chunkId);
            option.textContent = `${s.name ?? `#${s.chunkId}`} (${formatMetres(s.elevationMm, 2)})`;
            return option;
          }),
        );
      }
      const first = chunkId ?? this.plan.manifest.storeys[0]?.chunkId;
      if (first === undefined) {
        this.planStatus.textContent = 'No storeys / 階がありません';
        return false;
      }
      this.planSelect.value = String(first);
      return await this.drawPlan(first);
    } catch (cause) {
      this.planStatus.textContent = `Plan failed / 平面図を作れませんでした: ${cause instanceof Error ? cause.message : String(cause)}`;
      return false;
    }
  }

  private async drawPlan(chunkId: number): Promise<boolean> {
    const plan = this.plan;
    const source = this.ctx.source;
    if (!plan || !source.projectionChunk) return false;
    const request = ++this.planRequest;
    this.planStatus.textContent = '…';
    try {
      const raw = await source.projectionChunk(plan.session, plan.manifest.projectionId, chunkId);
      if (request !== this.planRequest) return false;
      if (!raw) return false;
      const drawing = decodePlanChunk(raw.header, raw.blob);
      this.planDrawing = drawing;
      this.planViewBoxNow = planViewBox(drawing);
      this.planCanvas.innerHTML = planSvgMarkup(drawing, this.planViewBoxNow);
      this.markPlanSelection();
      this.planStatus.textContent = `${drawing.primitives.length} lines`;
      return true;
    } catch (cause) {
      if (request !== this.planRequest) return false;
      this.planStatus.textContent = `Plan failed / 平面図を作れませんでした: ${cause instanceof Error ? cause.message : String(cause)}`;
      return false;
    }
  }

  closePlan(): void {
    this.planPanel.hidden = true;
    this.buttons.get('tool-plan')?.classList.toggle('is-on', false);
  }

  private fitPlan(): void {
    if (this.planDrawing) this.setPlanViewBox(planViewBox(this.planDrawing));
  }

  private setPlanViewBox(box: number[]): void {
    this.planViewBoxNow = box;
    this.planCanvas.querySelector('svg')?.setAttribute('viewBox', box.join(' '));
  }

  /** SVG units per screen pixel (the view box keeps its aspect by fitting inside the panel). */
  private planUnitsPerPixel(): number {
    const rect = this.planCanvas.getBoundingClientRect();
    const [, , w, h] = this.planViewBoxNow as [number, number, number, number];
    return Math.max(w / Math.max(rect.width, 1), h / Math.max(rect.height, 1));
  }

  private planPointAt(clientX: number, clientY: number): [number, number] | null {
    const svg = this.planCanvas.querySelector('svg');
    const matrix = svg?.getScreenCTM?.();
    if (!svg || !matrix) return null;
    const p = new DOMPoint(clientX, clientY).matrixTransform(matrix.inverse());
    return [p.x, p.y];
  }

  /** Selects the element of a clicked outline in 3D. */
  private planClick(target: EventTarget | null): void {
    const shape = (target as Element | null)?.closest?.('[data-guid]');
    const guid = shape?.getAttribute('data-guid');
    if (!guid) return;
    const index = this.viewer.identities.indexOf(guid);
    if (index < 0) {
      this.planStatus.textContent = `${shape?.querySelector('title')?.textContent ?? guid}: not in the 3D view / 3D にありません`;
      return;
    }
    this.ctx.select(index);
    this.markPlanSelection();
  }

  /** Marks the selected element's outlines in the plan. */
  markPlanSelection(): void {
    const selected = this.ctx.selectedInstance();
    const guid = selected !== null ? this.viewer.identities[selected] : undefined;
    for (const shape of this.planCanvas.querySelectorAll('[data-guid]')) {
      shape.classList.toggle('plan-selected', guid !== undefined && shape.getAttribute('data-guid') === guid);
    }
  }

  /** The plan on screen as an SVG document, or null. */
  planSvg(): string | null {
    if (!this.planDrawing) return null;
    return planSvgMarkup(this.planDrawing);
  }

  private exportPlan(): void {
    const svg = this.planSvg();
    if (svg) downloadText(svg, timestampedName('svg'), 'image/svg+xml');
  }

  // ---- lifecycle ----

  /** A new model: every tool goes back to its resting state. */
  private reset(): void {
    this.section = null;
    this.sectionBox = false;
    this.sectionPanel.hidden = true;
    this.viewer.setClipPlanesMm(null);
    for (const id of ['tool-section', 'tool-section-box', 'tool-xray']) this.buttons.get(id)?.classList.remove('is-on');
    this.viewer.setXray(false);
    this.setMeasuring(false);
    // The engine drops a closed session's projections with it; this frees one sooner.
    const plan = this.plan;
    if (plan) void this.ctx.source.closeProjection?.(plan.session, plan.manifest.projectionId).catch(() => undefined);
    this.plan = null;
    this.planDrawing = null;
    this.planCanvas.replaceChildren();
    this.planSelect.replaceChildren();
    this.closePlan();
  }

  private installBenchmarkHook(): void {
    const benchmark = { orbit: (durationMs: number) => this.viewer.orbit(durationMs) };
    const install = () => {
      const w = window as unknown as { quarnix?: Record<string, unknown> };
      w.quarnix = Object.assign(w.quarnix ?? {}, { benchmark, tools: this });
    };
    install();
    // The shell's entry assigns its own handle after the controller is built.
    queueMicrotask(install);
    setTimeout(install, 0);
  }

  dispose(): void {
    for (const cleanup of this.cleanups) cleanup();
    this.cleanups.length = 0;
    for (const element of [this.toolbar, this.sectionPanel, this.readout, this.helpPanel, this.planPanel]) element.remove();
    for (const object of [this.measureLine, this.endMarkers, this.snapMarker]) {
      this.viewer.overlayRoot.remove(object);
      object.geometry.dispose();
      (object.material as LineBasicMaterial | PointsMaterial).dispose();
    }
  }
}

function setPoints(geometry: BufferGeometry, points: Vec3[]): void {
  geometry.setAttribute('position', new Float32BufferAttribute(points.flat(), 3));
  geometry.computeBoundingSphere();
}

/** Builds the tools over a controller's view. */
export function attachTools(ctx: ToolsContext): ViewerTools {
  return new ViewerTools(ctx);
}
