// Point-to-point measurement: where a click lands (snapped to a corner or an edge of the
// triangle under the pointer when one is within a few pixels) and how a distance reads.

import type { Vec3 } from './navigation';

/** Screen distance within which a click snaps to a corner or an edge. */
export const SNAP_RADIUS_PX = 8;

export type SnapKind = 'vertex' | 'edge' | 'surface';

export interface SnapResult {
  kind: SnapKind;
  pointMm: Vec3;
}

/** Projects a world millimetre point to page pixels, or null when it is not in view. */
export type Projector = (pointMm: Vec3) => [number, number] | null;

function lerp(a: Vec3, b: Vec3, t: number): Vec3 {
  return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
}

/**
 * Snaps a click at `cursor` (page pixels) that hit `hitMm` on a triangle with corners
 * `triangleMm`: to the nearest corner within the radius, else to the nearest point of an
 * edge within it (found on screen, then carried to the edge in the model), else the hit.
 */
export function snapPoint(
  cursor: [number, number],
  hitMm: Vec3,
  triangleMm: readonly [Vec3, Vec3, Vec3],
  project: Projector,
  radiusPx: number = SNAP_RADIUS_PX,
): SnapResult {
  let best: SnapResult | null = null;
  let bestDistance = radiusPx;
  for (const corner of triangleMm) {
    const p = project(corner);
    if (!p) continue;
    const d = Math.hypot(p[0] - cursor[0], p[1] - cursor[1]);
    if (d <= bestDistance) {
      bestDistance = d;
      best = { kind: 'vertex', pointMm: [...corner] };
    }
  }
  if (best) return best;
  for (let k = 0; k < 3; k++) {
    const a = triangleMm[k]!;
    const b = triangleMm[(k + 1) % 3]!;
    const pa = project(a);
    const pb = project(b);
    if (!pa || !pb) continue;
    const ex = pb[0] - pa[0];
    const ey = pb[1] - pa[1];
    const lengthSq = ex * ex + ey * ey;
    if (lengthSq === 0) continue;
    const t = Math.max(0, Math.min(1, ((cursor[0] - pa[0]) * ex + (cursor[1] - pa[1]) * ey) / lengthSq));
    const d = Math.hypot(pa[0] + ex * t - cursor[0], pa[1] + ey * t - cursor[1]);
    // A screen fraction along the edge is not the same fraction in the model under a
    // perspective view, but within a few pixels the difference cannot be seen.
    if (d <= bestDistance) {
      bestDistance = d;
      best = { kind: 'edge', pointMm: lerp(a, b, t) };
    }
  }
  return best ?? { kind: 'surface', pointMm: [...hitMm] };
}

export function distanceMm(a: Vec3, b: Vec3): number {
  return Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

/** A length in millimetres as metres to the millimetre: 3250 -> "3.250 m". */
export function formatMetres(mm: number, decimals = 3): string {
  const value = (mm / 1000).toFixed(decimals);
  // Never "-0.000 m".
  return `${/^-0\.?0*$/.test(value) ? value.slice(1) : value} m`;
}
