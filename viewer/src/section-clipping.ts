// Section planes and boxes: the clipping planes of the model, in scene metres. What
// lies on a plane's negative side is cut away from the model (never from the tools'
// overlays), and picking skips it.

import { Color, Plane, Vector3, type WebGLRenderer } from 'three';
import type { Vec3 } from './navigation';
import type { ModelSpace } from './model-space';
import { CUT_FACE_COLOR } from './model-chunks';

export interface ClipPlaneMm {
  normal: Vec3;
  pointMm: Vec3;
}

export class SectionClipping {
  /** 1 while any plane is active; the model materials paint back faces as the cut then. */
  readonly activeUniform = { value: 0 };
  readonly cutColourUniform = { value: new Color(CUT_FACE_COLOR) };
  private planes: Plane[] = [];
  private readonly listeners: ((active: boolean) => void)[] = [];

  constructor(
    private readonly renderer: WebGLRenderer,
    private readonly space: ModelSpace,
  ) {}

  /**
   * Clipping planes in world millimetres (normal, and the point the plane passes
   * through); what lies on the normal's negative side is cut away. Null removes them.
   */
  set(planes: readonly ClipPlaneMm[] | null): void {
    const list = (planes ?? []).map(({ normal, pointMm }) =>
      new Plane().setFromNormalAndCoplanarPoint(new Vector3(...normal).normalize(), this.space.toSceneM(pointMm)),
    );
    this.planes = list;
    this.renderer.clippingPlanes = list;
    this.activeUniform.value = list.length > 0 ? 1 : 0;
    for (const listener of this.listeners) listener(list.length > 0);
  }

  /** Called after every change of the planes, with whether any is active. */
  onChange(listener: (active: boolean) => void): void {
    this.listeners.push(listener);
  }

  get list(): readonly Plane[] {
    return this.planes;
  }

  get count(): number {
    return this.planes.length;
  }

  /** Whether a scene point lies in the part cut away. */
  cutsAway(point: Vector3): boolean {
    return this.planes.some((plane) => plane.distanceToPoint(point) < 0);
  }
}
