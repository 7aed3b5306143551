// One product's triangle mesh in world millimetres: what the planning pass
// measures, the chunk builder re-makes and the mesh buffer encoder consumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarnix::geometry {

// What cutting one product came to: carried with its mesh, so that items
// nested in mapped items and boolean operands add to the product's figures.
struct CutReport {
  uint32_t openings = 0;      // distinct openings that void the product
  uint32_t openings_cut = 0;  // of those, cut into its body
  uint32_t openings_apart = 0;  // of those, not reaching its body: nothing to cut
  uint32_t booleans = 0;      // boolean results met in its body
  uint32_t booleans_cut = 0;  // of those, computed (the rest drawn as their first operand)
  uint64_t work = 0;          // boolean kernel work spent on the product
  bool over_budget = false;   // some cut was given up for its cost
  // A boolean tree nested past the depth the mesher follows: drawn down to
  // the first operand of the deepest level it reached.
  bool over_depth = false;

  void add(const CutReport& other) {
    openings += other.openings;
    openings_cut += other.openings_cut;
    openings_apart += other.openings_apart;
    booleans += other.booleans;
    booleans_cut += other.booleans_cut;
    work += other.work;
    over_budget = over_budget || other.over_budget;
    over_depth = over_depth || other.over_depth;
  }
};

// Which representation item drew a stretch of a product's triangles, so
// that they can be coloured by that item's style later. The stretch runs
// from `first_index` to the next run's (or the end of the index list).
// `item` is the item that was meshed; `mapped` the mapped item it was drawn
// through (its nearest one), 0 for an item of the product's own body.
// `closed` tells whether the item is a closed solid whose back faces can
// never be seen; false for open shells, surfaces and anything unsure.
struct ItemRun {
  uint32_t first_index = 0;
  uint64_t item = 0;
  uint64_t mapped = 0;
  bool closed = false;
};

struct ProductMesh {
  std::vector<double> positions;  // x, y, z per vertex, world millimetres
  std::vector<float> normals;     // x, y, z per vertex, unit length
  std::vector<uint32_t> indices;  // three per triangle, each below the vertex count
  CutReport cuts;
  // Ascending first indices, the first at 0, when the mesher recorded them
  // (body items of a product and items of mapped representations); never
  // touches the triangles themselves.
  std::vector<ItemRun> item_runs;

  size_t vertex_count() const { return positions.size() / 3; }
  size_t index_count() const { return indices.size(); }
};

}  // namespace quarnix::geometry
