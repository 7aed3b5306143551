// Where a model sits in the scene. The engine speaks world millimetres, Z up; the scene
// works in metres with the model recentred on the origin, so coordinates stay small for
// 32-bit float matrices and the depth buffer. One instance per model: every part of the
// view that converts between the two asks the model's own space.

import { Vector3 } from 'three';
import type { ModelBox, Vec3 } from './navigation';
import type { BboxMm } from './types';

export const MM_TO_M = 0.001;

export class ModelSpace {
  /** The model centre in world millimetres. */
  readonly centerMm = new Vector3(0, 0, 0);
  /** The model's box size in metres. */
  readonly sizeM = new Vector3(1, 1, 1);

  /** Recentres on a box in world millimetres. */
  setBounds(bboxMm: BboxMm): void {
    const [x0, y0, z0, x1, y1, z1] = bboxMm;
    this.centerMm.set((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
    this.sizeM.set((x1 - x0) * MM_TO_M, (y1 - y0) * MM_TO_M, (z1 - z0) * MM_TO_M);
  }

  reset(): void {
    this.centerMm.set(0, 0, 0);
  }

  /** A world millimetre point in scene metres. */
  toSceneM(pointMm: Vec3 | readonly number[], out = new Vector3()): Vector3 {
    const c = this.centerMm;
    return out.set((pointMm[0]! - c.x) * MM_TO_M, (pointMm[1]! - c.y) * MM_TO_M, (pointMm[2]! - c.z) * MM_TO_M);
  }

  /** A scene metre point in world millimetres. */
  toWorldMm(point: Vector3): Vec3 {
    const c = this.centerMm;
    return [point.x / MM_TO_M + c.x, point.y / MM_TO_M + c.y, point.z / MM_TO_M + c.z];
  }

  /** The model's box in world millimetres. */
  get boundsMm(): BboxMm {
    const c = this.centerMm;
    const h = this.sizeM.clone().multiplyScalar(0.5 / MM_TO_M);
    return [c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z];
  }

  /** The model's box in scene metres. */
  get sceneBox(): ModelBox {
    const h = this.sizeM;
    return { min: [-h.x / 2, -h.y / 2, -h.z / 2], max: [h.x / 2, h.y / 2, h.z / 2] };
  }

  /** Half the box diagonal in metres, at least `floor`. */
  radiusM(floor = 0.5): number {
    return Math.max(0.5 * this.sizeM.length(), floor);
  }
}
