#include "spf/model.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

#include "common/capacity.h"
#include "spf/model_builder.h"

namespace quarnix::spf {

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

void* store_allocate(size_t bytes) {
  if (bytes < kHugePage / 2) return ::operator new(bytes);
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, bytes) != 0) throw std::bad_alloc();
  // Whole huge pages only; the tail stays in ordinary pages.
  const size_t whole = bytes & ~(kHugePage - 1);
  if (whole) madvise(p, whole, MADV_HUGEPAGE);
  return p;
}

void store_free(void* p, size_t bytes) {
  if (bytes < kHugePage / 2) {
    ::operator delete(p);
  } else {
    std::free(p);
  }
}
#else
void* store_allocate(size_t bytes) { return ::operator new(bytes); }
void store_free(void* p, size_t) { ::operator delete(p); }
#endif

void ValueArena::open_block(uint32_t count) {
  // Open a new block at the next window boundary; a long list gets a block
  // of exactly its size spanning as many windows as it needs. Blocks are left
  // uninitialised: every slot handed out is written by append first.
  const uint64_t start = slots_.size() * uint64_t{kBlockSize};
  const uint64_t capacity = count > kBlockSize ? count : kBlockSize;
  const uint64_t windows = (capacity + kBlockSize - 1) / kBlockSize;
  const uint64_t bytes = capacity * sizeof(Value);
  blocks_.emplace_back(static_cast<Value*>(store_allocate(bytes)), BlockFree{bytes});
  block_sizes_.push_back(capacity);
  Value* base = blocks_.back().get();
  for (uint64_t w = 0; w < windows; ++w) slots_.push_back(base + w * kBlockSize);
  next_index_ = static_cast<uint32_t>(start);
  block_end_ = static_cast<uint32_t>(start + capacity);
}

uint64_t ValueArena::reserved_bytes() const {
  uint64_t total = slots_.capacity() * sizeof(Value*) + blocks_.capacity() * sizeof(void*);
  for (uint64_t s : block_sizes_) total += s * sizeof(Value);
  return total;
}

const Entity* SpfModel::entity(uint64_t id) const {
  if (!dense_.empty() || slot_ids_.empty()) {
    if (id >= dense_.size()) return nullptr;
    const uint32_t slot = dense_[id];
    return slot ? &entities_[slot - 1] : nullptr;
  }
  const size_t mask = slot_ids_.size() - 1;
  for (size_t i = hash_id(id) & mask;; i = (i + 1) & mask) {
    if (slot_ids_[i] == id) return &entities_[slot_index_[i]];
    if (slot_ids_[i] == 0) return nullptr;
  }
}

std::span<const uint64_t> SpfModel::ids_of_type(std::string_view name) const {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const uint32_t n = find_name(names_, name_slots_, upper);
  if (n == 0 || type_slot_[n - 1] == 0) return {};
  return by_type_[type_slot_[n - 1] - 1];
}

std::vector<const Entity*> SpfModel::entities_of_type(std::string_view name) const {
  std::vector<const Entity*> out;
  for (uint64_t id : ids_of_type(name)) {
    if (const Entity* e = entity(id)) out.push_back(e);
  }
  return out;
}

std::vector<uint64_t> SpfModel::all_ids() const {
  std::vector<uint64_t> ids;
  ids.reserve(entities_.size());
  for (const Entity& e : entities_) ids.push_back(e.id);
  return ids;
}

// Nominal figure: record sizes are fixed (string or list 12, id 8, Value 16,
// map entry of the store 40 and of the type index 24), strings count their
// length, top-level parameter lists and type-index lists are shrunk to fit,
// and nested lists count what appending would have reserved for them.
uint64_t SpfModel::logical_bytes() const {
  uint64_t total = 184;
  const auto string_list = [](const std::vector<std::string>& list) {
    uint64_t bytes = nominal_vec_capacity(list.size()) * 12;
    for (const auto& s : list) bytes += s.size();
    return bytes;
  };
  const auto optional_string = [](const std::optional<std::string>& s) -> uint64_t {
    return s ? s->size() : 0;
  };
  total += string_list(header_.description) + string_list(header_.author) +
           string_list(header_.organization) + string_list(header_.schema_identifiers);
  total += optional_string(header_.implementation_level) + optional_string(header_.name) +
           optional_string(header_.time_stamp) + optional_string(header_.preprocessor_version) +
           optional_string(header_.originating_system) + optional_string(header_.authorization);

  // Nested bytes of one value, iteratively over an explicit stack.
  std::vector<const Value*> stack;
  const auto nested = [&](const Value& root) {
    uint64_t bytes = 0;
    stack.assign(1, &root);
    while (!stack.empty()) {
      const Value& v = *stack.back();
      stack.pop_back();
      switch (v.kind) {
        case ValueKind::String:
        case ValueKind::Enum:
          bytes += v.span.count;
          break;
        case ValueKind::Typed:
          bytes += names_[v.name].size() + 16;
          [[fallthrough]];
        case ValueKind::List:
          bytes += nominal_vec_capacity(v.span.count) * 16;
          for (const Value& member : items(v)) stack.push_back(&member);
          break;
        default:
          break;
      }
    }
    return bytes;
  };

  total += nominal_map_capacity(entities_.size()) * 40;
  for (const Entity& e : entities_) {
    total += names_[e.type].size() + uint64_t{e.count} * 16;
    for (const Value& v : params(e)) {
      if (v.kind >= ValueKind::List || v.kind == ValueKind::String || v.kind == ValueKind::Enum) {
        total += nested(v);
      }
    }
  }
  total += nominal_map_capacity(by_type_.size()) * 24;
  for (size_t n = 0; n < names_.size(); ++n) {
    if (type_slot_[n] == 0) continue;
    total += names_[n].size() + by_type_[type_slot_[n] - 1].size() * 8;
  }
  return total;
}

uint64_t SpfModel::reserved_bytes() const {
  uint64_t total = sizeof(*this) + entities_.capacity() * sizeof(Entity) + values_.reserved_bytes() +
                   text_.capacity() + names_.capacity() * sizeof(std::string) +
                   dense_.capacity() * 4 + slot_ids_.capacity() * 8 + slot_index_.capacity() * 4 +
                   name_slots_.capacity() * 4 + type_slot_.capacity() * 4 +
                   by_type_.capacity() * sizeof(std::vector<uint64_t>);
  for (const auto& ids : by_type_) total += ids.capacity() * 8;
  for (const auto& n : names_) total += n.capacity() > 15 ? n.capacity() : 0;
  return total;
}

}  // namespace quarnix::spf
