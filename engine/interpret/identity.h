// Element identities: the text by which the viewer names a product.
#pragma once

#include <string>
#include <string_view>

namespace quarnix::interpret {

// The canonical UUID text (8-4-4-4-12, lower-case hex) of a compressed IFC
// GlobalId, or the GlobalId unchanged when it is not one: not 22 bytes, a
// byte outside the 64-character alphabet, or a value of 2^128 or more.
std::string element_identity(std::string_view global_id);

}  // namespace quarnix::interpret
