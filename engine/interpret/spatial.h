// Spatial structure: which storeys exist and in which order, which storey a
// product belongs to, and the openings of each host element.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "geometry/mesher.h"
#include "spf/model.h"

namespace quarnix::interpret {

struct Storey {
  uint64_t id = 0;
  double elevation = 0.0;  // model length units, as written
};

// Storeys listed by any IfcRelAggregates, sorted by elevation (stable, IEEE
// total order: -0.0 before +0.0, NaNs at the ends by sign), adjacent repeats
// of one id removed. A storey's level is its 1-based position here.
std::vector<Storey> storey_list(const spf::SpfModel& model);

// The Name of each listed storey, in storey-list order; nullopt when the
// storey's Name is not a string.
std::vector<std::optional<std::string>> storey_names(const spf::SpfModel& model,
                                                     const std::vector<Storey>& storeys);

// Element id -> the spatial structure element containing it; the first
// containment relationship in file order wins. Looked up only.
using ContainmentMap = std::unordered_map<uint64_t, uint64_t>;
ContainmentMap containment_map(const spf::SpfModel& model);

// Host element id -> its opening ids in relationship file order, repeats
// kept.
geometry::OpeningMap opening_map(const spf::SpfModel& model);

// Part id -> the whole it is aggregated into; the first aggregation in file
// order wins. Looked up only.
using AggregationMap = std::unordered_map<uint64_t, uint64_t>;
AggregationMap aggregation_map(const spf::SpfModel& model);

// Whether an instance is handed to the mesher at all: a string GlobalId
// first and a type outside the voiding ones and the spatial ones that only
// structure the model (project, building, storey). A site's terrain, a
// space and a spatial zone have bodies of their own and are drawn.
bool is_product_candidate(const spf::SpfModel& model, const spf::Entity& entity);

// The spatial elements that are drawn (upper-case type names as the reader
// keeps them): they are placed in a storey by where they sit in the spatial
// structure rather than by containment alone.
bool is_drawn_spatial_type(std::string_view upper_type);

// Storey levels by product: level = first position of the containing
// structure in the storey list, 1 when it is not a listed storey.
class StoreyLevels {
 public:
  StoreyLevels(const std::vector<Storey>& storeys, const ContainmentMap& containment);
  int64_t level_of(uint64_t product_id) const;
  // A drawn spatial element: up through containment, then aggregation (a
  // space is aggregated into its storey, a sub-space into its space) to the
  // first listed storey; 1 (the lowest storey) when the way up meets none,
  // as for a site, which sits under the project.
  int64_t spatial_level_of(uint64_t product_id, const AggregationMap& aggregation) const;

 private:
  const ContainmentMap& containment_;
  std::unordered_map<uint64_t, int64_t> level_by_storey_;
};

}  // namespace quarnix::interpret
