// What lies under the pointer: a ray from the view camera through the model's chunks,
// skipping what is not on screen (hidden storeys, hidden instances, the part a section
// cuts away). Answers the element and the triangle hit, for selection and snapping.
//
// Each chunk gets a bounding volume hierarchy, so a ray tests a few dozen triangles
// instead of every one. The hierarchies are built off the loading path: one chunk per
// idle moment after it arrives, or at once for a chunk a ray needs before its turn.
// They index the chunk's own buffers in place (an indirect index), so the draw order
// of the chunk's triangles is never touched.

import { DoubleSide, Matrix4, Ray, Raycaster, Vector2, Vector3, type BufferGeometry, type Camera, type Group } from 'three';
import { MeshBVH } from 'three-mesh-bvh';
import type { InstanceVisibility } from './instance-visibility';
import { vertexMm, type LoadedChunk, type ModelChunks } from './model-chunks';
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

/** One ray hit in a chunk's own coordinates, as the hierarchy reports it. */
interface LocalHit {
  point: Vector3;
  face?: { a: number; b: number; c: number } | null;
}

type IdleScheduler = (work: () => void) => void;

/** Runs `work` when the page is idle (a short timer where idle callbacks are missing). */
const whenIdle: IdleScheduler = (work) => {
  const idle = (globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }).requestIdleCallback;
  if (idle) idle(work, { timeout: 500 });
  else setTimeout(work, 16);
};

/** Builds one hierarchy per chunk, in the background one at a time, or at once on demand. */
export class ChunkHierarchies {
  private readonly built = new WeakMap<BufferGeometry, MeshBVH>();
  private readonly queue: LoadedChunk[] = [];
  private scheduled = false;
  /** Milliseconds spent building, for the figures. */
  buildMs = 0;

  constructor(
    private readonly isCurrent: (chunk: LoadedChunk) => boolean,
    private readonly schedule: IdleScheduler = whenIdle,
  ) {}

  /** Queues a chunk for a background build. */
  add(chunk: LoadedChunk): void {
    this.queue.push(chunk);
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => this.buildNext());
  }

  private buildNext(): void {
    this.scheduled = false;
    while (this.queue.length > 0) {
      const chunk = this.queue.shift()!;
      // A chunk of a model already gone needs none.
      if (!this.isCurrent(chunk) || this.built.has(chunk.mesh.geometry)) continue;
      this.of(chunk);
      break;
    }
    if (this.queue.length > 0) {
      this.scheduled = true;
      this.schedule(() => this.buildNext());
    }
  }

  /** The chunk's hierarchy, built now when it has none yet. */
  of(chunk: LoadedChunk): MeshBVH {
    const geometry = chunk.mesh.geometry;
    let bvh = this.built.get(geometry);
    if (!bvh) {
      const started = performance.now();
      bvh = new MeshBVH(geometry, { indirect: true, verbose: false });
      this.buildMs += performance.now() - started;
      this.built.set(geometry, bvh);
    }
    return bvh;
  }

  has(chunk: LoadedChunk): boolean {
    return this.built.has(chunk.mesh.geometry);
  }

  /** Forgets the queue (the model is cleared); built ones go with their geometry. */
  clear(): void {
    this.queue.length = 0;
  }
}

const inverse = new Matrix4();
const localRay = new Ray();
const worldPoint = new Vector3();

export class Picker {
  readonly raycaster = new Raycaster();
  readonly hierarchies: ChunkHierarchies;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly root: Group,
    private readonly space: ModelSpace,
    private readonly chunks: ModelChunks,
    private readonly visibility: InstanceVisibility,
    private readonly clipping: SectionClipping,
    schedule?: IdleScheduler,
  ) {
    this.hierarchies = new ChunkHierarchies((chunk) => chunks.get(chunk.chunkId) === chunk, schedule);
    chunks.onChunkAdded((chunk) => this.hierarchies.add(chunk));
  }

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
    const ray = this.raycaster.ray;
    let best: { chunk: LoadedChunk; hit: LocalHit; world: Vector3; distance: number } | null = null;
    for (const chunk of this.chunks.all) {
      // A hidden storey must not report identities for geometry that is not on screen.
      if (!chunk.mesh.visible) continue;
      const found = this.nearestInChunk(chunk, ray, best?.distance ?? Infinity);
      if (found) best = { chunk, ...found };
    }
    if (!best || !best.hit.face) return null;
    const { chunk, hit, world } = best;
    const face = hit.face!;
    return {
      hit: {
        chunkId: chunk.chunkId,
        storeyLevel: chunk.storeyLevel,
        storeyName: chunk.storeyName,
        instanceIndex: chunk.instanceIndex[face.a * 3 + 2]!,
        identity: this.chunks.identities[chunk.instanceIndex[face.a * 3 + 2]!] ?? null,
        pointMm: this.space.toWorldMm(world),
      },
      triangleMm: [vertexMm(chunk, face.a), vertexMm(chunk, face.b), vertexMm(chunk, face.c)],
    };
  }

  /** The nearest hit in one chunk that is on screen and nearer than `within` (world units). */
  private nearestInChunk(chunk: LoadedChunk, ray: Ray, within: number): { hit: LocalHit; world: Vector3; distance: number } | null {
    const mesh = chunk.mesh;
    const geometry = mesh.geometry;
    if (!geometry.boundingSphere) geometry.computeBoundingSphere();
    inverse.copy(mesh.matrixWorld).invert();
    localRay.copy(ray).applyMatrix4(inverse);
    // Most chunks are nowhere near the ray: their sphere says so before any hierarchy.
    if (!localRay.intersectsSphere(geometry.boundingSphere!)) return null;
    const bvh = this.hierarchies.of(chunk);
    const accept = (hit: LocalHit): { hit: LocalHit; world: Vector3; distance: number } | null => {
      if (!hit.face) return null;
      const world = worldPoint.copy(hit.point).applyMatrix4(mesh.matrixWorld).clone();
      const distance = world.distanceTo(ray.origin);
      if (distance >= within) return null;
      // Nor for an element hidden by class or isolation, nor behind a section plane.
      if (!this.visibility.isVisible(chunk.instanceIndex[hit.face.a * 3 + 2]!)) return null;
      if (this.clipping.cutsAway(world)) return null;
      return { hit, world, distance };
    };
    const first = bvh.raycastFirst(localRay, DoubleSide) as LocalHit | null;
    if (!first) return null;
    if (worldPoint.copy(first.point).applyMatrix4(mesh.matrixWorld).distanceTo(ray.origin) >= within) return null;
    const direct = accept(first);
    if (direct) return direct;
    // The nearest triangle is not on screen: the next ones along the ray, in order.
    const all = (bvh.raycast(localRay, DoubleSide) as (LocalHit & { distance: number })[]).sort((a, b) => a.distance - b.distance);
    for (const hit of all) {
      const found = accept(hit);
      if (found) return found;
    }
    return null;
  }

  clear(): void {
    this.hierarchies.clear();
  }
}
