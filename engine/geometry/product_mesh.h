// One product's triangle mesh in world millimetres: what the planning pass
// measures, the chunk builder re-makes and the mesh buffer encoder consumes.
#pragma once

#include <cstdint>
#include <vector>

namespace quarnix::geometry {

struct ProductMesh {
  std::vector<double> positions;  // x, y, z per vertex, world millimetres
  std::vector<float> normals;     // x, y, z per vertex, unit length
  std::vector<uint32_t> indices;  // three per triangle, each below the vertex count

  size_t vertex_count() const { return positions.size() / 3; }
  size_t index_count() const { return indices.size(); }
};

}  // namespace quarnix::geometry
