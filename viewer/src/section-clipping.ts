// Section planes and boxes: the clipping planes of the model, in scene metres. What
// lies on a plane's negative side is cut away from the model and its selection overlay
// (never from the tools' overlays), picking skips it, and the cut solids are capped.
// The planes are set on the model's materials rather than on the whole renderer, so the
// caps' own passes can be clipped by other planes than the model.

import { Color, Plane, Vector3, type Material, type WebGLRenderer } from 'three';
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
    renderer: WebGLRenderer,
    private readonly space: ModelSpace,
    /** Every material the planes cut, asked afresh at each change (colours come with chunks). */
    private readonly clippedMaterials: () => Iterable<Material>,
  ) {
    renderer.localClippingEnabled = true;
  }

  /**
   * Clipping planes in world millimetres (normal, and the point the plane passes
   * through); what lies on the normal's negative side is cut away. Null removes them.
   */
  set(planes: readonly ClipPlaneMm[] | null): void {
    const list = (planes ?? []).map(({ normal, pointMm }) =>
      new Plane().setFromNormalAndCoplanarPoint(new Vector3(...normal).normalize(), this.space.toSceneM(pointMm)),
    );
    this.planes = list;
    this.applyTo(this.clippedMaterials());
    this.activeUniform.value = list.length > 0 ? 1 : 0;
    for (const listener of this.listeners) listener(list.length > 0);
  }

  /** Cuts these materials by the current planes (a material made while a section is on). */
  applyTo(materials: Iterable<Material>): void {
    for (const material of materials) material.clippingPlanes = this.planes.length > 0 ? this.planes : null;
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
