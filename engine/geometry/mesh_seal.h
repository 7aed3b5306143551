// Sealing and checking a solid's triangle mesh: corners that are meant to be
// one point made one point, T-junctions split, and the checks a cut result
// must pass (every edge walked once each way, the volume it encloses).
#pragma once

#include <cstdint>

#include "geometry/placement.h"
#include "geometry/product_mesh.h"

namespace quarnix::geometry {

// Moves every corner within `eps` (> 0, in each coordinate) of an earlier one onto
// that one, bit for bit; drops triangles that have lost their area; and
// splits every triangle with another corner lying on one of its edges, so
// that neighbouring faces meet edge to edge. Normals stay per vertex; new
// vertices take their triangle's. `work` counts the corner tests.
void seal_mesh(ProductMesh& mesh, double eps, uint64_t& work);

// True when the mesh is closed and consistently wound: with corners equal
// bit for bit taken as one, every edge is walked exactly as often one way as
// the other. An empty mesh is not closed.
bool mesh_closed(const ProductMesh& mesh);

// The same after merging corners within `eps` (for meshes not sealed).
bool mesh_closed_within(const ProductMesh& mesh, double eps);

// Signed volume enclosed by the triangles, measured from `origin` (a point
// near the mesh keeps the sum's rounding small): positive when a closed
// surface faces outwards.
double enclosed_volume(const ProductMesh& mesh, Vec3 origin);

}  // namespace quarnix::geometry
