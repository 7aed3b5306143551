// Work budgets of one product: how much a single product may cost to mesh.
// A product over any of them is not drawn at all (neither planned nor
// chunked) and is counted instead, so a small hostile file cannot make the
// engine run for minutes or exhaust memory.
//
// The limits sit far above what real models need. The largest figures per
// product over the real files and samples at hand, the 10,018-product
// synthetic office among them, were 1 mapped instance, 1,362 triangles and
// 2,222 vertices; large real models place a fixture a few hundred times and
// mesh a detailed product to some hundred thousand triangles, still well
// below these limits.
#pragma once

#include <cstdint>
#include <span>

#include <optional>

#include "geometry/mesher.h"
#include "geometry/product_mesh.h"
#include "spf/model.h"

namespace quarnix::geometry {

// Mapped-item instances one product's body may expand to: the product of the
// fan-outs through nested mapped items, summed over the body's items.
constexpr uint64_t kMaxProductMappedInstances = 100'000;

// Triangles one product may produce; meshing stops adding items once past it.
constexpr uint64_t kMaxProductTriangles = 4'000'000;

// Vertices one product may produce.
constexpr uint64_t kMaxProductVertices = 8'000'000;

// Points any one outline may have: a profile's outer or inner outline, a
// bound of a brep face, a face of a polygonal face set. An item with a
// longer one is not drawn and its product is over budget. Real outlines are
// short: the longest loop or polyline written in the real files and samples
// at hand has 52 points (a face of a road model; arcs add at most 128
// points a turn), while the worst-case files reach 50,000, which the fast ear
// clipper still handles in a fraction of a second; this is twice that.
constexpr uint64_t kMaxOutlinePoints = 100'000;

// What a whole file may produce, over all its products: a base that any
// model may use, and more for every byte of input. Real files make far less
// than one triangle per byte (under half a triangle for the densest at
// hand, a piping model of swept disks); a small file that places one huge
// outline or fixture thousands of times is what this stops. Products past it
// are not drawn, like those past a product budget.
constexpr uint64_t kFileTrianglesBase = 2'000'000;
constexpr uint64_t kFileTrianglesPerInputByte = 4;
constexpr uint64_t file_triangle_budget(uint64_t input_bytes) {
  return kFileTrianglesBase + kFileTrianglesPerInputByte * input_bytes;
}

// The mapped-item instances drawn for these body items, counted without
// meshing: each representation reached is counted once per nesting depth,
// so the count is cheap even when the expansion is astronomical. Saturates
// at `cap` + 1 (anything above `cap` is simply over budget).
uint64_t mapped_instance_count(const spf::SpfModel& model, std::span<const uint64_t> items,
                               uint64_t cap = kMaxProductMappedInstances);

// True when a mesh of this many indices and vertices is past the budget:
// the product's own, or what is left of the whole file's when the active
// mesh scope says less is left (reuse.h: MeshScope::triangles_allowed).
bool mesh_over_budget(uint64_t index_count, uint64_t vertex_count);

// True when an item about to be meshed is, by its vertex estimate, already
// more than what is left of the whole file's allowance: it is not meshed.
// Only ever true once a file has spent nearly all of it.
bool item_past_file_allowance(const spf::SpfModel& model, uint64_t item_id, uint64_t index_count);

// mesh_product that also tells why nothing was drawn: `over_budget` is set
// when the product is past one of the budgets above (the result is then
// nullopt). An opening past the budget is not cut; its host is still drawn.
// With `counts_only`, a product that no opening voids comes back with its
// exact counts, positions, box, item runs and cut report but with triangles
// that join other corners (reuse.h: MeshScope::counts_only): for a caller
// that measures products and draws none of them.
// What meshing a product left out without a budget being the cause.
struct MeshNotes {
  uint32_t unsupported_items = 0;  // items of a kind nothing draws, each time met
  bool past_depth = false;         // mapped items or CSG trees cut off at their depth limit
};

std::optional<ProductMesh> mesh_product_budgeted(const spf::SpfModel& model, uint64_t product_id,
                                                 double scale, const OpeningMap& openings,
                                                 PlacementCache& cache, bool& over_budget,
                                                 bool counts_only = false, MeshNotes* notes = nullptr,
                                                 uint64_t triangles_allowed = kMaxProductTriangles);

}  // namespace quarnix::geometry
