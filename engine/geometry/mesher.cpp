// The product mesher: representation choice, item dispatch and the one unit
// conversion of the kernel.
#include "geometry/mesher.h"

#include <algorithm>

#include "geometry/boolean.h"
#include "geometry/budget.h"
#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/reuse.h"

namespace quarnix::geometry {

std::optional<ShapeRepresentation> read_shape_representation(const spf::SpfModel& model,
                                                             uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e || model.type_name(*e) != "IFCSHAPEREPRESENTATION") return std::nullopt;
  ShapeRepresentation out;
  if (const spf::Value* identifier = model.param(*e, 1);
      identifier && identifier->kind == spf::ValueKind::String) {
    out.identifier = model.text(*identifier);
  }
  out.items = read_reference_list(model, model.param(*e, 3));
  return out;
}

std::optional<std::vector<uint64_t>> representation_items(const spf::SpfModel& model,
                                                          uint64_t shape_id) {
  const spf::Entity* e = model.entity(shape_id);
  if (!e) return std::nullopt;
  std::vector<ShapeRepresentation> representations;
  // Items of topology representations (structural members have only
  // those), drawn when there is no body.
  std::vector<uint64_t> topology;
  if (model.type_name(*e) == "IFCPRODUCTDEFINITIONSHAPE") {
    for (uint64_t id : read_reference_list(model, model.param(*e, 2))) {
      if (auto r = read_shape_representation(model, id)) {
        representations.push_back(std::move(*r));
      } else if (const spf::Entity* t = model.entity(id);
                 t && model.type_name(*t) == "IFCTOPOLOGYREPRESENTATION") {
        auto listed = read_reference_list(model, model.param(*t, 3));
        topology.insert(topology.end(), listed.begin(), listed.end());
      }
    }
    if (representations.empty() && topology.empty()) return std::nullopt;
  } else {
    auto r = read_shape_representation(model, shape_id);
    if (!r) return std::nullopt;
    representations.push_back(std::move(*r));
  }

  std::vector<uint64_t> items;
  for (const ShapeRepresentation& r : representations) {
    if (iequals_ascii(r.identifier, "Body")) items.insert(items.end(), r.items.begin(), r.items.end());
  }
  // Without a body the other representations are offered to the
  // dispatcher; curves such as an "Axis" or a "FootPrint" then draw nothing.
  if (items.empty()) {
    for (const ShapeRepresentation& r : representations) {
      items.insert(items.end(), r.items.begin(), r.items.end());
    }
    items.insert(items.end(), topology.begin(), topology.end());
  }
  return items;
}

void mesh_item(const spf::SpfModel& model, uint64_t item_id, int depth, const Transform& transform,
               bool rebar, ProductMesh& mesh) {
  const spf::Entity* e = model.entity(item_id);
  if (!e) return;
  std::string_view type = model.type_name(*e);
  if (type == "IFCEXTRUDEDAREASOLID") {
    mesh_extruded_area_solid(model, item_id, transform, mesh);
  } else if (type == "IFCMAPPEDITEM") {
    mesh_mapped_item(model, item_id, depth, transform, rebar, mesh);
  } else if (type == "IFCSWEPTDISKSOLID" || type == "IFCSWEPTDISKSOLIDPOLYGONAL") {
    mesh_swept_disk_solid(model, item_id, transform, mesh);
  } else if (type == "IFCREVOLVEDAREASOLID" || type == "IFCREVOLVEDAREASOLIDTAPERED") {
    mesh_revolved_area_solid(model, item_id, transform, mesh);
  } else if (type == "IFCEXTRUDEDAREASOLIDTAPERED") {
    mesh_extruded_area_solid_tapered(model, item_id, transform, mesh);
  } else if (type == "IFCFIXEDREFERENCESWEPTAREASOLID") {
    mesh_fixed_reference_swept_area_solid(model, item_id, transform, mesh);
  } else if (type == "IFCSURFACECURVESWEPTAREASOLID") {
    mesh_surface_curve_swept_area_solid(model, item_id, transform, mesh);
  } else if (type == "IFCFACETEDBREP" || type == "IFCMANIFOLDSOLIDBREP" ||
             type == "IFCMANIFOLIDSOLIDBREP") {
    // The misspelling is written by some exporters and means the same.
    if (auto outer = read_ref(model.param(*e, 0))) mesh_shell(model, *outer, transform, mesh);
  } else if (type == "IFCCLOSEDSHELL" || type == "IFCOPENSHELL") {
    mesh_shell(model, item_id, transform, mesh);
  } else if (type == "IFCFACEBASEDSURFACEMODEL" || type == "IFCSHELLBASEDSURFACEMODEL") {
    const spf::Value* shells = model.param(*e, 0);
    if (shells && shells->kind == spf::ValueKind::List) {
      for (uint64_t shell : read_reference_list(model, shells)) {
        mesh_shell(model, shell, transform, mesh);
      }
    }
  } else if (type == "IFCTRIANGULATEDFACESET") {
    mesh_triangulated_face_set(model, item_id, transform, mesh);
  } else if (type == "IFCPOLYGONALFACESET") {
    mesh_polygonal_face_set(model, item_id, transform, mesh);
  } else if (type == "IFCBOOLEANRESULT" || type == "IFCBOOLEANCLIPPINGRESULT") {
    mesh_boolean_result(model, item_id, depth, transform, rebar, mesh);
  } else if (type == "IFCSECTIONEDSOLIDHORIZONTAL") {
    mesh_sectioned_solid_horizontal(model, item_id, transform, mesh);
  } else if (type == "IFCCSGSOLID") {
    mesh_csg_solid(model, item_id, depth, transform, rebar, mesh);
  } else if (is_csg_primitive(type)) {
    mesh_csg_primitive(model, item_id, transform, mesh);
  } else if (type == "IFCADVANCEDBREP" || type == "IFCADVANCEDBREPWITHVOIDS") {
    mesh_advanced_brep(model, item_id, transform, mesh);
  } else if (type == "IFCFACE" || type == "IFCFACESURFACE" || type == "IFCADVANCEDFACE" ||
             type == "IFCCONNECTEDFACESET") {
    mesh_topology_item(model, item_id, transform, mesh);
  } else {
    // Everything else (curves, edges, vertices, half-spaces on their own,
    // ...) draws nothing, and the product says so.
    note_unsupported_item();
  }
}

bool closed_solid_item(const spf::SpfModel& model, uint64_t item_id) {
  // Boolean results are as closed as the solid they cut; their first
  // operands nest at most as deep as the mesher follows them.
  for (int depth = 0; depth <= 32; ++depth) {
    const spf::Entity* e = model.entity(item_id);
    if (!e) return false;
    std::string_view type = model.type_name(*e);
    if (type == "IFCEXTRUDEDAREASOLID" || type == "IFCEXTRUDEDAREASOLIDTAPERED" ||
        type == "IFCREVOLVEDAREASOLID" || type == "IFCREVOLVEDAREASOLIDTAPERED" ||
        type == "IFCSWEPTDISKSOLID" || type == "IFCSWEPTDISKSOLIDPOLYGONAL" ||
        type == "IFCFIXEDREFERENCESWEPTAREASOLID" || type == "IFCSURFACECURVESWEPTAREASOLID" ||
        type == "IFCSECTIONEDSOLIDHORIZONTAL" || type == "IFCCSGSOLID" || is_csg_primitive(type) ||
        type == "IFCFACETEDBREP" || type == "IFCMANIFOLDSOLIDBREP" ||
        type == "IFCMANIFOLIDSOLIDBREP" || type == "IFCADVANCEDBREP" ||
        type == "IFCADVANCEDBREPWITHVOIDS" || type == "IFCCLOSEDSHELL") {
      return true;
    }
    if (type == "IFCTRIANGULATEDFACESET" || type == "IFCPOLYGONALFACESET") {
      // Closed only when the file says so; unknown or absent is open.
      const spf::Value* closed = model.param(*e, type == "IFCTRIANGULATEDFACESET" ? 2 : 1);
      return closed && closed->kind == spf::ValueKind::Enum && model.text(*closed) == "T";
    }
    if (type != "IFCBOOLEANRESULT" && type != "IFCBOOLEANCLIPPINGRESULT") return false;
    auto first = read_ref(model.param(*e, 1));
    if (!first) return false;
    item_id = *first;
  }
  return false;
}

void mesh_recorded_item(const spf::SpfModel& model, uint64_t item_id, int depth,
                        const Transform& transform, bool rebar, uint64_t mapped, ProductMesh& mesh) {
  const size_t first = mesh.indices.size();
  const size_t runs = mesh.item_runs.size();
  mesh_item(model, item_id, depth, transform, rebar, mesh);
  if (mesh.indices.size() == first) {
    mesh.item_runs.resize(runs);
    return;
  }
  // A mapped item's triangles stay with the items of its representation;
  // anything else (a boolean result drawing its operands, say) is one item.
  const spf::Entity* e = model.entity(item_id);
  if (mesh.item_runs.size() > runs && e && model.type_name(*e) == "IFCMAPPEDITEM") return;
  mesh.item_runs.resize(runs);
  mesh.item_runs.push_back(
      {static_cast<uint32_t>(first), item_id, mapped, closed_solid_item(model, item_id)});
}

void append_item_runs(ProductMesh& to, const ProductMesh& from, size_t base) {
  for (const ItemRun& run : from.item_runs) {
    to.item_runs.push_back(
        {static_cast<uint32_t>(base + run.first_index), run.item, run.mapped, run.closed});
  }
}

namespace {

// A product shape's items: read once per batch for a shape that several
// products share.
std::optional<std::vector<uint64_t>> body_items(const spf::SpfModel& model, uint64_t shape_id) {
  if (MeshScope* scope = active_mesh_scope()) return scope->reuse.representation(model, shape_id);
  return representation_items(model, shape_id);
}

// The kernel works in model units; this is its one conversion to
// millimetres.
ProductMesh to_millimetres(ProductMesh mesh, double scale) {
  if (scale != 1.0) {
    for (double& c : mesh.positions) c *= scale;
  }
  return mesh;
}

// Every body item of a product as a solid of its own, placed in the world
// (model units). Empty when the product has no readable body.
// Empty too, with `over_budget` set, when the body is past the work budget.
std::vector<ProductMesh> body_pieces(const spf::SpfModel& model, uint64_t product_id,
                                     PlacementCache& cache, bool* over_budget = nullptr) {
  std::vector<ProductMesh> pieces;
  const spf::Entity* product = model.entity(product_id);
  if (!product) return pieces;
  auto shape = read_ref(model.param(*product, 6));
  if (!shape || !model.entity(*shape)) return pieces;
  auto items = body_items(model, *shape);
  if (!items) return pieces;
  auto placement = resolve_object_placement(model, product_id, cache);
  if (!placement) return pieces;
  bool rebar = iequals_ascii(model.type_name(*product), "IFCREINFORCINGBAR");
  // Checked before any meshing, so an over-budget body costs nothing.
  if (mapped_instance_count(model, *items) > kMaxProductMappedInstances) {
    if (over_budget) *over_budget = true;
    return pieces;
  }
  uint64_t indices = 0, vertices = 0;
  for (uint64_t item : *items) {
    if (mesh_over_budget(indices, vertices) || item_past_file_allowance(model, item, indices)) {
      if (over_budget) *over_budget = true;
      pieces.clear();
      return pieces;
    }
    ProductMesh piece;
    mesh_recorded_item(model, item, 0, *placement, rebar, 0, piece);
    indices += piece.indices.size();
    vertices += piece.vertex_count();
    if (!piece.indices.empty() || piece.cuts.booleans > 0) pieces.push_back(std::move(piece));
  }
  if (mesh_over_budget(indices, vertices)) {
    if (over_budget) *over_budget = true;
    pieces.clear();
  }
  return pieces;
}

bool boxes_overlap(const MeshBox& a, const MeshBox& b) {
  for (int k = 0; k < 3; ++k) {
    double slack = 1e-9 * std::max({1.0, a.max[k] - a.min[k], b.max[k] - b.min[k]});
    if (a.min[k] > b.max[k] + slack || b.min[k] > a.max[k] + slack) return false;
  }
  return true;
}

// Unites solids whose boxes meet into one, in order; solids apart are kept
// side by side. A union that cannot be made leaves its solids side by side.
ProductMesh united(std::vector<ProductMesh> solids, CutReport& report) {
  ProductMesh out;
  if (solids.empty()) return out;
  out = std::move(solids.front());
  for (size_t i = 1; i < solids.size(); ++i) {
    if (boxes_overlap(mesh_box(out), mesh_box(solids[i]))) {
      if (auto u = cut_solid_checked(out, solids[i], BooleanOp::Union, report)) {
        out = std::move(u->mesh);
        continue;
      }
    }
    append_mesh(out, solids[i]);
  }
  return out;
}

// One opening's solid: its body items united first, so items that meet on
// a plane or overlap (a window written as two boxes meeting inside the
// wall, a door's leaf and its swing space) cut as one hole.
ProductMesh opening_solid(const spf::SpfModel& model, uint64_t opening_id, PlacementCache& cache,
                          CutReport& report) {
  std::vector<ProductMesh> items;
  {
    // An opening past a budget is only not cut; its host stays drawn.
    MeshScope scope(cache);
    items = body_pieces(model, opening_id, cache);
  }
  for (ProductMesh& item : items) item.cuts = {};
  return united(std::move(items), report);
}

// Openings whose boxes meet, gathered: each group is cut as one solid, so
// that overlapping openings leave no faces inside each other's hole.
std::vector<std::vector<size_t>> overlapping_groups(const std::vector<MeshBox>& boxes) {
  std::vector<size_t> group(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) group[i] = i;
  auto root = [&](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      if (!boxes_overlap(boxes[i], boxes[j])) continue;
      size_t a = root(i), b = root(j);
      if (a != b) group[std::max(a, b)] = std::min(a, b);
    }
  }
  std::vector<std::vector<size_t>> out;
  std::vector<size_t> slot(boxes.size(), SIZE_MAX);
  for (size_t i = 0; i < boxes.size(); ++i) {
    size_t r = root(i);
    if (slot[r] == SIZE_MAX) {
      slot[r] = out.size();
      out.emplace_back();
    }
    out[slot[r]].push_back(i);
  }
  return out;
}

// What cutting a set of openings out of one piece came to, for each.
enum class Took : uint8_t { Apart, Cut, Unsound };

// Whether a difference removed what its second operand's parts take from
// the piece: the volume gone from the piece is what the parts have in
// common with it, no part takes more than it or the piece holds, and the
// result is closed wherever both operands were.
std::vector<Took> judge_cut(const BooleanResult& r) {
  // Volumes of surfaces that are not closed say nothing: such a cut is
  // judged by whether it changed the piece at all.
  if (!r.operands_closed) return std::vector<Took>(r.common_by_part.size(), r.changed ? Took::Cut : Took::Apart);
  const double scale = r.volume_first + r.volume_second;
  const double tolerance = 1e-6 * scale;
  double common = 0;
  for (double c : r.common_by_part) common += c;
  bool sound = std::fabs((r.volume_first - r.volume) - common) <= tolerance && r.closed;
  std::vector<Took> took(r.common_by_part.size(), Took::Apart);
  for (size_t k = 0; k < took.size(); ++k) {
    double c = r.common_by_part[k];
    if (c < -tolerance || c > r.volume_first + tolerance) {
      took[k] = Took::Unsound;
    } else if (c > tolerance) {
      took[k] = sound ? Took::Cut : Took::Unsound;
    } else if (!sound && r.changed) {
      took[k] = Took::Unsound;
    }
  }
  return took;
}

// Subtracts the openings from every body piece they reach. Openings whose
// boxes meet are united and cut as one; the groups apart from each other
// are cut in one pass over each piece. Should that pass fail or not pass
// its check, the groups are cut one at a time, in ascending id order, and a
// group whose cut fails is given up alone: the piece keeps the other holes.
// An opening counts as cut when every piece it reaches lost what the
// opening takes from it.
void cut_openings(const spf::SpfModel& model, std::span<const uint64_t> opening_ids,
                  PlacementCache& cache, std::vector<ProductMesh>& pieces, CutReport& report) {
  std::vector<ProductMesh> solids;
  for (uint64_t id : opening_ids) {
    ProductMesh solid = opening_solid(model, id, cache, report);
    if (!solid.indices.empty()) solids.push_back(std::move(solid));
  }
  std::vector<MeshBox> boxes;
  for (const ProductMesh& solid : solids) boxes.push_back(mesh_box(solid));
  std::vector<std::vector<size_t>> groups = overlapping_groups(boxes);

  // One solid per group.
  std::vector<ProductMesh> group_solid;
  std::vector<MeshBox> group_box;
  for (const std::vector<size_t>& members : groups) {
    std::vector<ProductMesh> parts;
    for (size_t m : members) parts.push_back(std::move(solids[m]));
    group_solid.push_back(united(std::move(parts), report));
    group_box.push_back(mesh_box(group_solid.back()));
  }

  std::vector<bool> reached(groups.size(), false), unsound(groups.size(), false);
  for (ProductMesh& piece : pieces) {
    if (piece.indices.empty()) continue;
    MeshBox piece_box = mesh_box(piece);
    std::vector<size_t> near;
    for (size_t g = 0; g < groups.size(); ++g)
      if (boxes_overlap(piece_box, group_box[g])) near.push_back(g);
    if (near.empty()) continue;

    auto keep = [&](const ProductMesh& before, BooleanResult& r) {
      ProductMesh cut = std::move(r.mesh);
      cut.cuts = before.cuts;
      // The cut mixes the piece's triangles: it keeps the style of the
      // piece's first item, and is closed only when all it cut was.
      if (!before.item_runs.empty()) {
        ItemRun run = before.item_runs.front();
        run.first_index = 0;
        for (const ItemRun& other : before.item_runs) run.closed = run.closed && other.closed;
        cut.item_runs.push_back(run);
      }
      return cut;
    };

    // Every group near the piece at once.
    ProductMesh together;
    std::vector<uint32_t> part_of;
    for (size_t k = 0; k < near.size(); ++k) {
      append_mesh(together, group_solid[near[k]]);
      part_of.resize(together.indices.size() / 3, static_cast<uint32_t>(k));
    }
    together.cuts = {};
    if (auto r = cut_solid_checked(piece, together, BooleanOp::Difference, report, part_of)) {
      std::vector<Took> took = judge_cut(*r);
      if (std::none_of(took.begin(), took.end(), [](Took t) { return t == Took::Unsound; })) {
        for (size_t k = 0; k < near.size(); ++k) reached[near[k]] = reached[near[k]] || took[k] == Took::Cut;
        if (r->changed) piece = keep(piece, *r);
        continue;
      }
    }
    if (report.over_budget) return;
    // One group at a time.
    for (size_t g : near) {
      auto r = cut_solid_checked(piece, group_solid[g], BooleanOp::Difference, report);
      if (!r) {
        unsound[g] = true;
        if (report.over_budget) return;
        continue;
      }
      Took took = judge_cut(*r).front();
      if (took == Took::Unsound) unsound[g] = true;
      if (took == Took::Cut) reached[g] = true;
      // A cut that does not pass its check is still drawn: the hole is
      // mostly there, and the report says the cut is not whole.
      if (r->changed) piece = keep(piece, *r);
    }
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    uint32_t count = static_cast<uint32_t>(groups[g].size());
    if (unsound[g]) continue;
    if (reached[g]) {
      report.openings_cut += count;
    } else {
      report.openings_apart += count;
    }
  }
}

std::optional<ProductMesh> mesh_product_scoped(const spf::SpfModel& model, uint64_t product_id,
                                               double scale, const OpeningMap& openings,
                                               PlacementCache& cache, bool& over_budget);

}  // namespace

std::optional<ProductMesh> mesh_product(const spf::SpfModel& model, uint64_t product_id,
                                        double scale, const OpeningMap& openings,
                                        PlacementCache& cache) {
  bool over_budget = false;
  return mesh_product_budgeted(model, product_id, scale, openings, cache, over_budget);
}

std::optional<ProductMesh> mesh_product_budgeted(const spf::SpfModel& model, uint64_t product_id,
                                                 double scale, const OpeningMap& openings,
                                                 PlacementCache& cache, bool& over_budget,
                                                 bool counts_only, MeshNotes* notes,
                                                 uint64_t triangles_allowed) {
  over_budget = false;
  MeshScope scope(cache);
  scope.triangles_allowed = triangles_allowed;
  // Opening cuts work on the host's triangles: a voided host is meshed for
  // real.
  auto voids = openings.find(product_id);
  scope.counts_only = counts_only && (voids == openings.end() || voids->second.empty());
  auto mesh = mesh_product_scoped(model, product_id, scale, openings, cache, over_budget);
  if (notes) *notes = {scope.unsupported_items, scope.past_depth};
  if (scope.outline_over_budget) {
    over_budget = true;
    return std::nullopt;
  }
  return mesh;
}

namespace {

std::optional<ProductMesh> mesh_product_scoped(const spf::SpfModel& model, uint64_t product_id,
                                               double scale, const OpeningMap& openings,
                                               PlacementCache& cache, bool& over_budget) {
  std::vector<uint64_t> opening_ids;
  if (auto voids = openings.find(product_id); voids != openings.end()) {
    // Relationships may come in any order and more than once; the cut must
    // not depend on either.
    opening_ids = voids->second;
    std::sort(opening_ids.begin(), opening_ids.end());
    opening_ids.erase(std::unique(opening_ids.begin(), opening_ids.end()), opening_ids.end());
  }

  if (opening_ids.empty()) {
    const spf::Entity* product = model.entity(product_id);
    if (!product) return std::nullopt;
    auto shape = read_ref(model.param(*product, 6));
    if (!shape || !model.entity(*shape)) return std::nullopt;
    auto items = body_items(model, *shape);
    if (!items) return std::nullopt;
    auto placement = resolve_object_placement(model, product_id, cache);
    if (!placement) return std::nullopt;
    bool rebar = iequals_ascii(model.type_name(*product), "IFCREINFORCINGBAR");
    // Counted before any meshing, so an over-budget body costs nothing.
    if (mapped_instance_count(model, *items) > kMaxProductMappedInstances) {
      over_budget = true;
      return std::nullopt;
    }

    ProductMesh mesh;
    for (uint64_t item : *items) {
      if (item_past_file_allowance(model, item, mesh.indices.size())) {
        over_budget = true;
        return std::nullopt;
      }
      if (mesh_over_budget(mesh.indices.size(), mesh.vertex_count())) break;
      mesh_recorded_item(model, item, 0, *placement, rebar, 0, mesh);
    }
    if (mesh_over_budget(mesh.indices.size(), mesh.vertex_count())) {
      over_budget = true;
      return std::nullopt;
    }
    if (mesh.indices.empty()) return std::nullopt;
    return to_millimetres(std::move(mesh), scale);
  }

  // A host that is one extrusion with through-openings has a direct cut;
  // whatever it leaves goes to the boolean kernel.
  std::vector<uint64_t> fast_cut;
  std::vector<ProductMesh> pieces;
  if (auto cut = mesh_with_openings(model, product_id, opening_ids, cache, &fast_cut)) {
    // The direct cut is made only for a body of exactly one item.
    const spf::Entity* product = model.entity(product_id);
    auto shape = product ? read_ref(model.param(*product, 6)) : std::nullopt;
    auto items = shape ? body_items(model, *shape) : std::nullopt;
    if (items && !items->empty()) cut->item_runs.push_back({0, items->front(), 0, true});
    pieces.push_back(std::move(*cut));
  } else {
    pieces = body_pieces(model, product_id, cache, &over_budget);
    if (over_budget) return std::nullopt;
  }
  CutReport report;
  report.openings = static_cast<uint32_t>(opening_ids.size());
  report.openings_cut = static_cast<uint32_t>(fast_cut.size());
  std::vector<uint64_t> rest;
  std::set_difference(opening_ids.begin(), opening_ids.end(), fast_cut.begin(), fast_cut.end(),
                      std::back_inserter(rest));
  if (!rest.empty()) cut_openings(model, rest, cache, pieces, report);

  ProductMesh mesh;
  for (const ProductMesh& piece : pieces) {
    append_item_runs(mesh, piece, mesh.indices.size());
    append_mesh(mesh, piece);
  }
  // Cutting can add triangles to a body that was just under the budget.
  if (mesh_over_budget(mesh.indices.size(), mesh.vertex_count())) {
    over_budget = true;
    return std::nullopt;
  }
  if (mesh.indices.empty()) return std::nullopt;
  mesh.cuts.add(report);
  return to_millimetres(std::move(mesh), scale);
}

}  // namespace

}  // namespace quarnix::geometry
