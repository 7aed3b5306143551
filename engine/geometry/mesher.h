// The product mesher: one product of the model to one triangle mesh in world
// millimetres, or nothing. Same inputs, same mesh, whatever the placement
// cache already holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "geometry/placement.h"
#include "geometry/product_mesh.h"
#include "spf/model.h"

namespace quarnix::geometry {

// Host element id -> the ids of the openings that void it (looked up only,
// never walked, so hash order cannot leak into output).
using OpeningMap = std::unordered_map<uint64_t, std::vector<uint64_t>>;

// Placement id -> resolved world transform, owned by the caller for one
// batch of meshing (declared with the placement code).
class PlacementCache;

// Meshes one product; nullopt when it has no drawable body. Openings that
// void it are cut as holes, one by one; one that cannot be cut is given up
// alone. The mesh's `cuts` tells what was cut.
std::optional<ProductMesh> mesh_product(const spf::SpfModel& model, uint64_t product_id,
                                        double scale, const OpeningMap& openings,
                                        PlacementCache& cache);

// A host element with its opening holes cut (world model units, not yet
// millimetres). Only a host whose body is one extrusion is cut, and only by
// convex openings that pass right through two opposite faces of it; an
// opening that does not fit, or whose hole would break a face's
// triangulation, is given up on its own. nullopt when nothing is cut: the
// host is then drawn whole by the regular path. Order and repeats of
// `opening_ids` do not matter. `cut_ids`, when given, receives the ids of
// the openings cut, ascending.
std::optional<ProductMesh> mesh_with_openings(const spf::SpfModel& model, uint64_t host_id,
                                              std::span<const uint64_t> opening_ids,
                                              PlacementCache& cache,
                                              std::vector<uint64_t>* cut_ids = nullptr);

// Pre-mesh estimate of the vertices an item will produce (depth 0 at the top).
uint64_t vertex_estimate(const spf::SpfModel& model, uint64_t item_id, int depth);

// Walks the PlacementRelTo chain from one IfcLocalPlacement; the failure
// message is the bare one ("placement cycle detected at entity #12").
Status validate_placement_chain(const spf::SpfModel& model, uint64_t start_id);

// The item ids to draw for a product's Representation entity (an
// IfcProductDefinitionShape or a single IfcShapeRepresentation): the items of
// every "Body" representation, or of all representations when there is no
// Body, topology representations' items last. nullopt when no representation
// can be read.
std::optional<std::vector<uint64_t>> representation_items(const spf::SpfModel& model,
                                                          uint64_t shape_id);

// Appends the triangles of one representation item, placed by `transform`
// (world model units), to `mesh`. Never fails: unsupported or broken items
// append nothing. `depth` counts enclosing mapped items; `rebar` tells
// whether the product is a reinforcing bar.
void mesh_item(const spf::SpfModel& model, uint64_t item_id, int depth, const Transform& transform,
               bool rebar, ProductMesh& mesh);

// mesh_item for an item of a body or of a mapped representation, recording
// in `mesh.item_runs` which item drew the triangles it added: the item
// itself with `mapped` as its mapped item, except that a mapped item's own
// runs (one per item of its representation) are kept. Nothing is recorded
// for an item that adds no triangle.
void mesh_recorded_item(const spf::SpfModel& model, uint64_t item_id, int depth,
                        const Transform& transform, bool rebar, uint64_t mapped, ProductMesh& mesh);

// True when the item draws a closed solid: extrusions, revolutions, sweeps,
// sectioned solids, CSG, faceted and advanced breps, closed shells, face
// sets marked closed, and boolean results whose first operand is one. Open
// shells, surface models, faces, face sets not marked closed and anything
// unknown are open, so a renderer draws both their sides.
bool closed_solid_item(const spf::SpfModel& model, uint64_t item_id);

// Appends the item runs of `from` to `to`, shifted by `base` indices: for a
// mesh appended to another by append_mesh, which carries no runs.
void append_item_runs(ProductMesh& to, const ProductMesh& from, size_t base);

}  // namespace quarnix::geometry
