import { describe, expect, it } from 'vitest';
import { PerspectiveCamera, Vector3 } from 'three';
import {
  MAX_DISTANCE_FACTOR,
  MIN_DISTANCE_M,
  TARGET_MARGIN_FACTOR,
  boxDiagonal,
  clampPose,
  clampZoomFactor,
  pivotOnAxis,
  pivotPose,
  presetPose,
  wheelFactor,
  zoomAbout,
  type ModelBox,
  type Pose,
  type Vec3,
} from './navigation';

const box: ModelBox = { min: [-10, -5, -3], max: [10, 5, 3] };

/** Where a scene point lands on screen (normalised device coordinates) for a pose. */
function screenOf(pose: Pose, point: Vec3): [number, number] {
  const camera = new PerspectiveCamera(50, 1.5, 0.1, 1000);
  camera.up.set(0, 0, 1);
  camera.position.set(...pose.position);
  camera.lookAt(new Vector3(...pose.target));
  camera.updateMatrixWorld();
  const v = new Vector3(...point).project(camera);
  return [v.x, v.y];
}

describe('zoom about the cursor', () => {
  const pose: Pose = { position: [30, -40, 20], target: [0, 0, 0] };

  it.each([
    ['in', 0.5, [4, 2, 1] as Vec3],
    ['out', 1.8, [-6, 3, -2] as Vec3],
    ['in, about the target itself', 0.3, [0, 0, 0] as Vec3],
  ])('keeps the anchor and every point on its ray fixed on screen (%s)', (_name, factor, anchor) => {
    const zoomed = zoomAbout(pose, anchor, factor);
    // A point further along the same ray from the camera (something behind the anchor).
    const behind: Vec3 = anchor.map((c, k) => c + (c - pose.position[k]!) * 0.5) as Vec3;
    for (const p of [anchor, behind]) {
      const [x0, y0] = screenOf(pose, p);
      const [x1, y1] = screenOf(zoomed, p);
      expect(x1).toBeCloseTo(x0, 9);
      expect(y1).toBeCloseTo(y0, 9);
    }
    const before = new Vector3(...pose.position).distanceTo(new Vector3(...pose.target));
    const after = new Vector3(...zoomed.position).distanceTo(new Vector3(...zoomed.target));
    expect(after / before).toBeCloseTo(factor, 12);
  });

  it('turns wheel deltas into bounded factors, in below one and out above', () => {
    expect(wheelFactor(-100)).toBeLessThan(1);
    expect(wheelFactor(100)).toBeGreaterThan(1);
    expect(wheelFactor(100) * wheelFactor(-100)).toBeCloseTo(1, 12);
    expect(wheelFactor(1e6)).toBe(wheelFactor(500));
  });
});

describe('reach limits', () => {
  const diagonal = boxDiagonal(box);

  it('limits the zoom factor to the distance range', () => {
    const pose: Pose = { position: [0, -10, 0], target: [0, 0, 0] };
    expect(clampZoomFactor(pose, 0.5, box)).toBe(0.5);
    expect(10 * clampZoomFactor(pose, 1000, box)).toBeCloseTo(MAX_DISTANCE_FACTOR * diagonal, 9);
    expect(10 * clampZoomFactor(pose, 1e-9, box)).toBeCloseTo(MIN_DISTANCE_M, 12);
  });

  it('pulls a wandering target back near the box and a far camera back in, keeping the direction', () => {
    const far: Pose = { position: [1000, 0, 1000], target: [500, 0, 0] };
    const clamped = clampPose(far, box);
    expect(clamped.target[0]).toBeCloseTo(10 + TARGET_MARGIN_FACTOR * diagonal, 9);
    const offset = clamped.position.map((c, k) => c - clamped.target[k]!);
    expect(Math.hypot(...offset)).toBeCloseTo(MAX_DISTANCE_FACTOR * diagonal, 9);
    expect(offset[0]! / offset[2]!).toBeCloseTo(500 / 1000, 9);
  });

  it('leaves a pose within reach untouched', () => {
    const pose: Pose = { position: [20, -20, 15], target: [1, 2, 0] };
    expect(clampPose(pose, box)).toEqual(pose);
  });
});

describe('preset views and the orbit pivot', () => {
  it.each([
    ['top', [0, 0, 1]],
    ['front', [0, -1, 0]],
    ['side', [1, 0, 0]],
  ] as const)('%s looks along its axis at the given distance', (view, axis) => {
    const pose = presetPose(view, [1, 2, 3], 10);
    const d = pose.position.map((c, k) => c - pose.target[k]!);
    expect(Math.hypot(...d)).toBeCloseTo(10, 9);
    d.forEach((c, k) => expect(c / 10).toBeCloseTo(axis[k]!, 3));
  });

  it('puts the pivot on the view axis at the depth of the pressed point', () => {
    const pose: Pose = { position: [0, -10, 0], target: [0, 0, 0] };
    expect(pivotOnAxis(pose, [3, -4, 2])).toEqual([0, -4, 0]);
    // A point behind the camera never puts the pivot behind it.
    expect(pivotOnAxis(pose, [0, -20, 0])[1]).toBeCloseTo(-10 + MIN_DISTANCE_M, 12);
  });
});

describe('pivotPose', () => {
  const pose: Pose = { position: [0, -10, 0], target: [0, 0, 0] };
  it.each([
    // A perspective view moves its target only; the picture is the same from any target on the axis.
    ['perspective', false, { position: [0, -10, 0], target: [0, -4, 0] }],
    // An orthographic view's width follows the camera-target distance: the camera moves along,
    // so the first press after a view change does not zoom.
    ['orthographic', true, { position: [0, -14, 0], target: [0, -4, 0] }],
  ] as const)('orbits about the depth of the pressed point, %s', (_kind, orthographic, expected) => {
    const next = pivotPose(pose, [3, -4, 2], orthographic);
    expect(next.target.map((c) => c + 0)).toEqual(expected.target);
    expect(next.position.map((c) => c + 0)).toEqual(expected.position);
    const distance = (p: Pose) => Math.hypot(...p.position.map((c, k) => c - p.target[k]!));
    if (orthographic) expect(distance(next)).toBeCloseTo(distance(pose), 9);
  });
});
