/*
 * Reads entity parameters by expected kind, giving an empty result instead of an error when the
 * parameter is absent or of another kind. The number reader looks through wrappers, while the
 * string and reference readers accept only a direct value.
 */
#include "interpret/numbers.h"

namespace quarnix::interpret {

using spf::Value;
using spf::ValueKind;

std::optional<double> read_number(const spf::SpfModel& model, const Value* value) {
  // Typed values and one-member lists nest; the parser bounds the nesting,
  // and walking it iteratively keeps the stack flat whatever it allowed.
  while (value) {
    switch (value->kind) {
      case ValueKind::Real:
        return value->real;
      case ValueKind::Integer:
        // Whole numbers beyond 2^53 may be rounded here.
        return static_cast<double>(value->integer);
      case ValueKind::Typed:
      case ValueKind::List: {
        const auto members = model.items(*value);
        // An empty list or several members is no number: (7) reads as 7, but (7, 8) gives nothing
        // rather than its first member.
        if (members.size() != 1) return std::nullopt;
        value = &members[0];
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // Reached only when the value passed in was null.
  return std::nullopt;
}

std::optional<double> number_param(const spf::SpfModel& model, const spf::Entity& entity,
                                   size_t index) {
  return read_number(model, model.param(entity, index));
}

std::optional<std::string_view> string_param(const spf::SpfModel& model,
                                             const spf::Entity& entity, size_t index) {
  const Value* v = model.param(entity, index);
  if (!v || v->kind != ValueKind::String) return std::nullopt;
  return model.text(*v);
}

std::optional<uint64_t> ref_param(const spf::SpfModel& model, const spf::Entity& entity,
                                  size_t index) {
  const Value* v = model.param(entity, index);
  // The id is returned without checking that its entity exists; callers look it up themselves.
  if (!v || v->kind != ValueKind::Ref) return std::nullopt;
  return v->ref;
}

const spf::Entity* ref_param_of_type(const spf::SpfModel& model, const spf::Entity& entity,
                                     size_t index, std::string_view type) {
  const auto id = ref_param(model, entity, index);
  if (!id) return nullptr;
  const spf::Entity* target = model.entity(*id);
  // The name must match exactly, so an entity of a subtype is refused too.
  if (!target || model.type_name(*target) != type) return nullptr;
  return target;
}

}  // namespace quarnix::interpret
