// What the file says about one drawn element, as the JSON text the viewer
// shows when the element is picked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interpret/plan.h"
#include "interpret/relation_index.h"
#include "spf/model.h"

namespace quarnix::interpret {

// Position of the PredefinedType attribute of a class, or -1 where the
// class has none. Most element classes carry it right after Tag; doors,
// windows, flights, reinforcement and the infrastructure facilities carry
// it further on, and older files only on a few classes (for stairs, ramps
// and roofs their ShapeType plays that part).
int predefined_type_position(std::string_view upper_type, bool older_schema);

// Spatial structure classes: the nodes of the spatial tree.
bool is_spatial_class(std::string_view upper_type);

// The element information JSON of a drawn product; `instance_index` must be
// below plan.products.size().
std::string element_info_json(const spf::SpfModel& model, const MeshPlan& plan,
                              const RelationIndex& index, uint32_t instance_index);

}  // namespace quarnix::interpret
