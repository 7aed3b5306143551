// The model's spatial structure as one JSON tree, with every element under
// the structure that contains it and every part under its whole.
#pragma once

#include <string>

#include "interpret/plan.h"
#include "interpret/relation_index.h"
#include "spf/model.h"

namespace quarnix::interpret {

// {"root": <project node or null>, "uncontained": [nodes]}.
//
// A node lists its aggregated parts, nested parts that are drawn or spatial,
// and (for a spatial node) the elements it contains; an element that is
// part of another element appears under that whole only. Spatial children
// come first, each group in ascending id order. Zones follow the project's
// other children, holding whichever of their members no storey placed.
// Every instance appears at most once: cycles end at the first repeat, and
// nesting deeper than 64 levels is not followed. Drawn instances not reached
// from the project are listed under "uncontained", each through the
// topmost whole or structure above it that the tree did not reach either.
std::string spatial_tree_json(const spf::SpfModel& model, const MeshPlan& plan,
                              const RelationIndex& index);

}  // namespace quarnix::interpret
