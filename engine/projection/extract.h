// What one product contributes to a storey's plan drawing.
//
// Only a small, fixed set of types and representations is read: extruded
// bodies for architectural elements (their profile, cut at a height or seen
// from above), axis polylines or extrusion axes for MEP segments, and grid
// axes. Nothing is triangulated and no opening is cut; openings are drawn as
// candidates of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "geometry/placement.h"
#include "projection/options.h"
#include "spf/model.h"

namespace quarnix::projection {

enum class Family : uint8_t { Cut, Projected, Grid, Mep };

struct CandidateType {
  std::string_view name;  // exact upper-case type name
  Family family;
};

// The candidate types in the order every walk scans them; instances of each
// type in file order. Subtypes and other types are never drawn.
inline constexpr std::array<CandidateType, 16> kCandidateTypes{{
    {"IFCWALL", Family::Cut},
    {"IFCWALLSTANDARDCASE", Family::Cut},
    {"IFCCOLUMN", Family::Cut},
    {"IFCDOOR", Family::Cut},
    {"IFCWINDOW", Family::Cut},
    {"IFCOPENINGELEMENT", Family::Cut},
    {"IFCSLAB", Family::Projected},
    {"IFCCOVERING", Family::Projected},
    {"IFCSPACE", Family::Projected},
    {"IFCSTAIR", Family::Projected},
    {"IFCSTAIRFLIGHT", Family::Projected},
    {"IFCGRID", Family::Grid},
    {"IFCPIPESEGMENT", Family::Mep},
    {"IFCDUCTSEGMENT", Family::Mep},
    {"IFCCABLECARRIERSEGMENT", Family::Mep},
    {"IFCFLOWSEGMENT", Family::Mep},
}};

// The wire labels of a family's primitives.
struct FamilyLabels {
  std::string_view layer, kind, topology, provenance;
};
FamilyLabels family_labels(Family family);

// One polyline of a drawing in world millimetres. Closed polylines list each
// corner once; the closing edge is implied.
struct ProjectionPrimitive {
  std::vector<geometry::Vec3> points;
  Family family = Family::Cut;
};

enum class OmissionReason : uint8_t {
  UnsupportedRepresentation,
  MissingPlacement,
  DegenerateGeometry,
  NonFiniteCoordinate,
};
// "unsupported_representation", "missing_placement", ...
std::string_view omission_text(OmissionReason reason);

struct Extraction {
  enum class Outcome : uint8_t { Primitives, ExcludedOutsideRange, ExcludedByOptions, Omitted };
  Outcome outcome = Outcome::Primitives;
  OmissionReason reason = OmissionReason::UnsupportedRepresentation;  // when Omitted
  std::vector<ProjectionPrimitive> primitives;  // non-empty when Primitives
};

// The contribution of product `product_id` of the given family to the
// drawing of a storey at `elevation_mm`. `scale` is millimetres per model
// unit; the placement cache is shared by every product of one walk. Reads
// the model only; every problem of the product becomes its outcome.
Extraction extract_source(const spf::SpfModel& model, uint64_t product_id, Family family,
                          double scale, const PlanProjectionOpts& opts, int64_t elevation_mm,
                          geometry::PlacementCache& cache);

// Drops points closer than 0.001 mm to the last kept one, then closing
// points that repeat the first.
std::vector<geometry::Vec3> clean_polyline(const std::vector<geometry::Vec3>& points);

}  // namespace quarnix::projection
