// Camera navigation maths, free of any drawing: zooming about the point under the
// cursor, the limits that keep the model reachable, and the preset views. Every
// position is in scene metres (the model recentred on the origin, Z up).

export type Vec3 = [number, number, number];

/** How far out the camera may go, in multiples of the model's diagonal. */
export const MAX_DISTANCE_FACTOR = 6;
/** Closest approach to the orbit target, in metres. */
export const MIN_DISTANCE_M = 0.05;
/** How far beyond the model's box the orbit target may wander, as a fraction of the diagonal. */
export const TARGET_MARGIN_FACTOR = 0.5;
/** Distance factor of one wheel notch (100 delta units). */
export const WHEEL_ZOOM_STEP = 0.85;

export interface Pose {
  position: Vec3;
  target: Vec3;
}

export interface ModelBox {
  min: Vec3;
  max: Vec3;
}

function sub(a: Vec3, b: Vec3): Vec3 {
  return [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
}
function add(a: Vec3, b: Vec3): Vec3 {
  return [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
}
function scale(a: Vec3, s: number): Vec3 {
  return [a[0] * s, a[1] * s, a[2] * s];
}
function length(a: Vec3): number {
  return Math.hypot(a[0], a[1], a[2]);
}

export function boxDiagonal(box: ModelBox): number {
  return Math.max(length(sub(box.max, box.min)), 1e-3);
}

/** The wheel delta as a distance factor: below 1 zooms in, above 1 out. */
export function wheelFactor(deltaY: number): number {
  const notches = Math.max(-5, Math.min(5, deltaY / 100));
  return Math.pow(WHEEL_ZOOM_STEP, -notches);
}

/**
 * Scales the camera about `anchor` by `factor`: position and target move along their
 * lines through the anchor while the viewing direction stays. The anchor's ray from the
 * camera is unchanged, so the point under the cursor stays under the cursor (in a
 * perspective view, and in an orthographic one whose width follows the distance).
 */
export function zoomAbout(pose: Pose, anchor: Vec3, factor: number): Pose {
  return {
    position: add(anchor, scale(sub(pose.position, anchor), factor)),
    target: add(anchor, scale(sub(pose.target, anchor), factor)),
  };
}

/** The factor `zoomAbout` may use so the camera-target distance stays within the limits. */
export function clampZoomFactor(pose: Pose, factor: number, box: ModelBox): number {
  const distance = length(sub(pose.position, pose.target));
  if (distance <= 0) return 1;
  const wanted = distance * factor;
  const limited = Math.max(MIN_DISTANCE_M, Math.min(MAX_DISTANCE_FACTOR * boxDiagonal(box), wanted));
  return limited / distance;
}

/**
 * Keeps a pose within reach of the model: the target within the box grown by a margin
 * (the camera moves with it, so the view only shifts) and the distance within limits.
 */
export function clampPose(pose: Pose, box: ModelBox): Pose {
  const margin = TARGET_MARGIN_FACTOR * boxDiagonal(box);
  const target: Vec3 = [0, 0, 0];
  for (let k = 0; k < 3; k++) {
    target[k] = Math.max(box.min[k]! - margin, Math.min(box.max[k]! + margin, pose.target[k]!));
  }
  let offset = sub(pose.position, pose.target);
  const distance = length(offset);
  const maxDistance = MAX_DISTANCE_FACTOR * boxDiagonal(box);
  if (distance > maxDistance) offset = scale(offset, maxDistance / distance);
  else if (distance < MIN_DISTANCE_M && distance > 0) offset = scale(offset, MIN_DISTANCE_M / distance);
  return { position: add(target, offset), target };
}

export type PresetView = 'top' | 'front' | 'side' | 'iso';

/** The direction from the target to the camera of each preset (Z up, front looks north). */
export const PRESET_DIRECTIONS: Readonly<Record<PresetView, Vec3>> = Object.freeze({
  // A hair off vertical keeps the orbit's up vector defined.
  top: [0, -1e-4, 1],
  front: [0, -1, 0],
  side: [1, 0, 0],
  iso: [1, -1, 0.75],
});

/** The pose looking at `target` from `direction` at `distance`. */
export function presetPose(view: PresetView, target: Vec3, distance: number): Pose {
  const d = PRESET_DIRECTIONS[view];
  const n = length(d);
  return { position: add(target, scale(d, distance / n)), target: [...target] };
}

/** The point at `depth` along the view axis: the orbit pivot that leaves the view as it is. */
export function pivotOnAxis(pose: Pose, point: Vec3): Vec3 {
  const axis = sub(pose.target, pose.position);
  const n = length(axis);
  if (n === 0) return [...pose.target];
  const unit = scale(axis, 1 / n);
  const rel = sub(point, pose.position);
  const depth = rel[0] * unit[0] + rel[1] * unit[1] + rel[2] * unit[2];
  return add(pose.position, scale(unit, Math.max(depth, MIN_DISTANCE_M)));
}

/** Half the height of an orthographic view that frames what a perspective view shows at `distance`. */
export function orthoHalfHeight(distance: number, fovDeg: number): number {
  return distance * Math.tan((fovDeg * Math.PI) / 360);
}

/**
 * The pose that orbits about `point`'s depth without changing the picture. A perspective
 * view moves only its target along the axis; an orthographic view, whose width follows
 * the camera-target distance, moves the camera along with it, so the distance (and the
 * zoom) stays as it was.
 */
export function pivotPose(pose: Pose, point: Vec3, orthographic: boolean): Pose {
  const pivot = pivotOnAxis(pose, point);
  if (!orthographic) return { position: [...pose.position], target: pivot };
  const shift = sub(pivot, pose.target);
  return { position: add(pose.position, shift), target: pivot };
}
