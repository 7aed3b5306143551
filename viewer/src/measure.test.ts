import { describe, expect, it } from 'vitest';
import { SNAP_RADIUS_PX, distanceMm, formatMetres, snapPoint, type Projector } from './measure';
import type { Vec3 } from './navigation';

// A view straight down at one pixel per 10 mm: x right, y up the page.
const project: Projector = ([x, y]) => [x / 10, -y / 10];
const triangle: [Vec3, Vec3, Vec3] = [
  [0, 0, 0],
  [1000, 0, 0],
  [0, 1000, 0],
];

describe('snapping', () => {
  it.each([
    ['a corner within the radius', [3, -2], [0, 0, 0], 'vertex', [0, 0, 0]],
    ['an edge within the radius', [50, -3], [500, 30, 0], 'edge', [500, 0, 0]],
    ['the hypotenuse', [52, -52], [520, 520, 0], 'edge', [500, 500, 0]],
    ['the surface away from every edge', [30, -30], [300, 300, 0], 'surface', [300, 300, 0]],
  ] as const)('snaps to %s', (_name, cursor, hit, kind, expected) => {
    const snap = snapPoint([cursor[0], cursor[1]], [...hit] as Vec3, triangle, project);
    expect(snap.kind).toBe(kind);
    snap.pointMm.forEach((c, k) => expect(c).toBeCloseTo(expected[k]!, 6));
  });

  it('prefers a corner to an edge, and ignores corners out of view', () => {
    const nearCorner = snapPoint([SNAP_RADIUS_PX - 1, 0], [70, 0, 0], triangle, project);
    expect(nearCorner.kind).toBe('vertex');
    const hidden: Projector = (p) => (p[0] === 0 && p[1] === 0 ? null : project(p));
    // Nor the edges that end there: where such an edge meets the screen is unknown.
    expect(snapPoint([2, -2], [20, 20, 0], triangle, hidden).kind).toBe('surface');
    expect(snapPoint([52, -52], [520, 520, 0], triangle, hidden).kind).toBe('edge');
  });
});

describe('distances in metres', () => {
  it.each([
    [3250, '3.250 m'],
    [0, '0.000 m'],
    [0.4, '0.000 m'],
    [-0.4, '0.000 m'],
    [12345.6, '12.346 m'],
    [1, '0.001 m'],
  ])('%d mm reads %s', (mm, text) => {
    expect(formatMetres(mm)).toBe(text);
  });

  it('measures straight-line distances', () => {
    expect(distanceMm([0, 0, 0], [3000, 4000, 0])).toBe(5000);
  });
});
