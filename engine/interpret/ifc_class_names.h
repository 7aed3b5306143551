// Class names as the schema spells them. The reader keeps entity and type
// names upper-cased as files write them; people read IfcWallStandardCase.
#pragma once

#include <string>
#include <string_view>

namespace quarnix::interpret {

// The CamelCase spelling of an upper-case class or defined-type name
// (`IFCWALLSTANDARDCASE` -> `IfcWallStandardCase`) for the entities of
// IFC2X3, IFC4 and IFC4X3 a viewer shows: products, spatial elements, types,
// relationships, properties, quantities, materials, units and measures. A
// name outside the table keeps its `Ifc` prefix and is lower-cased after it
// (`IFCFOOBAR` -> `IfcFoobar`), which is still readable.
std::string ifc_class_name(std::string_view upper);

}  // namespace quarnix::interpret
