// The solid boolean kernel: difference, union and intersection of two
// triangle meshes that bound solids, in world model units.
//
// Method: every triangle of one operand that reaches into the other's box is
// split by the planes of the other's triangles whose boxes meet its own
// (found through a bounding volume hierarchy), so no fragment is crossed by
// the other surface; each fragment is then classified by its centroid as
// outside, inside, or lying on the other surface facing the same or the
// opposite way (signed ray crossings walked down the hierarchy, majority of
// three rays, each ray dropped when it grazes an edge). The kept fragments
// of each plane are welded, their shared edges cancelled and the remaining
// outlines triangulated again, so a face with a hole comes out as a few
// triangles, not as the splitting's confetti. Triangles of planes the other
// operand never touched are passed through untouched, vertex sharing and
// all. The result is sealed last: corners meant to be one point are one,
// and T-junctions are split, so closed operands give a closed result.
//
// Robustness: one tolerance, relative to the size of the two operands,
// decides "on the plane", so an opening whose ends lie on a wall's faces
// cuts through; coplanar faces follow the usual rules (same facing: kept
// once in a union and an intersection, dropped in a difference; opposite
// facing: dropped, except the first operand's in a difference). Surfaces
// that are not closed give the majority answer of the rays and never a
// crash. Only +, -, *, / and sqrt reach the output, so native and
// WebAssembly builds give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/product_mesh.h"

namespace quarnix::geometry {

enum class BooleanOp : uint8_t { Difference, Union, Intersection };

enum class BooleanOutcome : uint8_t {
  Done,        // the mesh holds the result (possibly empty)
  OverBudget,  // the limits were reached; the mesh is empty
  Failed,      // an operand was not usable (no triangles, not finite); the mesh is empty
};

// Work limits of one operation. Work counts bounding-box pair tests,
// splits, ray-triangle tests and outline checks, one unit each.
struct BooleanLimits {
  size_t max_operand_triangles = 200'000;
  uint64_t max_work = 40'000'000;
};

struct BooleanResult {
  BooleanOutcome outcome = BooleanOutcome::Failed;
  ProductMesh mesh;  // flat normals; `cuts` left empty
  uint64_t work = 0;
  bool changed = false;  // false: the result is the first operand's surface as it was
  // What the result can be checked against: the volumes each operand
  // encloses, the volume the operands have in common (for each part of the
  // second operand, see below), the volume the result encloses, and whether
  // the result is closed (every edge walked once each way) and both
  // operands were.
  double volume_first = 0;
  double volume_second = 0;
  std::vector<double> common_by_part;
  double volume = 0;
  bool closed = false;
  bool operands_closed = false;
};

// a op b. Each operand is oriented outwards by the sign of its enclosed
// volume before anything else. A triangle is split only by the planes of
// the other operand's triangles whose boxes meet its own (found through a
// bounding volume hierarchy), and each fragment is classified by rays
// through the same hierarchy, so the cost grows with the triangles that
// actually meet, not with the product of the operands' sizes. The result is
// sealed: corners meant to be one point are one, T-junctions are split.
//
// `b_parts`, when given, names a part for each triangle of b (by its
// position in b's index list): separate solids whose boxes do not meet,
// such as several openings subtracted at once; `common_by_part` then tells
// how much each part has in common with a.
BooleanResult solid_boolean(const ProductMesh& a, const ProductMesh& b, BooleanOp op,
                            const BooleanLimits& limits = {}, std::span<const uint32_t> b_parts = {});

// Appends `from` to `to` (positions, normals, indices re-based, cut report
// added).
void append_mesh(ProductMesh& to, const ProductMesh& from);

// Axis-aligned box of a mesh's positions; empty meshes give an inverted box.
struct MeshBox {
  double min[3] = {1e308, 1e308, 1e308};
  double max[3] = {-1e308, -1e308, -1e308};
  bool empty() const { return min[0] > max[0]; }
};
MeshBox mesh_box(const ProductMesh& mesh);

}  // namespace quarnix::geometry
