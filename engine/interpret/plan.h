// The planning pass: which products a model draws, grouped into storey
// chunks, and the manifest that describes them.
//
// A plan is made once per session open: every product is meshed once to
// learn its real vertex and index counts and its box, then the mesh is
// dropped, unless the caller asks for retention or hands in a cache to keep
// meshes for the chunks (mesh_cache.h). The chunk builder later takes a
// chunk's products from that cache or re-meshes them, and demands exactly
// these counts and boxes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "geometry/mesher.h"
#include "geometry/product_mesh.h"
#include "interpret/georef.h"
#include "spf/model.h"

namespace quarnix::interpret {

// min x, y, z then max x, y, z in world millimetres.
using BoundingBox = std::array<double, 6>;

// One meshed product. Its position in MeshPlan::products is its instance
// index.
struct PlannedProduct {
  std::optional<BoundingBox> bounding_box;  // absent for a mesh without vertices
  uint64_t instance_id = 0;                 // the product's #id
  int64_t storey_level = 1;                 // 1-based; 1 when in no listed storey
  uint64_t vertex_estimate = 0;             // pre-mesh budget signal, reported only
  uint32_t instance_index = 0;
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;
  geometry::CutReport cuts;  // what its openings and boolean results came to
  // Drawn without parts: items of kinds nothing draws (each time met), and
  // mapped items or CSG trees cut off at their depth limit.
  uint32_t unsupported_items = 0;
  bool past_depth = false;
};

// A candidate product that drew nothing at all, not for a budget: every
// item was of a kind nothing draws, or its nesting was cut off at a depth
// limit. Reported so that nothing is lost in silence.
struct LeftOutProduct {
  uint64_t instance_id = 0;
  int64_t storey_level = 1;
  std::string identity;
  bool past_depth = false;  // otherwise: unsupported items only
};

// A product left undrawn because meshing it would pass one of the work
// budgets (geometry/budget.h). It takes no instance index and is in no
// chunk; it is only reported.
struct OverBudgetProduct {
  uint64_t instance_id = 0;    // the product's #id
  int64_t storey_level = 1;
  uint64_t vertex_estimate = 0;
  std::string identity;
  // Past what the whole file may produce (the products before it took the
  // rest), rather than past a budget of its own.
  bool file_budget = false;
};

// One streamed chunk: products of one storey level, below 65,536 vertices
// unless a single product is larger.
struct PlannedChunk {
  int64_t storey_level = 1;
  std::vector<uint32_t> instance_indices;  // ascending
  uint32_t chunk_id = 0;                   // its position in MeshPlan::chunks
};

// A product mesh kept by a planning pass with retention on.
struct RetainedMesh {
  uint32_t instance_index = 0;
  geometry::ProductMesh mesh;
};

struct MeshPlan {
  double scale = 1.0;  // millimetres per model length unit
  Georef georef;
  // Host element id -> opening ids; the chunk builder meshes with it again.
  geometry::OpeningMap opening_map;
  // Name of storey level n at [n - 1]; one entry per listed storey.
  std::vector<std::optional<std::string>> storey_names;
  std::vector<PlannedProduct> products;  // instance index order
  std::vector<std::string> guid_table;   // identity per instance index
  std::vector<PlannedChunk> chunks;      // chunk id order
  std::vector<RetainedMesh> retained_meshes;  // empty unless retention was asked for
  std::vector<OverBudgetProduct> over_budget;  // ascending #id
  std::vector<LeftOutProduct> left_out;         // ascending #id
};

class ProductMeshCache;

// Plans a parsed model. The only failure is an invalid placement graph
// ("invalid local placement graph: ..."), the message open_ifc reports after
// its parse-kind prefix. With `keep`, the exact meshes of planned products
// are offered to it (not together with `retain_meshes`, which keeps them all
// in the plan); the plan itself is the same either way.
Result<MeshPlan> plan_model(const spf::SpfModel& model, bool retain_meshes = false,
                            ProductMeshCache* keep = nullptr);

// The manifest JSON of a plan: compact, keys in a fixed order, chunk boxes
// recomputed from the product boxes on every call.
std::string manifest_json(const MeshPlan& plan);

// Nominal capacity-based figure reported by the session statistics.
uint64_t plan_logical_bytes(const MeshPlan& plan);

// Cuts products (already sorted by instance index) into chunks: per storey
// level in ascending order, a new chunk whenever the running vertex sum
// would reach 65,536 with a product already in the chunk. Chunks whose
// vertex or index sum is 0 are dropped and take no chunk id.
std::vector<PlannedChunk> cut_chunks(const std::vector<PlannedProduct>& products);

// Sum of the item estimates over every representation of a product's shape
// (all identifiers count), saturating; 0 without a shape.
uint64_t product_vertex_estimate(const spf::SpfModel& model, const spf::Entity& product);

// Component-wise bounds of the positions, NaN coordinates passed over;
// nullopt without positions.
std::optional<BoundingBox> mesh_bounds(const geometry::ProductMesh& mesh);

}  // namespace quarnix::interpret
