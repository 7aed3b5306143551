// The storey plan panel: the engine's plan projection of one storey drawn as SVG beside
// the 3D view. Drag pans, the wheel zooms about the pointer, a click on an outline
// selects that element in 3D, and the selection is marked in the plan.

import { formatMetres } from './measure';
import type { MeshSource, SessionHandle } from './mesh-source';
import {
  PLAN_OPTIONS,
  decodePlanChunk,
  decodePlanManifest,
  planSvgMarkup,
  planViewBox,
  zoomViewBox,
  type PlanDrawing,
  type PlanManifest,
  openingStorey,
} from './plan-view';
import { CLICK_SLOP_PX, Listeners, toolButton } from './tool-button';

/** What the plan needs from the page. */
export interface PlanContext {
  source: MeshSource;
  session(): SessionHandle | null;
  /** The identity table of the model in 3D. */
  identities(): readonly string[];
  selectedInstance(): number | null;
  select(instanceIndex: number): void;
  /** Hands the drawing on screen to the SVG export. */
  exportSvg(): void;
}

export class PlanPanel {
  readonly panel: HTMLElement;
  private readonly canvas: HTMLElement;
  private readonly status: HTMLElement;
  private readonly select: HTMLSelectElement;
  private plan: { session: SessionHandle; manifest: PlanManifest } | null = null;
  private drawing: PlanDrawing | null = null;
  private viewBox: number[] = [0, 0, 1, 1];
  private request = 0;
  private readonly listeners = new Listeners();
  /** Called when the panel opens or closes. */
  onStateChange: (open: boolean) => void = () => undefined;

  constructor(
    private readonly ctx: PlanContext,
    host: HTMLElement,
  ) {
    this.panel = document.createElement('div');
    this.panel.id = 'plan-panel';
    this.panel.hidden = true;
    const header = document.createElement('div');
    header.className = 'plan-header';
    this.select = document.createElement('select');
    this.select.id = 'plan-storey';
    this.select.addEventListener('change', () => void this.draw(Number(this.select.value)));
    const exportSvg = toolButton('SVG', 'Save the plan as SVG / SVG 保存', 'plan-export');
    exportSvg.addEventListener('click', () => ctx.exportSvg());
    const fit = toolButton('⤢', 'Fit the plan / 全体', 'plan-fit');
    fit.addEventListener('click', () => this.fit());
    const close = toolButton('×', 'Close the plan / 閉じる', 'plan-close');
    close.addEventListener('click', () => this.close());
    this.status = document.createElement('span');
    this.status.id = 'plan-status';
    this.status.className = 'plan-status';
    header.append(this.select, fit, exportSvg, close, this.status);
    this.canvas = document.createElement('div');
    this.canvas.id = 'plan-canvas';
    const legend = document.createElement('div');
    legend.className = 'plan-legend';
    legend.innerHTML =
      '<span class="plan-key plan-key-cut">cut / 切断</span><span class="plan-key plan-key-projected">below / 見下げ</span>' +
      '<span class="plan-key plan-key-grid">grid / 通り芯</span><span class="plan-key plan-key-mep">MEP</span>';
    this.panel.append(header, this.canvas, legend);
    host.append(this.panel);
    this.wire();
  }

  // Drag pans, the wheel zooms about the pointer, a click selects.
  private wire(): void {
    let down: { x: number; y: number; box: number[] } | null = null;
    this.listeners.on(this.canvas, 'pointerdown', (event) => {
      const e = event as PointerEvent;
      down = { x: e.clientX, y: e.clientY, box: [...this.viewBox] };
    });
    this.listeners.on(this.canvas, 'pointermove', (event) => {
      const e = event as PointerEvent;
      if (!down || (e.buttons & 1) === 0) return;
      const scale = this.unitsPerPixel();
      this.setViewBox([down.box[0]! - (e.clientX - down.x) * scale, down.box[1]! - (e.clientY - down.y) * scale, down.box[2]!, down.box[3]!]);
    });
    this.listeners.on(this.canvas, 'pointerup', (event) => {
      const e = event as PointerEvent;
      const pressed = down;
      down = null;
      if (!pressed || Math.hypot(e.clientX - pressed.x, e.clientY - pressed.y) > CLICK_SLOP_PX) return;
      this.clicked(e.target);
    });
    this.listeners.on(
      this.canvas,
      'wheel',
      (event) => {
        const e = event as WheelEvent;
        e.preventDefault();
        const at = this.pointAt(e.clientX, e.clientY);
        if (at) this.setViewBox(zoomViewBox(this.viewBox, at, Math.pow(1.15, Math.sign(e.deltaY))));
      },
      { passive: false },
    );
  }

  get isOpen(): boolean {
    return !this.panel.hidden;
  }

  async toggle(): Promise<void> {
    if (this.isOpen) {
      this.close();
      return;
    }
    await this.open();
  }

  /** Opens the panel on a storey (when not given, the one nearest elevation 0 with a drawing). */
  async open(chunkId?: number): Promise<boolean> {
    const session = this.ctx.session();
    this.panel.hidden = false;
    this.onStateChange(true);
    if (session === null) {
      this.status.textContent = 'Open a model first / モデルを開いてください';
      return false;
    }
    try {
      if (!this.plan || this.plan.session !== session) {
        this.status.textContent = '…';
        const manifest = decodePlanManifest(await this.ctx.source.projectionManifest(session, JSON.stringify(PLAN_OPTIONS)));
        this.plan = { session, manifest };
        this.select.replaceChildren(
          ...manifest.storeys.map((s) => {
            const option = document.createElement('option');
            option.value = String(s.chunkId);
            option.textContent = `${s.name ?? `#${s.chunkId}`} (${formatMetres(s.elevationMm, 2)})`;
            return option;
          }),
        );
      }
      const first = chunkId ?? openingStorey(this.plan.manifest.storeys)?.chunkId;
      if (first === undefined) {
        this.status.textContent = 'No storeys / 階がありません';
        return false;
      }
      this.select.value = String(first);
      return await this.draw(first);
    } catch (cause) {
      this.status.textContent = `Plan failed / 平面図を作れませんでした: ${cause instanceof Error ? cause.message : String(cause)}`;
      return false;
    }
  }

  private async draw(chunkId: number): Promise<boolean> {
    const plan = this.plan;
    if (!plan) return false;
    const request = ++this.request;
    this.status.textContent = '…';
    try {
      const raw = await this.ctx.source.projectionChunk(plan.session, plan.manifest.projectionId, chunkId);
      if (request !== this.request) return false;
      const drawing = decodePlanChunk(raw.header, raw.blob);
      this.drawing = drawing;
      this.viewBox = planViewBox(drawing);
      this.canvas.innerHTML = planSvgMarkup(drawing, this.viewBox);
      this.markSelection();
      this.status.textContent = `${drawing.primitives.length} lines`;
      return true;
    } catch (cause) {
      if (request !== this.request) return false;
      this.status.textContent = `Plan failed / 平面図を作れませんでした: ${cause instanceof Error ? cause.message : String(cause)}`;
      return false;
    }
  }

  close(): void {
    this.panel.hidden = true;
    this.onStateChange(false);
  }

  private fit(): void {
    if (this.drawing) this.setViewBox(planViewBox(this.drawing));
  }

  private setViewBox(box: number[]): void {
    this.viewBox = box;
    this.canvas.querySelector('svg')?.setAttribute('viewBox', box.join(' '));
  }

  /** SVG units per screen pixel (the view box keeps its aspect by fitting inside the panel). */
  private unitsPerPixel(): number {
    const rect = this.canvas.getBoundingClientRect();
    const [, , w, h] = this.viewBox as [number, number, number, number];
    return Math.max(w / Math.max(rect.width, 1), h / Math.max(rect.height, 1));
  }

  private pointAt(clientX: number, clientY: number): [number, number] | null {
    const svg = this.canvas.querySelector('svg');
    const matrix = svg?.getScreenCTM?.();
    if (!svg || !matrix) return null;
    const p = new DOMPoint(clientX, clientY).matrixTransform(matrix.inverse());
    return [p.x, p.y];
  }

  /** Selects the element of a clicked outline in 3D. */
  private clicked(target: EventTarget | null): void {
    const shape = (target as Element | null)?.closest?.('[data-guid]');
    const guid = shape?.getAttribute('data-guid');
    if (!guid) return;
    const index = this.ctx.identities().indexOf(guid);
    if (index < 0) {
      this.status.textContent = `${shape?.querySelector('title')?.textContent ?? guid}: not in the 3D view / 3D にありません`;
      return;
    }
    this.ctx.select(index);
    this.markSelection();
  }

  /** Marks the selected element's outlines in the plan. */
  markSelection(): void {
    const selected = this.ctx.selectedInstance();
    const guid = selected !== null ? this.ctx.identities()[selected] : undefined;
    for (const shape of this.canvas.querySelectorAll('[data-guid]')) {
      shape.classList.toggle('plan-selected', guid !== undefined && shape.getAttribute('data-guid') === guid);
    }
  }

  /** The plan on screen as an SVG document, or null. */
  svg(): string | null {
    return this.drawing ? planSvgMarkup(this.drawing) : null;
  }

  /** A new model: the plan of the old one goes. */
  reset(): void {
    // The engine drops a closed session's projections with it; this frees one sooner.
    const plan = this.plan;
    if (plan) void this.ctx.source.closeProjection(plan.session, plan.manifest.projectionId).catch(() => undefined);
    this.plan = null;
    this.drawing = null;
    this.canvas.replaceChildren();
    this.select.replaceChildren();
    this.close();
  }

  dispose(): void {
    this.listeners.removeAll();
    this.panel.remove();
  }
}
