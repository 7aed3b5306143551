// The colour a drawn triangle gets: the style of the representation item
// that drew it, else the product's material, else a colour of its class.
//
// Per item run of a product mesh, first hit wins:
//   1. a styled item of the run's item whose styles hold a surface colour
//      (a surface style given directly, or inside a presentation style
//      assignment as older files write it). A boolean result without one
//      takes its first operand's, and so on down the first operands. An item
//      drawn through a mapped item keeps its own style; only when it has
//      none does the mapped item's style apply (the nearest mapped item:
//      exporters style either the shared items or the instance, and a
//      shared item's own colour is the more specific).
//   2. the material associated with the product, else with its type object:
//      a material, the first styled layer, profile or constituent of a set,
//      or the first styled material of a list; a material is styled through
//      the styled representation that represents it.
//   3. a default colour of the product's class.
// Spaces and spatial zones are volumes around other elements: their colour
// keeps its hue but is always see-through.
//
// The reverse indexes behind this (styled items by item, materials by
// object, type objects by object, styled representations by material) are
// built once per session, on its first colour request, from the model's
// type lists; they are sorted id pairs, looked up by binary search.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/product_mesh.h"
#include "spf/model.h"

namespace quarnix::interpret {

// A colour as the renderer takes it: 0..255 per channel, alpha 255 opaque.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// A colour from the file's 0..1 components and transparency (0 opaque, 1
// invisible); out-of-range values are clamped, and a value that is not a
// finite number gives nothing.
std::optional<Rgba> rgba_from_unit(double red, double green, double blue, double transparency);

// The default colour of a product by its class name (upper case, as the
// reader keeps it) and its predefined type (empty when none is written).
Rgba class_colour(std::string_view class_name, std::string_view predefined_type);

class StyleIndex {
 public:
  // Scans the model's styled items, material associations, type
  // definitions and material representations.
  explicit StyleIndex(const spf::SpfModel& model);

  // The colour of the triangles one item run of product `product_id` drew.
  // A run with item 0 stands for triangles no item was recorded for: they
  // take the product's colour (steps 2 and 3).
  Rgba run_colour(uint64_t product_id, const geometry::ItemRun& run) const;
  // Steps 2 and 3 alone.
  Rgba product_colour(uint64_t product_id) const;

  // The colour a styled item or a list of styles gives, if any.
  std::optional<Rgba> item_style(uint64_t item_id) const;

  // Bytes the indexes hold (their reserved capacity).
  uint64_t memory_bytes() const;

 private:
  using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;

  // The colour of a space or spatial zone made see-through; others as given.
  Rgba see_through_if_volume(uint64_t product_id, Rgba colour) const;

  // `steps` is what one look-up may still spend: lists that refer back
  // to themselves must not multiply the work level after level.
  std::optional<Rgba> styled_item_colour(uint64_t styled_item_id, uint32_t& steps) const;
  std::optional<Rgba> styles_colour(const spf::Value* styles, int depth, uint32_t& steps) const;
  std::optional<Rgba> surface_style_colour(uint64_t style_id) const;
  std::optional<Rgba> material_colour(uint64_t material_id, int depth, uint32_t& steps) const;
  std::optional<Rgba> represented_material_colour(uint64_t material_id, uint32_t& steps) const;
  std::optional<Rgba> object_material_colour(uint64_t object_id, uint32_t& steps) const;

  const spf::SpfModel& model_;
  Pairs styled_by_item_;        // item -> IfcStyledItem, file order within an item
  Pairs material_by_object_;    // object -> associated material, file order within an object
  Pairs type_by_object_;        // object -> type object, file order within an object
  Pairs representation_by_material_;  // material -> IfcMaterialDefinitionRepresentation
};

}  // namespace quarnix::interpret
