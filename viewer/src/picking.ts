// What lies under the pointer: a ray from the view camera through the model's chunks,
// skipping what is not on screen (hidden storeys, hidden instances, the part a section
// cuts away). Answers the element and the triangle hit, for selection and snapping.
//

import { Raycaster, Vector2, type Camera, type Group } from 'three';
import type { InstanceVisibility } from './instance-visibility';
import { vertexMm, type ModelChunks } from './model-chunks';
import type { ModelSpace } from './model-space';
import type { Vec3 } from './navigation';
import type { SectionClipping } from './section-clipping';

export interface PickResult {
  chunkId: number;
  storeyLevel: number;
  storeyName: string | null;
  instanceIndex: number;
  /** The identity table entry at the instance index, or null when the table has none. */
  identity: string | null;
  pointMm: [number, number, number];
}

/** A pick with the picked triangle's corners, for snapping. */
export interface SurfacePick {
  hit: PickResult;
  /** The three corners of the triangle under the pointer, world millimetres. */
  triangleMm: [Vec3, Vec3, Vec3];
}

export class Picker {
  readonly raycaster = new Raycaster();

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly root: Group,
    private readonly space: ModelSpace,
    private readonly chunks: ModelChunks,
    private readonly visibility: InstanceVisibility,
    private readonly clipping: SectionClipping,
  ) {}

  /** Normalised device coordinates of a page position over the canvas, or null when it has no size. */
  toNdc(clientX: number, clientY: number): Vector2 | null {
    const rect = this.canvas.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return null;
    return new Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
  }

  /** The surface under a page position seen through `camera`, or null. */
  pickSurface(clientX: number, clientY: number, camera: Camera): SurfacePick | null {
    const ndc = this.toNdc(clientX, clientY);
    if (!ndc) return null;
    this.root.updateMatrixWorld();
    camera.updateMatrixWorld();
    this.raycaster.setFromCamera(ndc, camera);
    const hits = this.raycaster.intersectObjects(this.root.children, false);
    for (const hit of hits) {
      const chunk = this.chunks.ofMesh(hit.object);
      // The library's ray test does not skip hidden objects; a hidden storey must not
      // report identities for geometry that is not on screen.
      if (!chunk || !hit.face || !chunk.mesh.visible) continue;
      const instanceIndex = chunk.instanceIndex[hit.face.a * 3 + 2]!;
      // Nor for an element hidden by class or isolation.
      if (!this.visibility.isVisible(instanceIndex)) continue;
      // Behind an active section plane there is nothing to pick.
      if (this.clipping.cutsAway(hit.point)) continue;
      return {
        hit: {
          chunkId: chunk.chunkId,
          storeyLevel: chunk.storeyLevel,
          storeyName: chunk.storeyName,
          instanceIndex,
          identity: this.chunks.identities[instanceIndex] ?? null,
          pointMm: this.space.toWorldMm(hit.point),
        },
        triangleMm: [vertexMm(chunk, hit.face.a), vertexMm(chunk, hit.face.b), vertexMm(chunk, hit.face.c)],
      };
    }
    return null;
  }

  clear(): void {}
}
