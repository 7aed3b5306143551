// The camera and how the user moves it: the orbit controls, the wheel zooming about the
// point under the cursor, the orbit pivot at the depth of what was pressed, framing an
// element or the whole model (with a short eased move), preset views, the orthographic
// view and the limits that keep the model within reach.

import { OrthographicCamera, PerspectiveCamera, Plane, Vector3 } from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import {
  clampPose,
  clampZoomFactor,
  orthoHalfHeight,
  pivotPose,
  presetPose,
  wheelFactor,
  zoomAbout,
  type Pose,
  type PresetView,
  type Vec3,
} from './navigation';
import { MM_TO_M, type ModelSpace } from './model-space';
import type { Picker } from './picking';
import type { BboxMm } from './types';

export const CAMERA_TWEEN_MS = 300;
export const MIN_FOCUS_RADIUS_M = 0.6;
export const FOCUS_PADDING = 1.35;
export const DEFAULT_VIEW_DIRECTION: readonly [number, number, number] = Object.freeze([1, -1, 0.75]) as readonly [
  number,
  number,
  number,
];
export const CAMERA_FOV_DEG = 50;
export const CONTROLS_DAMPING_FACTOR = 0.08;

interface CameraPose {
  position: Vector3;
  target: Vector3;
  near: number;
  far: number;
}

interface CameraTween {
  fromPosition: Vector3;
  fromTarget: Vector3;
  toPosition: Vector3;
  toTarget: Vector3;
  startMs: number;
  durationMs: number;
}

function easeInOutCubic(t: number): number {
  return t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2;
}

function now(): number {
  return performance.now();
}

/** What the camera needs from the rest of the view. */
export interface NavigationContext {
  host: HTMLElement;
  canvas: HTMLCanvasElement;
  space: ModelSpace;
  picker: Picker;
  /** Whether a model is on screen (the limits apply only then). */
  hasModel(): boolean;
  requestRender(): void;
}

export class CameraNavigation {
  readonly camera: PerspectiveCamera;
  readonly controls: OrbitControls;
  private readonly orthoCamera = new OrthographicCamera(-1, 1, 1, -1, 0.1, 5000);
  private orthographic = false;
  private tween: CameraTween | null = null;
  private userDriving = false;
  private pointerHeld = false;
  /** Whether a press moves the orbit pivot to the depth of the point under it. */
  orbitAtCursor = true;
  private readonly ctx: NavigationContext;
  private readonly onWheel = (event: WheelEvent) => {
    event.preventDefault();
    this.zoomAt(event.clientX, event.clientY, wheelFactor(event.deltaY));
  };
  private readonly onPointerDown = (event: PointerEvent) => this.handlePointerDown(event);
  private readonly onPointerUp = () => {
    this.pointerHeld = false;
    window.removeEventListener('pointerup', this.onPointerUp);
    this.ctx.requestRender();
  };

  constructor(ctx: NavigationContext) {
    this.ctx = ctx;
    this.camera = new PerspectiveCamera(CAMERA_FOV_DEG, 1, 0.1, 5000);
    this.camera.up.set(0, 0, 1);
    this.camera.position.set(20, -20, 15);
    this.orthoCamera.up.set(0, 0, 1);

    this.controls = new OrbitControls(this.camera, ctx.canvas);
    this.controls.enableDamping = true;
    this.controls.dampingFactor = CONTROLS_DAMPING_FACTOR;
    this.controls.target.set(0, 0, 0);
    // The user owns the camera from the first gesture on: a move in progress stops.
    this.controls.addEventListener('start', () => {
      this.tween = null;
      this.userDriving = true;
      ctx.requestRender();
    });
    this.controls.addEventListener('end', () => ctx.requestRender());
    this.controls.addEventListener('change', () => ctx.requestRender());
    // The wheel zooms about the cursor, not about the orbit target.
    this.controls.enableZoom = false;
    this.controls.update();
    ctx.canvas.addEventListener('wheel', this.onWheel, { passive: false });
    // Before the orbit's own handler, so the pivot is in place when the drag starts.
    ctx.host.addEventListener('pointerdown', this.onPointerDown, { capture: true });
  }

  /**
   * One display frame's camera work: advances a move, applies damping and the limits.
   * True when the view is moving (a frame is due at once).
   */
  step(timeMs: number): boolean {
    const tweening = this.tween !== null;
    this.advanceTween(timeMs);
    const changed = this.controls.update();
    if (this.userDriving) this.keepInReach();
    if (!changed && !tweening && !this.pointerHeld) this.userDriving = false;
    return tweening || changed || this.pointerHeld;
  }

  /** Stops a move in progress where it is. */
  stop(): void {
    this.tween = null;
  }

  setAspect(aspect: number): void {
    this.camera.aspect = aspect;
    this.camera.updateProjectionMatrix();
  }

  /** The camera the scene is drawn and picked with. */
  get viewCamera(): PerspectiveCamera | OrthographicCamera {
    if (!this.orthographic) return this.camera;
    // The orthographic view follows the orbit camera: same pose, a width that frames
    // what the perspective view shows at the target's distance.
    const o = this.orthoCamera;
    const distance = this.camera.position.distanceTo(this.controls.target);
    const half = orthoHalfHeight(distance, this.camera.fov);
    o.left = -half * this.camera.aspect;
    o.right = half * this.camera.aspect;
    o.top = half;
    o.bottom = -half;
    o.near = -this.camera.far;
    o.far = this.camera.far;
    o.position.copy(this.camera.position);
    o.quaternion.copy(this.camera.quaternion);
    o.updateProjectionMatrix();
    o.updateMatrixWorld();
    return o;
  }

  get isOrthographic(): boolean {
    return this.orthographic;
  }

  setOrthographic(on: boolean): void {
    this.orthographic = on;
    this.ctx.requestRender();
  }

  get moving(): boolean {
    return this.tween !== null;
  }

  private get pose(): Pose {
    return { position: this.camera.position.toArray() as Vec3, target: this.controls.target.toArray() as Vec3 };
  }

  private setPose(pose: Pose): void {
    this.camera.position.set(...pose.position);
    this.controls.target.set(...pose.target);
  }

  private fitDistance(radius: number, padding: number): number {
    const a = (this.camera.fov * Math.PI) / 180;
    const b = 2 * Math.atan(Math.tan(a / 2) * this.camera.aspect);
    return (radius / Math.sin(Math.min(a, b) / 2)) * padding;
  }

  private wholeModelPose(): CameraPose {
    const r = this.ctx.space.radiusM(0.5);
    const d = this.fitDistance(r, 1.15);
    const direction = new Vector3(...DEFAULT_VIEW_DIRECTION).normalize();
    return {
      position: direction.multiplyScalar(d),
      target: new Vector3(0, 0, 0),
      near: Math.max(d / 5000, 0.01),
      far: 8 * d + 8 * r,
    };
  }

  private applyPose(pose: CameraPose, durationMs: number): void {
    this.ctx.requestRender();
    // Clipping planes jump at once; only position and target move.
    this.camera.near = pose.near;
    this.camera.far = pose.far;
    this.camera.updateProjectionMatrix();
    if (durationMs <= 0) {
      this.tween = null;
      this.camera.position.copy(pose.position);
      this.controls.target.copy(pose.target);
      this.controls.update();
      return;
    }
    this.tween = {
      fromPosition: this.camera.position.clone(),
      fromTarget: this.controls.target.clone(),
      toPosition: pose.position.clone(),
      toTarget: pose.target.clone(),
      startMs: now(),
      durationMs,
    };
  }

  private advanceTween(timeMs: number): void {
    const tween = this.tween;
    if (!tween) return;
    const t = tween.durationMs <= 0 ? 1 : Math.min((timeMs - tween.startMs) / tween.durationMs, 1);
    const e = easeInOutCubic(Math.max(t, 0));
    this.camera.position.lerpVectors(tween.fromPosition, tween.toPosition, e);
    this.controls.target.lerpVectors(tween.fromTarget, tween.toTarget, e);
    if (t >= 1) this.tween = null;
  }

  /** Frames a box, keeping the current viewing direction. */
  focusBoundsMm(bboxMm: BboxMm, durationMs: number = CAMERA_TWEEN_MS): void {
    const [x0, y0, z0, x1, y1, z1] = bboxMm;
    const target = this.ctx.space.toSceneM([(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2]);
    const sizeM = new Vector3(x1 - x0, y1 - y0, z1 - z0).multiplyScalar(MM_TO_M);
    const r = Math.max(0.5 * sizeM.length(), MIN_FOCUS_RADIUS_M);
    const d = this.fitDistance(r, FOCUS_PADDING);
    const direction = this.camera.position.clone().sub(this.controls.target);
    if (direction.lengthSq() < 1e-12) direction.set(...DEFAULT_VIEW_DIRECTION);
    direction.normalize();
    const modelRadius = this.ctx.space.radiusM(r);
    this.applyPose(
      {
        position: target.clone().addScaledVector(direction, d),
        target,
        near: Math.max(d / 100, 0.02),
        far: 4 * d + 8 * modelRadius,
      },
      durationMs,
    );
  }

  /** Moves to a preset view of the whole model. */
  setPresetView(view: PresetView, durationMs: number = CAMERA_TWEEN_MS): void {
    const whole = this.wholeModelPose();
    const pose = presetPose(view, [0, 0, 0], whole.position.length());
    this.applyPose(
      { position: new Vector3(...pose.position), target: new Vector3(...pose.target), near: whole.near, far: whole.far },
      durationMs,
    );
  }

  /** Frames the whole model. */
  fitAll(durationMs: number = CAMERA_TWEEN_MS): void {
    this.applyPose(this.wholeModelPose(), durationMs);
  }

  /** Pulls the camera back within reach of the model after a user's move. */
  private keepInReach(): void {
    if (!this.ctx.hasModel()) return;
    const clamped = clampPose(this.pose, this.ctx.space.sceneBox);
    const p = this.pose;
    const moved =
      clamped.position.some((c, k) => Math.abs(c - p.position[k]!) > 1e-9) ||
      clamped.target.some((c, k) => Math.abs(c - p.target[k]!) > 1e-9);
    if (moved) {
      this.setPose(clamped);
      this.camera.lookAt(this.controls.target);
    }
  }

  /** The scene point under a pointer, or on the plane through the target facing the camera. */
  private anchorAt(clientX: number, clientY: number, usePick: boolean): Vec3 | null {
    const picker = this.ctx.picker;
    const ndc = picker.toNdc(clientX, clientY);
    if (!ndc) return null;
    if (usePick) {
      const surface = picker.pickSurface(clientX, clientY, this.viewCamera);
      if (surface) return this.ctx.space.toSceneM(surface.hit.pointMm).toArray() as Vec3;
    }
    const raycaster = picker.raycaster;
    raycaster.setFromCamera(ndc, this.viewCamera);
    const normal = this.camera.getWorldDirection(new Vector3());
    const plane = new Plane().setFromNormalAndCoplanarPoint(normal, this.controls.target);
    const point = raycaster.ray.intersectPlane(plane, new Vector3());
    return point ? (point.toArray() as Vec3) : null;
  }

  /** Zooms by `factor` about the scene point under the pointer, within the model's limits. */
  zoomAt(clientX: number, clientY: number, factor: number): void {
    const anchor = this.anchorAt(clientX, clientY, false) ?? (this.controls.target.toArray() as Vec3);
    const allowed = this.ctx.hasModel() ? clampZoomFactor(this.pose, factor, this.ctx.space.sceneBox) : factor;
    this.tween = null;
    this.setPose(zoomAbout(this.pose, anchor, allowed));
    this.camera.lookAt(this.controls.target);
    this.controls.update();
    this.ctx.requestRender();
  }

  private handlePointerDown(event: PointerEvent): void {
    if (event.target !== this.ctx.canvas) return;
    this.pointerHeld = true;
    window.addEventListener('pointerup', this.onPointerUp);
    if (!this.orbitAtCursor || event.button !== 0 || !this.ctx.hasModel()) return;
    // Orbit about the depth of what was pressed, without moving the view.
    const point = this.anchorAt(event.clientX, event.clientY, true);
    if (!point) return;
    this.tween = null;
    this.setPose(pivotPose(this.pose, point, this.orthographic));
  }

  /** The benchmark orbit's step: turns the camera about the target by `angle` radians. */
  turnAboutTarget(angle: number): void {
    this.tween = null;
    const target = this.controls.target;
    const p = this.camera.position.clone().sub(target);
    p.set(p.x * Math.cos(angle) - p.y * Math.sin(angle), p.x * Math.sin(angle) + p.y * Math.cos(angle), p.z);
    this.camera.position.copy(target).add(p);
    this.camera.lookAt(target);
  }

  /** Forgets a move in progress before the next model. */
  reset(): void {
    this.tween = null;
  }

  dispose(): void {
    this.ctx.canvas.removeEventListener('wheel', this.onWheel);
    this.ctx.host.removeEventListener('pointerdown', this.onPointerDown, { capture: true });
    window.removeEventListener('pointerup', this.onPointerUp);
    this.controls.dispose();
  }
}
