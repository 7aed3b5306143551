// Caps for cut solids: where a section plane cuts through a solid, the cut face is drawn
// closed, in one flat colour, so a cut wall reads as a wall in a top view instead of an
// open shell.
//
// For each plane, the model's chunks are drawn once more into the stencil buffer only
// (no colour, no depth), clipped by that plane alone, every surface flipping the lowest
// stencil bit. A pixel whose ray crosses the remaining surfaces an odd number of times
// looks into a solid at the plane, whatever the facets' winding (often inconsistent in
// IFC bodies). A quad on the plane, clipped by the other planes, is then drawn where that
// bit is set; after it the stencil is cleared for the next plane.

import {
  DoubleSide,
  EqualStencilFunc,
  Group,
  InvertStencilOp,
  KeepStencilOp,
  AlwaysStencilFunc,
  Mesh,
  MeshBasicMaterial,
  MeshLambertMaterial,
  PlaneGeometry,
  Vector3,
  type DataTexture,
  type Plane,
  type Scene,
  type WebGLRenderer,
} from 'three';
import { hideHiddenInstances } from './instance-visibility';
import type { LoadedChunk, ModelChunks } from './model-chunks';

/** Cap colour: the colour back faces already show through a section. */
export const CAP_COLOR = 0xd9534f;
/** Caps and their stencil passes draw before the model (render order 0). */
const CAP_RENDER_ORDER_BASE = -1000;

interface PlaneCaps {
  plane: Plane;
  stencil: MeshBasicMaterial;
  passes: Group;
  cap: Mesh;
  capMaterial: MeshLambertMaterial;
}

export class SectionCaps {
  private planes: PlaneCaps[] = [];
  private readonly capGeometry = new PlaneGeometry(1, 1);
  private sizeM = 1;

  constructor(
    private readonly scene: Scene,
    private readonly modelRoot: Group,
    private readonly chunks: ModelChunks,
    private readonly visibilityUniform: { value: DataTexture },
  ) {
    chunks.onChunkAdded((chunk) => {
      this.planes.forEach((entry, i) => entry.passes.add(this.passFor(chunk, entry.stencil, i)));
    });
  }

  /** Rebuilds the caps for these planes (scene metres); `sizeM` is the model's diagonal. */
  set(planes: readonly Plane[], sizeM: number): void {
    this.clear();
    this.sizeM = Math.max(sizeM, 1);
    planes.forEach((plane, i) => {
      const others = planes.filter((_, k) => k !== i);
      const stencil = new MeshBasicMaterial({
        colorWrite: false,
        depthWrite: false,
        depthTest: false,
        side: DoubleSide,
        clippingPlanes: [plane],
        stencilWrite: true,
        stencilFunc: AlwaysStencilFunc,
        stencilWriteMask: 1,
        stencilFail: InvertStencilOp,
        stencilZFail: InvertStencilOp,
        stencilZPass: InvertStencilOp,
      });
      stencil.name = 'section-stencil';
      hideHiddenInstances(stencil, this.visibilityUniform, 'ifc-section-stencil');
      const passes = new Group();
      passes.name = `section-stencil-${i}`;
      for (const chunk of this.chunks.all) passes.add(this.passFor(chunk, stencil, i));
      this.modelRoot.add(passes);

      const capMaterial = new MeshLambertMaterial({
        color: CAP_COLOR,
        side: DoubleSide,
        clippingPlanes: others,
        stencilWrite: true,
        stencilRef: 1,
        stencilFuncMask: 1,
        stencilFunc: EqualStencilFunc,
        stencilFail: KeepStencilOp,
        stencilZFail: KeepStencilOp,
        stencilZPass: KeepStencilOp,
      });
      capMaterial.name = 'section-cap';
      const cap = new Mesh(this.capGeometry, capMaterial);
      cap.name = `section-cap-${i}`;
      cap.renderOrder = CAP_RENDER_ORDER_BASE + 2 * i + 1;
      const point = plane.coplanarPoint(new Vector3());
      cap.position.copy(point);
      // The quad faces the kept side's normal; it is drawn from both sides anyway.
      cap.lookAt(point.clone().add(plane.normal));
      cap.scale.setScalar(4 * this.sizeM);
      cap.frustumCulled = false;
      // The next plane counts afresh.
      cap.onAfterRender = (renderer: WebGLRenderer) => renderer.clearStencil();
      this.scene.add(cap);
      this.planes.push({ plane, stencil, passes, cap, capMaterial });
    });
  }

  // A group's own render order would move all its members ahead of every cap: each pass
  // carries its plane's order itself, so plane i counts, then caps, before plane i + 1.
  private passFor(chunk: LoadedChunk, material: MeshBasicMaterial, planeIndex: number): Mesh {
    const pass = new Mesh(chunk.mesh.geometry, material);
    pass.position.copy(chunk.mesh.position);
    pass.scale.copy(chunk.mesh.scale);
    pass.visible = chunk.mesh.visible;
    pass.renderOrder = CAP_RENDER_ORDER_BASE + 2 * planeIndex;
    pass.userData.chunk = chunk;
    return pass;
  }

  /** Follows the chunks' visibility (a hidden storey neither counts nor gets a cap). */
  syncVisibility(): void {
    for (const entry of this.planes) {
      for (const pass of entry.passes.children) pass.visible = (pass.userData.chunk as LoadedChunk).mesh.visible;
    }
  }

  /** The number of caps drawn (one per plane). */
  get count(): number {
    return this.planes.length;
  }

  clear(): void {
    for (const entry of this.planes) {
      this.modelRoot.remove(entry.passes);
      this.scene.remove(entry.cap);
      entry.stencil.dispose();
      entry.capMaterial.dispose();
    }
    this.planes = [];
  }

  dispose(): void {
    this.clear();
    this.capGeometry.dispose();
  }
}
