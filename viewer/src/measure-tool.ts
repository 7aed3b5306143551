// The measuring tool: two clicks on the model give a distance, each point snapped to a
// corner, an edge or the surface under the pointer; a marker shows the snap while the
// pointer moves. The maths is in measure.ts.

import {
  BufferGeometry,
  Float32BufferAttribute,
  LineBasicMaterial,
  LineSegments,
  Points,
  PointsMaterial,
} from 'three';
import { SNAP_RADIUS_PX, distanceMm, formatMetres, snapPoint, type SnapResult } from './measure';
import type { Vec3 } from './navigation';
import type { Viewer } from './renderer';
import { CLICK_SLOP_PX, Listeners } from './tool-button';

const SNAP_COLOURS: Record<SnapResult['kind'], number> = { vertex: 0xfacc15, edge: 0x38bdf8, surface: 0xf472b6 };
const MEASURE_COLOR = 0xfacc15;

function setPoints(geometry: BufferGeometry, points: Vec3[]): void {
  geometry.setAttribute('position', new Float32BufferAttribute(points.flat(), 3));
  geometry.computeBoundingSphere();
}

export class MeasureTool {
  readonly readout: HTMLElement;
  private active = false;
  private start: Vec3 | null = null;
  /** The last measured length in millimetres, or null. */
  lastMeasureMm: number | null = null;
  private readonly line: LineSegments;
  private readonly snapMarker: Points;
  private readonly endMarkers: Points;
  private down: { x: number; y: number } | null = null;
  private hoverPending = false;
  private readonly listeners = new Listeners();
  /** Called when measuring turns on or off. */
  onStateChange: (on: boolean) => void = () => undefined;

  constructor(
    private readonly viewer: Viewer,
    host: HTMLElement,
  ) {
    this.readout = document.createElement('div');
    this.readout.id = 'measure-readout';
    this.readout.className = 'tool-readout';
    this.readout.hidden = true;
    host.append(this.readout);

    // The line, its two ends and the snap marker under the pointer.
    this.line = new LineSegments(new BufferGeometry(), new LineBasicMaterial({ color: MEASURE_COLOR, depthTest: false, transparent: true }));
    this.endMarkers = new Points(
      new BufferGeometry(),
      new PointsMaterial({ color: MEASURE_COLOR, size: 9, sizeAttenuation: false, depthTest: false, transparent: true }),
    );
    this.snapMarker = new Points(
      new BufferGeometry(),
      new PointsMaterial({ color: SNAP_COLOURS.vertex, size: 12, sizeAttenuation: false, depthTest: false, transparent: true }),
    );
    for (const object of [this.line, this.endMarkers, this.snapMarker]) {
      object.renderOrder = 2000;
      object.frustumCulled = false;
      object.visible = false;
      viewer.overlayRoot.add(object);
    }
    this.wire(host);
  }

  get measuring(): boolean {
    return this.active;
  }

  // A press places a point; the orbit and the selection wait.
  private wire(host: HTMLElement): void {
    const canvas = this.viewer.renderer.domElement;
    this.listeners.on(
      host,
      'pointerdown',
      (event) => {
        const e = event as PointerEvent;
        if (!this.active || e.target !== canvas || e.button !== 0) return;
        e.stopPropagation();
        this.down = { x: e.clientX, y: e.clientY };
      },
      { capture: true },
    );
    this.listeners.on(
      window,
      'pointerup',
      (event) => {
        const e = event as PointerEvent;
        const down = this.down;
        this.down = null;
        if (!down || !this.active) return;
        if (Math.hypot(e.clientX - down.x, e.clientY - down.y) > CLICK_SLOP_PX) return;
        this.measureClick(e.clientX, e.clientY);
      },
      { capture: true },
    );
    this.listeners.on(canvas, 'pointermove', (event) => {
      if (!this.active || this.hoverPending) return;
      const e = event as PointerEvent;
      this.hoverPending = true;
      // At most one snap search per frame.
      requestAnimationFrame(() => {
        this.hoverPending = false;
        if (this.active) this.showSnap(e.clientX, e.clientY);
      });
    });
  }

  setMeasuring(on: boolean): void {
    this.active = on;
    this.start = null;
    this.onStateChange(on);
    this.viewer.renderer.domElement.classList.toggle('is-measuring', on);
    this.snapMarker.visible = false;
    if (!on) {
      this.line.visible = false;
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
    const start = this.start;
    const viewer = this.viewer;
    if (!start || this.line.visible) {
      this.start = snap.pointMm;
      this.line.visible = false;
      setPoints(this.endMarkers.geometry, [viewer.toSceneM(snap.pointMm).toArray() as Vec3]);
      this.endMarkers.visible = true;
      this.readout.textContent = 'Click the second point / 終点をクリック';
    } else {
      const a = viewer.toSceneM(start).toArray() as Vec3;
      const b = viewer.toSceneM(snap.pointMm).toArray() as Vec3;
      setPoints(this.line.geometry, [a, b]);
      setPoints(this.endMarkers.geometry, [a, b]);
      this.line.visible = true;
      const mm = distanceMm(start, snap.pointMm);
      this.lastMeasureMm = mm;
      const d = (k: number) => formatMetres(Math.abs(snap.pointMm[k]! - start[k]!));
      this.readout.textContent = `${formatMetres(mm)}  (Δx ${d(0)}, Δy ${d(1)}, Δz ${d(2)})`;
    }
    this.readout.hidden = false;
    viewer.requestRender();
  }

  dispose(): void {
    this.listeners.removeAll();
    this.readout.remove();
    for (const object of [this.line, this.endMarkers, this.snapMarker]) {
      this.viewer.overlayRoot.remove(object);
      object.geometry.dispose();
      (object.material as LineBasicMaterial | PointsMaterial).dispose();
    }
  }
}
