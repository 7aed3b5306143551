#include "projection/extract.h"

#include <cmath>
#include <optional>

#include "common/ascii.h"
#include "geometry/profile.h"

namespace quarnix::projection {

using geometry::Transform;
using geometry::Vec3;
using Outcome = Extraction::Outcome;

namespace {

// Half the length of a grid line axis, either side of its point, in model
// units: long enough to cross any building.
constexpr double kLineAxisReach = 100000.0;

// Squared distance (mm²) below which two points of a cleaned outline are one.
constexpr double kSamePointSquared = 1e-6;

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

Extraction omitted(OmissionReason reason) {
  Extraction e;
  e.outcome = Outcome::Omitted;
  e.reason = reason;
  return e;
}

Extraction excluded(Outcome why) {
  Extraction e;
  e.outcome = why;
  return e;
}

Extraction single(std::vector<Vec3> points, Family family) {
  Extraction e;
  e.primitives.push_back({std::move(points), family});
  return e;
}

// A single reference or the references of a list, in order; anything else
// gives none.
std::vector<uint64_t> references(const spf::SpfModel& model, const spf::Value* v) {
  if (auto id = geometry::read_ref(v)) return {*id};
  return geometry::read_reference_list(model, v);
}

// The first three numbers of parameter 0 of an instance, when it is a list
// holding at least three.
std::optional<Vec3> leading_triple(const spf::SpfModel& model, const spf::Entity& e) {
  const std::vector<double> n = geometry::read_coordinate_list(model, model.param(e, 0));
  if (n.size() < 3) return std::nullopt;
  return Vec3{n[0], n[1], n[2]};
}

// Model point -> world millimetres.
Vec3 to_world_mm(const Transform& world, Vec3 p, double scale) { return geometry::apply(world, p) * scale; }

struct ZRange {
  double min = INFINITY;
  double max = -INFINITY;
  void add(double z) {
    if (std::isnan(z)) return;
    if (z < min) min = z;
    if (z > max) max = z;
  }
};

ZRange z_range(const std::vector<Vec3>& points) {
  ZRange r;
  for (const Vec3& p : points) r.add(p.z);
  return r;
}

// The view range: from E + view_below_mm to E + view_above_mm. Only lying
// wholly below or wholly above leaves it.
struct ViewRange {
  double low, high;
  ViewRange(const PlanProjectionOpts& opts, int64_t elevation_mm)
      : low(static_cast<double>(elevation_mm) + static_cast<double>(opts.view_below_mm)),
        high(static_cast<double>(elevation_mm) + static_cast<double>(opts.view_above_mm)) {}
  bool outside(ZRange z) const { return z.max < low || z.min > high; }
};

// The points of an IfcPolyline, placed and in millimetres. Every point
// reference must name an instance with at least three coordinates.
std::optional<OmissionReason> polyline_points(const spf::SpfModel& model, const spf::Entity& line,
                                              const Transform& world, double scale,
                                              std::vector<Vec3>& out) {
  for (uint64_t id : geometry::read_reference_list(model, model.param(line, 0))) {
    const spf::Entity* point = model.entity(id);
    if (!point) return OmissionReason::UnsupportedRepresentation;
    auto xyz = leading_triple(model, *point);
    if (!xyz) return OmissionReason::UnsupportedRepresentation;
    const Vec3 p = to_world_mm(world, *xyz, scale);
    if (!finite(p)) return OmissionReason::NonFiniteCoordinate;
    out.push_back(p);
  }
  return std::nullopt;
}

// The profile types whose outer outline a plan shows. Profiles with voids
// are left out on purpose: their holes would need drawing too.
bool drawable_profile(std::string_view type) {
  return type == "IFCRECTANGLEPROFILEDEF" || type == "IFCRECTANGLEHOLLOWPROFILEDEF" ||
         type == "IFCCIRCLEPROFILEDEF" || type == "IFCCIRCLEHOLLOWPROFILEDEF" ||
         type == "IFCISHAPEPROFILEDEF" || type == "IFCLSHAPEPROFILEDEF" ||
         type == "IFCTSHAPEPROFILEDEF" || type == "IFCUSHAPEPROFILEDEF" ||
         type == "IFCARBITRARYCLOSEDPROFILEDEF";
}

// An extrusion's outer outline: profile points placed by its Position (an
// unreadable one counts as none), then in the world, in millimetres.
std::optional<std::vector<Vec3>> extrusion_outline(const spf::SpfModel& model,
                                                   const spf::Entity& solid,
                                                   const Transform& world, double scale) {
  auto area_id = geometry::read_ref(model.param(solid, 0));
  const spf::Entity* area = area_id ? model.entity(*area_id) : nullptr;
  if (!area || !drawable_profile(model.type_name(*area))) return std::nullopt;
  auto profile = geometry::profile_outline(model, *area_id);
  if (!profile) return std::nullopt;

  Transform frame = world;
  if (auto position = geometry::read_ref(model.param(solid, 1))) {
    if (auto local = geometry::axis2_placement_3d(model, *position)) frame = geometry::compose(world, *local);
  }
  std::vector<Vec3> outline;
  outline.reserve(profile->outer.size());
  for (Vec3 p : profile->outer) {
    const Vec3 q = to_world_mm(frame, p, scale);
    if (!finite(q)) return std::nullopt;
    outline.push_back(q);
  }
  return outline;
}

// The extrusion direction as written: neither normalised nor turned by the
// Position or the placement, since plans only ask how far a body rises.
std::optional<Vec3> extrusion_direction(const spf::SpfModel& model, const spf::Entity& solid) {
  auto id = geometry::read_ref(model.param(solid, 2));
  const spf::Entity* direction = id ? model.entity(*id) : nullptr;
  if (!direction) return std::nullopt;
  return leading_triple(model, *direction);
}

double extrusion_depth(const spf::SpfModel& model, const spf::Entity& solid) {
  return geometry::read_number(model, model.param(solid, 3)).value_or(0.0);
}

struct Representation {
  std::string_view identifier;
  std::vector<uint64_t> items;
};

// The product's shape representations, in order. A Representation that is
// missing or dangling counts as a missing placement: there is nothing to
// place. A dangling representation reference is an unsupported shape.
std::optional<OmissionReason> shape_representations(const spf::SpfModel& model,
                                                    const spf::Entity& product,
                                                    std::vector<Representation>& out) {
  auto shape_id = geometry::read_ref(model.param(product, 6));
  const spf::Entity* shape = shape_id ? model.entity(*shape_id) : nullptr;
  if (!shape) return OmissionReason::MissingPlacement;
  std::vector<uint64_t> ids;
  const std::string_view type = model.type_name(*shape);
  if (iequals_ascii(type, "IFCPRODUCTDEFINITIONSHAPE")) {
    ids = references(model, model.param(*shape, 2));
  } else if (iequals_ascii(type, "IFCSHAPEREPRESENTATION")) {
    ids = {*shape_id};
  } else {
    return OmissionReason::UnsupportedRepresentation;
  }
  for (uint64_t id : ids) {
    const spf::Entity* r = model.entity(id);
    if (!r) return OmissionReason::UnsupportedRepresentation;
    Representation rep;
    const spf::Value* identifier = model.param(*r, 1);
    if (identifier && identifier->kind == spf::ValueKind::String) rep.identifier = model.text(*identifier);
    rep.items = references(model, model.param(*r, 3));
    out.push_back(std::move(rep));
  }
  return std::nullopt;
}

// Walls and the like are cut at a height; slabs and the like are seen from
// above. Both read only the extrusions of the body.
Extraction extract_body(const spf::SpfModel& model, const spf::Entity& product, Family family,
                        double scale, const PlanProjectionOpts& opts, int64_t elevation_mm,
                        geometry::PlacementCache& cache) {
  auto world = geometry::resolve_object_placement(model, product.id, cache);
  if (!world) return omitted(OmissionReason::MissingPlacement);
  std::vector<Representation> reps;
  if (auto reason = shape_representations(model, product, reps)) return omitted(*reason);

  std::vector<uint64_t> items;
  for (const Representation& r : reps) {
    if (iequals_ascii(r.identifier, "Body")) items.insert(items.end(), r.items.begin(), r.items.end());
  }
  if (items.empty()) {
    for (const Representation& r : reps) items.insert(items.end(), r.items.begin(), r.items.end());
  }

  bool any_extrusion = false;
  std::vector<Vec3> combined, first_outline;
  ZRange z;
  for (uint64_t id : items) {
    const spf::Entity* item = model.entity(id);
    if (!item) return omitted(OmissionReason::UnsupportedRepresentation);
    if (model.type_name(*item) != "IFCEXTRUDEDAREASOLID") continue;
    auto outline = extrusion_outline(model, *item, *world, scale);
    if (!outline) return omitted(OmissionReason::UnsupportedRepresentation);
    auto direction = extrusion_direction(model, *item);
    if (!direction) return omitted(OmissionReason::UnsupportedRepresentation);
    const double rise = extrusion_depth(model, *item) * direction->z * scale;
    for (const Vec3& p : *outline) {
      z.add(p.z);
      z.add(p.z + rise);
    }
    combined.insert(combined.end(), outline->begin(), outline->end());
    if (!any_extrusion) first_outline = std::move(*outline);
    any_extrusion = true;
  }
  if (!any_extrusion) return omitted(OmissionReason::UnsupportedRepresentation);
  if (combined.size() < 3) return omitted(OmissionReason::DegenerateGeometry);

  std::vector<Vec3> outline;
  if (family == Family::Projected) {
    if (ViewRange(opts, elevation_mm).outside(z)) return excluded(Outcome::ExcludedOutsideRange);
    outline = clean_polyline(combined);
  } else {
    const double cut = static_cast<double>(elevation_mm) + static_cast<double>(opts.cut_height_mm);
    const double half_band = static_cast<double>(opts.cut_band_mm) / 2.0;
    if (z.max < cut - half_band || z.min > cut + half_band) return excluded(Outcome::ExcludedOutsideRange);
    for (Vec3& p : first_outline) p.z = cut;
    outline = clean_polyline(first_outline);
  }
  if (outline.size() < 3) return omitted(OmissionReason::DegenerateGeometry);
  return single(std::move(outline), family);
}

// Pipes, ducts and cable carriers are drawn as their centre line: an "Axis"
// polyline when there is one, else the axis of the first extrusion.
Extraction extract_mep(const spf::SpfModel& model, const spf::Entity& product, double scale,
                       const PlanProjectionOpts& opts, int64_t elevation_mm,
                       geometry::PlacementCache& cache) {
  if (!opts.include_mep || opts.mep_representation != "centerline") {
    return excluded(Outcome::ExcludedByOptions);
  }
  auto world = geometry::resolve_object_placement(model, product.id, cache);
  if (!world) return omitted(OmissionReason::MissingPlacement);
  std::vector<Representation> reps;
  if (auto reason = shape_representations(model, product, reps)) return omitted(*reason);

  std::vector<Vec3> centre;
  for (const Representation& r : reps) {
    if (!iequals_ascii(r.identifier, "Axis")) continue;
    for (uint64_t id : r.items) {
      const spf::Entity* item = model.entity(id);
      if (!item || model.type_name(*item) != "IFCPOLYLINE") continue;
      std::vector<Vec3> points;
      if (auto reason = polyline_points(model, *item, *world, scale, points)) return omitted(*reason);
      if (points.size() >= 2) {
        centre = std::move(points);
        break;
      }
    }
    if (!centre.empty()) break;
  }

  for (size_t r = 0; centre.empty() && r < reps.size(); ++r) {
    for (uint64_t id : reps[r].items) {
      const spf::Entity* item = model.entity(id);
      if (!item || model.type_name(*item) != "IFCEXTRUDEDAREASOLID") continue;
      auto outline = extrusion_outline(model, *item, *world, scale);
      if (!outline) return omitted(OmissionReason::UnsupportedRepresentation);
      if (outline->size() < 3) continue;
      auto direction = extrusion_direction(model, *item);
      if (!direction) return omitted(OmissionReason::UnsupportedRepresentation);
      Vec3 start{0, 0, 0};
      for (const Vec3& p : *outline) start = start + p;
      start = start / static_cast<double>(outline->size());
      const Vec3 end = start + *direction * (extrusion_depth(model, *item) * scale);
      // A huge depth can overflow; such a point could not be encoded and
      // would cost the whole storey its drawing.
      if (!finite(end)) return omitted(OmissionReason::NonFiniteCoordinate);
      centre = {start, end};
      break;
    }
  }
  if (centre.empty()) return omitted(OmissionReason::UnsupportedRepresentation);
  if (ViewRange(opts, elevation_mm).outside(z_range(centre))) return excluded(Outcome::ExcludedOutsideRange);
  return single(std::move(centre), Family::Mep);
}

// The direction a grid line's Dir supplies: the numbers of the referenced
// instance, or, when that is a vector whose first parameter refers to its
// orientation, the numbers of that direction. The vector's magnitude does
// not matter: the line reaches the same fixed distance either way.
std::optional<Vec3> line_direction(const spf::SpfModel& model, uint64_t dir_id) {
  const spf::Entity* dir = model.entity(dir_id);
  if (!dir) return std::nullopt;
  if (auto orientation = geometry::read_ref(model.param(*dir, 0))) {
    dir = model.entity(*orientation);
    if (!dir) return std::nullopt;
  }
  return leading_triple(model, *dir);
}

// One grid axis curve, placed and in millimetres.
std::optional<OmissionReason> axis_points(const spf::SpfModel& model, const spf::Entity& curve,
                                          const Transform& world, double scale,
                                          std::vector<Vec3>& out) {
  const std::string_view type = model.type_name(curve);
  if (type == "IFCPOLYLINE") return polyline_points(model, curve, world, scale, out);
  if (type != "IFCLINE") return OmissionReason::UnsupportedRepresentation;
  auto pnt_id = geometry::read_ref(model.param(curve, 0));
  auto dir_id = geometry::read_ref(model.param(curve, 1));
  if (!pnt_id || !dir_id) return OmissionReason::UnsupportedRepresentation;
  const spf::Entity* pnt = model.entity(*pnt_id);
  if (!pnt) return OmissionReason::UnsupportedRepresentation;
  auto origin = leading_triple(model, *pnt);
  auto direction = line_direction(model, *dir_id);
  if (!origin || !direction) return OmissionReason::UnsupportedRepresentation;
  const Vec3 a = to_world_mm(world, *origin - *direction * kLineAxisReach, scale);
  const Vec3 b = to_world_mm(world, *origin + *direction * kLineAxisReach, scale);
  if (!finite(a) || !finite(b)) return OmissionReason::NonFiniteCoordinate;
  out = {a, b};
  return std::nullopt;
}

Extraction extract_grid(const spf::SpfModel& model, const spf::Entity& grid, double scale,
                        const PlanProjectionOpts& opts, int64_t elevation_mm,
                        geometry::PlacementCache& cache) {
  auto world = geometry::resolve_object_placement(model, grid.id, cache);
  if (!world) return omitted(OmissionReason::MissingPlacement);
  const ViewRange range(opts, elevation_mm);
  Extraction kept;
  for (size_t list = 7; list <= 9; ++list) {  // UAxes, VAxes, WAxes
    for (uint64_t axis_id : references(model, model.param(grid, list))) {
      const spf::Entity* axis = model.entity(axis_id);
      auto curve_id = axis && axis->count >= 2 ? geometry::read_ref(model.param(*axis, 1)) : std::nullopt;
      const spf::Entity* curve = curve_id ? model.entity(*curve_id) : nullptr;
      if (!curve) return omitted(OmissionReason::UnsupportedRepresentation);
      std::vector<Vec3> points;
      if (auto reason = axis_points(model, *curve, *world, scale, points)) return omitted(*reason);
      if (points.size() < 2 || range.outside(z_range(points))) continue;
      kept.primitives.push_back({std::move(points), Family::Grid});
    }
  }
  if (kept.primitives.empty()) return omitted(OmissionReason::DegenerateGeometry);
  return kept;
}

}  // namespace

FamilyLabels family_labels(Family family) {
  switch (family) {
    case Family::Cut: return {"architecture", "cut", "closed_polyline", "direct"};
    case Family::Projected: return {"architecture", "projected", "closed_polyline", "direct"};
    case Family::Grid: return {"grid", "grid", "open_polyline", "direct"};
    case Family::Mep: return {"mep", "centerline", "open_polyline", "direct"};
  }
  return {};
}

std::string_view omission_text(OmissionReason reason) {
  switch (reason) {
    case OmissionReason::UnsupportedRepresentation: return "unsupported_representation";
    case OmissionReason::MissingPlacement: return "missing_placement";
    case OmissionReason::DegenerateGeometry: return "degenerate_geometry";
    case OmissionReason::NonFiniteCoordinate: return "non_finite_coordinate";
  }
  return "";
}

std::vector<Vec3> clean_polyline(const std::vector<Vec3>& points) {
  auto squared = [](Vec3 a, Vec3 b) { return geometry::dot(a - b, a - b); };
  std::vector<Vec3> kept;
  kept.reserve(points.size());
  for (const Vec3& p : points) {
    if (kept.empty() || squared(p, kept.back()) > kSamePointSquared) kept.push_back(p);
  }
  while (kept.size() >= 2 && squared(kept.back(), kept.front()) < kSamePointSquared) kept.pop_back();
  return kept;
}

Extraction extract_source(const spf::SpfModel& model, uint64_t product_id, Family family,
                          double scale, const PlanProjectionOpts& opts, int64_t elevation_mm,
                          geometry::PlacementCache& cache) {
  const spf::Entity* product = model.entity(product_id);
  if (!product) return omitted(OmissionReason::MissingPlacement);
  switch (family) {
    case Family::Cut:
    case Family::Projected:
      return extract_body(model, *product, family, scale, opts, elevation_mm, cache);
    case Family::Mep:
      return extract_mep(model, *product, scale, opts, elevation_mm, cache);
    case Family::Grid:
      return extract_grid(model, *product, scale, opts, elevation_mm, cache);
  }
  return omitted(OmissionReason::UnsupportedRepresentation);
}

}  // namespace quarnix::projection
