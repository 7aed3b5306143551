// The section tool: one plane across X, Y or Z (flip and position from its panel, or
// Shift+drag in the view), or a box around the selection or the whole model.

import type { Vec3 } from './navigation';
import type { Viewer } from './renderer';
import { Listeners, toolButton } from './tool-button';

export type SectionAxis = 'x' | 'y' | 'z';

const AXIS_INDEX: Record<SectionAxis, number> = { x: 0, y: 1, z: 2 };

export interface SectionState {
  axis: SectionAxis;
  flip: boolean;
  fraction: number;
}

/** The clipping planes of a section plane through a box (world millimetres). */
export function sectionPlanes(box: readonly number[], section: SectionState): { normal: Vec3; pointMm: Vec3 }[] {
  const k = AXIS_INDEX[section.axis];
  const at = box[k]! + (box[k + 3]! - box[k]!) * section.fraction;
  const normal: Vec3 = [0, 0, 0];
  // Kept: below the cut, or above it when flipped.
  normal[k] = section.flip ? 1 : -1;
  const point: Vec3 = [0, 0, 0];
  point[k] = at;
  return [{ normal, pointMm: point }];
}

/** The six planes of a box around `around`, padded by 2 % of its largest side (at least 2 mm). */
export function sectionBoxPlanes(around: readonly number[]): { normal: Vec3; pointMm: Vec3 }[] {
  const pad = 0.02 * Math.max(around[3]! - around[0]!, around[4]! - around[1]!, around[5]! - around[2]!, 100);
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
  return planes;
}

export class SectionTool {
  readonly panel: HTMLElement;
  private readonly slider: HTMLInputElement;
  private readonly axisButtons = new Map<SectionAxis, HTMLButtonElement>();
  private section: SectionState | null = null;
  private box = false;
  private readonly listeners = new Listeners();
  /** Called when the plane or the box turns on or off. */
  onStateChange: (plane: boolean, box: boolean) => void = () => undefined;

  constructor(
    private readonly viewer: Viewer,
    host: HTMLElement,
    private readonly selectedInstance: () => number | null,
  ) {
    this.panel = document.createElement('div');
    this.panel.id = 'section-panel';
    this.panel.className = 'tool-panel';
    this.panel.hidden = true;
    for (const axis of ['x', 'y', 'z'] as const) {
      const b = toolButton(axis.toUpperCase(), `Cut across ${axis.toUpperCase()}`, `section-axis-${axis}`);
      b.addEventListener('click', () => this.setSection({ axis }));
      this.axisButtons.set(axis, b);
      this.panel.append(b);
    }
    const flip = toolButton('⇅', 'Flip the kept side / 反転', 'section-flip');
    flip.addEventListener('click', () => this.setSection({ flip: !(this.section?.flip ?? false) }));
    this.slider = document.createElement('input');
    this.slider.type = 'range';
    this.slider.id = 'section-position';
    this.slider.min = '0';
    this.slider.max = '1000';
    this.slider.value = '500';
    this.slider.title = 'Section position (or Shift+drag in the view) / 断面位置（ビュー上で Shift+ドラッグ）';
    this.slider.addEventListener('input', () => this.setSection({ fraction: Number(this.slider.value) / 1000 }));
    this.panel.append(flip, this.slider);
    host.append(this.panel);
    this.wireDrag(host);
  }

  // Shift+drag on the view moves the plane: up the screen moves it towards the top of its axis.
  private wireDrag(host: HTMLElement): void {
    const canvas = this.viewer.renderer.domElement;
    let drag: { y: number; fraction: number } | null = null;
    this.listeners.on(
      host,
      'pointerdown',
      (event) => {
        const e = event as PointerEvent;
        if (!this.section || !e.shiftKey || e.target !== canvas || e.button !== 0) return;
        e.stopPropagation();
        drag = { y: e.clientY, fraction: this.section.fraction };
      },
      { capture: true },
    );
    this.listeners.on(window, 'pointermove', (event) => {
      const e = event as PointerEvent;
      if (!drag || !this.section) return;
      const height = Math.max(canvas.getBoundingClientRect().height, 1);
      const fraction = Math.max(0, Math.min(1, drag.fraction + (drag.y - e.clientY) / height));
      this.setSection({ fraction });
    });
    this.listeners.on(window, 'pointerup', () => {
      drag = null;
    });
  }

  togglePlane(): void {
    if (this.section) {
      this.section = null;
      this.apply();
      return;
    }
    this.box = false;
    this.section = { axis: 'z', flip: false, fraction: 0.5 };
    this.slider.value = '500';
    this.apply();
  }

  /** Sets the section plane (turning it on when off); what is beyond the plane is cut away. */
  setSection(change: Partial<SectionState>): void {
    this.box = false;
    this.section = { ...(this.section ?? { axis: 'z', flip: false, fraction: 0.5 }), ...change };
    this.slider.value = String(Math.round(this.section.fraction * 1000));
    this.apply();
  }

  toggleBox(): void {
    this.section = null;
    this.box = !this.box;
    this.apply();
  }

  private apply(): void {
    const viewer = this.viewer;
    this.panel.hidden = this.section === null;
    this.onStateChange(this.section !== null, this.box);
    const bounds = viewer.modelBoundsMm;
    if (this.section) {
      viewer.setClipPlanesMm(sectionPlanes(bounds, this.section));
      for (const [axis, b] of this.axisButtons) b.classList.toggle('is-on', axis === this.section.axis);
      return;
    }
    if (this.box) {
      const selected = this.selectedInstance();
      const chunkIds = viewer.loadedChunks.map((c) => c.chunkId);
      const around = (selected !== null && viewer.instanceBoundsMm(selected, chunkIds)) || bounds;
      viewer.setClipPlanesMm(sectionBoxPlanes(around));
      return;
    }
    viewer.setClipPlanesMm(null);
  }

  /** Back to no section (a new model). */
  reset(): void {
    this.section = null;
    this.box = false;
    this.panel.hidden = true;
    this.onStateChange(false, false);
    this.viewer.setClipPlanesMm(null);
  }

  dispose(): void {
    this.listeners.removeAll();
    this.panel.remove();
  }
}
