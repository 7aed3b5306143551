// The toolbar over the 3D view: its buttons, the keyboard shortcuts that press them and
// the shortcut help. Each tool lives in its own module (section-tool, measure-tool,
// plan-panel, svg-export, benchmark-orbit, selection-tag); this one only lays out the
// buttons, dispatches the actions and shows which tools are on. Built from code, so
// every shell that hosts the controller gets the same tools without copying markup.

import './tools.css';
import { benchmarkOrbit } from './benchmark-orbit';
import { MeasureTool } from './measure-tool';
import type { MeshSource, SessionHandle } from './mesh-source';
import type { PresetView } from './navigation';
import { PlanPanel } from './plan-panel';
import type { Viewer } from './renderer';
import { canvasPng, dataUrlBytes, saveWithStatus, timestampedName, type SaveFile } from './screenshot';
import { SectionTool, type SectionState } from './section-tool';
import { SelectionTag } from './selection-tag';
import { SHORTCUT_HELP, isTypingTarget, shortcutFor, type ShortcutAction } from './shortcuts';
import { exportPlanSvg } from './svg-export';
import { Listeners, toolButton } from './tool-button';

export type { SectionAxis } from './section-tool';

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
  /** How exported files leave the page. */
  saveFile: SaveFile;
  /** Writes the page's status line. */
  setStatus(text: string): void;
}

/** The tools of one page; `dispose` removes them. */
export class ViewerTools {
  readonly toolbar: HTMLElement;
  readonly helpPanel: HTMLElement;
  readonly section: SectionTool;
  readonly measure: MeasureTool;
  readonly plan: PlanPanel;
  readonly selectionTag: SelectionTag;
  private readonly ctx: ToolsContext;
  private readonly viewer: Viewer;
  private readonly buttons = new Map<string, HTMLButtonElement>();
  private readonly listeners = new Listeners();
  private toolbarObserver: ResizeObserver | null = null;

  constructor(ctx: ToolsContext) {
    this.ctx = ctx;
    const viewer = ctx.viewer;
    this.viewer = viewer;

    this.toolbar = document.createElement('div');
    this.toolbar.id = 'tools-toolbar';
    this.toolbar.setAttribute('role', 'toolbar');
    const add = (label: string, title: string, id: string, action: () => void) => {
      const b = toolButton(label, title, id);
      b.addEventListener('click', () => action());
      this.buttons.set(id, b);
      this.toolbar.append(b);
    };
    add('⤢', 'Fit all (F) / 全体表示', 'tool-fit', () => this.run('fit-all'));
    add('Top', 'Top view (1) / 上面', 'tool-view-top', () => this.run('view-top'));
    add('Front', 'Front view (2) / 正面', 'tool-view-front', () => this.run('view-front'));
    add('Side', 'Side view (3) / 側面', 'tool-view-side', () => this.run('view-side'));
    add('Iso', 'Iso view (4) / 等角', 'tool-view-iso', () => this.run('view-iso'));
    add('Ortho', 'Orthographic (5, P) / 平行投影', 'tool-ortho', () => this.run('toggle-orthographic'));
    add('Section', 'Section plane / 断面', 'tool-section', () => this.section.togglePlane());
    add('Box', 'Section box around the selection or the model / 断面ボックス', 'tool-section-box', () => this.section.toggleBox());
    add('Measure', 'Measure a distance (Esc cancels) / 計測', 'tool-measure', () => this.measure.setMeasuring(!this.measure.measuring));
    add('X-ray', 'X-ray all but the selection / X 線表示', 'tool-xray', () => this.toggleXray());
    add('Plan', 'Storey plan / 平面図', 'tool-plan', () => void this.plan.toggle());
    add('PNG', 'Save the view as PNG / PNG 保存', 'tool-screenshot', () => void this.savePng());
    add('?', 'Keyboard shortcuts (?) / ショートカット', 'tool-help', () => this.run('help'));

    this.selectionTag = new SelectionTag(
      ctx.selectedInstance,
      (i) => ctx.elementName(i) ?? viewer.identities[i] ?? `#${i}`,
      (i) => viewer.isInstanceVisible(i),
    );
    this.toolbar.append(this.selectionTag.element);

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

    ctx.host.append(this.toolbar);
    // The panels sit under the toolbar: a narrow view wraps it onto more rows.
    const placePanels = () => ctx.host.style.setProperty('--tools-bottom', `${this.toolbar.offsetTop + this.toolbar.offsetHeight + 8}px`);
    if (typeof ResizeObserver !== 'undefined') {
      this.toolbarObserver = new ResizeObserver(placePanels);
      this.toolbarObserver.observe(this.toolbar);
    }
    placePanels();
    this.section = new SectionTool(viewer, ctx.host, ctx.selectedInstance);
    this.section.onStateChange = (plane, box) => {
      this.setOn('tool-section', plane);
      this.setOn('tool-section-box', box);
    };
    this.measure = new MeasureTool(viewer, ctx.host);
    this.measure.onStateChange = (on) => this.setOn('tool-measure', on);
    ctx.host.append(this.helpPanel);
    this.plan = new PlanPanel(
      {
        source: ctx.source,
        session: ctx.session,
        identities: () => viewer.identities,
        selectedInstance: ctx.selectedInstance,
        select: (i) => ctx.select(i),
        exportSvg: () => void exportPlanSvg(this.plan.svg(), ctx.saveFile, ctx.setStatus),
      },
      ctx.host,
    );
    this.plan.onStateChange = (open) => this.setOn('tool-plan', open);

    this.listeners.on(window, 'keydown', (event) => {
      const e = event as KeyboardEvent;
      if (e.defaultPrevented || isTypingTarget(e.target)) return;
      const action = shortcutFor(e);
      if (!action) return;
      e.preventDefault();
      this.run(action);
    });
    viewer.onClear(() => this.reset());
    viewer.onHighlightChange(() => this.selectionChanged());
    this.installBenchmarkHook();
  }

  private setOn(id: string, on: boolean): void {
    this.buttons.get(id)?.classList.toggle('is-on', on);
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
        if (this.measure.measuring) this.measure.setMeasuring(false);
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
        this.setOn('tool-ortho', viewer.isOrthographic);
        break;
      case 'help':
        this.helpPanel.hidden = !this.helpPanel.hidden;
        break;
    }
  }

  /** The selection changed (or its visibility did): its name tag and its marks in the plan follow. */
  selectionChanged(): void {
    this.selectionTag.update();
    this.plan.markSelection();
  }

  private toggleXray(): void {
    this.viewer.setXray(!this.viewer.xrayEnabled);
    this.setOn('tool-xray', this.viewer.xrayEnabled);
  }

  /** The current view as a PNG data URL. */
  snapshotPng(): string {
    return canvasPng(this.viewer.renderer.domElement, () => this.viewer.drawStill());
  }

  private async savePng(): Promise<void> {
    await saveWithStatus(this.ctx.saveFile, timestampedName('png'), 'image/png', dataUrlBytes(this.snapshotPng()), this.ctx.setStatus);
  }

  // The tools' entry points that scripted checks of the page use.
  setSection(change: Partial<SectionState>): void {
    this.section.setSection(change);
  }
  planSvg(): string | null {
    return this.plan.svg();
  }

  /** A new model: every tool goes back to its resting state. */
  private reset(): void {
    this.section.reset();
    this.setOn('tool-xray', false);
    this.viewer.setXray(false);
    this.measure.setMeasuring(false);
    this.plan.reset();
  }

  private installBenchmarkHook(): void {
    const benchmark = { orbit: (durationMs: number) => benchmarkOrbit(this.viewer, durationMs) };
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
    this.listeners.removeAll();
    this.toolbarObserver?.disconnect();
    this.section.dispose();
    this.measure.dispose();
    this.plan.dispose();
    this.toolbar.remove();
    this.helpPanel.remove();
  }
}

/** Builds the tools over a controller's view. */
export function attachTools(ctx: ToolsContext): ViewerTools {
  return new ViewerTools(ctx);
}
