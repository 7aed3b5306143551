// The product mesher: representation choice, item dispatch and the one unit
// conversion of the kernel.
#include "geometry/mesher.h"

#include "geometry/internal.h"
#include "geometry/items.h"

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
  if (model.type_name(*e) == "IFCPRODUCTDEFINITIONSHAPE") {
    for (uint64_t id : read_reference_list(model, model.param(*e, 2))) {
      if (auto r = read_shape_representation(model, id)) representations.push_back(std::move(*r));
    }
    if (representations.empty()) return std::nullopt;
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
  } else if (type == "IFCSWEPTDISKSOLID") {
    // Swept disks elsewhere are mostly pipes and cables whose body is
    // drawn by other items; only reinforcing bars rely on them.
    if (rebar) mesh_swept_disk_solid(model, item_id, transform, mesh);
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
  }
  // Everything else (boolean results, advanced breps, curves,
  // half-spaces, ...) draws nothing.
}

namespace {

// The kernel works in model units; this is its one conversion to
// millimetres.
ProductMesh to_millimetres(ProductMesh mesh, double scale) {
  if (scale != 1.0) {
    for (double& c : mesh.positions) c *= scale;
  }
  return mesh;
}

}  // namespace

std::optional<ProductMesh> mesh_product(const spf::SpfModel& model, uint64_t product_id,
                                        double scale, const OpeningMap& openings,
                                        PlacementCache& cache) {
  if (auto voids = openings.find(product_id); voids != openings.end() && !voids->second.empty()) {
    if (auto cut = mesh_with_openings(model, product_id, voids->second, cache)) {
      return to_millimetres(std::move(*cut), scale);
    }
  }

  const spf::Entity* product = model.entity(product_id);
  if (!product) return std::nullopt;
  auto shape = read_ref(model.param(*product, 6));
  if (!shape || !model.entity(*shape)) return std::nullopt;
  auto items = representation_items(model, *shape);
  if (!items) return std::nullopt;
  auto placement = resolve_object_placement(model, product_id, cache);
  if (!placement) return std::nullopt;
  bool rebar = iequals_ascii(model.type_name(*product), "IFCREINFORCINGBAR");

  ProductMesh mesh;
  for (uint64_t item : *items) mesh_item(model, item, 0, *placement, rebar, mesh);
  if (mesh.indices.empty()) return std::nullopt;
  return to_millimetres(std::move(mesh), scale);
}

}  // namespace quarnix::geometry
