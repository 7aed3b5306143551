/*
 * Provides the storage under the parsed STEP model and the look-ups and size figures read from it.
 * The arena's blocks and the StoreArray buffers all go through store_resize, which keeps no record
 * of what it handed out: the byte count the caller remembers decides how a block is resized or
 * freed. Appending to the arena opens blocks as needed; trim may then move the last one, so
 * pointers taken into it earlier go stale while indices stay good. Type look-ups go from name to
 * group to entity indices, and id look-ups use either a dense or a hashed table.
 */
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

namespace {

[[noreturn]] void out_of_memory() {
#if defined(__cpp_exceptions)
  throw std::bad_alloc();
#else
  std::abort();
#endif
}

void* heap_resize(void* p, size_t new_bytes) {
  // Zero is handled apart because realloc with size 0 differs between C libraries; here it always
  // frees and yields nullptr.
  if (new_bytes == 0) {
    std::free(p);
    return nullptr;
  }
  void* q = std::realloc(p, new_bytes);
  if (!q) out_of_memory();
  return q;
}

}  // namespace

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMappedFrom = size_t{1} << 20;

// 5000 bytes become 8192. Mapping, remapping and unmapping all round this way, so the length can
// be rebuilt from the byte count alone.
size_t page_round(size_t bytes) { return (bytes + 4095) & ~size_t{4095}; }

void* map_block(size_t bytes) {
  const size_t length = page_round(bytes);
  // Map a huge page more than needed and trim, so the start sits on a
  // huge-page boundary.
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) out_of_memory();
  const auto begin = reinterpret_cast<uintptr_t>(raw);
  // With begin at 0x7f0000123000 the block starts at 0x7f0000200000; the 0xdd000 bytes before it
  // and the 0x123000 bytes left after it are unmapped.
  const uintptr_t aligned = (begin + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  const uintptr_t end = begin + length + kHugePage;
  if (aligned > begin) munmap(raw, aligned - begin);
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  // Only a hint, so the result is ignored: if the kernel declines, the block works with ordinary
  // pages.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* store_resize(void* p, size_t old_bytes, size_t used_bytes, size_t new_bytes) {
  // old_bytes must be exactly the size last requested for p, since it alone tells a mapping from a
  // heap block; a wrong figure would send a mapping to free or a heap pointer to munmap.
  const bool old_mapped = p && old_bytes >= kMappedFrom;
  const bool new_mapped = new_bytes >= kMappedFrom;
  if (!p && new_bytes == 0) return nullptr;
  if (!old_mapped && !new_mapped) return heap_resize(p, new_bytes);
  if (old_mapped && new_mapped) {
    // The kernel moves the pages (or trims them) instead of copying them.
    void* q = mremap(p, page_round(old_bytes), page_round(new_bytes), MREMAP_MAYMOVE);
    if (q == MAP_FAILED) out_of_memory();
    if (new_bytes > old_bytes) madvise(q, page_round(new_bytes), MADV_HUGEPAGE);
    return q;
  }
  // The block crosses the threshold, is new, or is a mapping being freed. In the last case
  // new_bytes is 0, q stays null, the copy is skipped and only the munmap below runs.
  void* q = new_mapped ? map_block(new_bytes) : heap_resize(nullptr, new_bytes);
  if (p) {
    if (q) std::memcpy(q, p, used_bytes < new_bytes ? used_bytes : new_bytes);
    if (old_mapped) {
      munmap(p, page_round(old_bytes));
    } else {
      std::free(p);
    }
  }
  return q;
}
#else
void* store_resize(void* p, size_t, size_t, size_t new_bytes) { return heap_resize(p, new_bytes); }
#endif

void ValueArena::open_block(uint32_t count) {
  // Open a new block at the next window boundary; a long list gets a block
  // of exactly its size spanning as many windows as it needs. Blocks are left
  // uninitialised: every slot handed out is written by append first.
  const uint64_t start = slots_.size() * uint64_t{kBlockSize};
  const uint64_t capacity = count > kBlockSize ? count : kBlockSize;
  // A list of 300000 values takes 3 windows of 131072, the last partly backed. block_end_ stops at
  // the real capacity, so append never hands out the unbacked indices.
  const uint64_t windows = (capacity + kBlockSize - 1) / kBlockSize;
  const uint64_t bytes = capacity * sizeof(Value);
  blocks_.emplace_back(static_cast<Value*>(store_resize(nullptr, 0, 0, bytes)), BlockFree{bytes});
  block_sizes_.push_back(capacity);
  Value* base = blocks_.back().get();
  for (uint64_t w = 0; w < windows; ++w) slots_.push_back(base + w * kBlockSize);
  // Indices left over in the previous block are skipped for good, which keeps every block's start
  // on a window boundary as at() needs.
  next_index_ = static_cast<uint32_t>(start);
  block_end_ = static_cast<uint32_t>(start + capacity);
}

void ValueArena::trim() {
  if (blocks_.empty()) return;
  const uint64_t capacity = block_sizes_.back();
  const uint64_t start = block_end_ - capacity;
  const uint64_t used = next_index_ - start;
  if (used == capacity || used == 0) return;
  // Ownership is released first because store_resize consumes the old block; the deleter must not
  // free it again.
  Value* old = blocks_.back().release();
  auto* p = static_cast<Value*>(
      store_resize(old, capacity * sizeof(Value), used * sizeof(Value), used * sizeof(Value)));
  // The deleter needs the new size too. A full-size block of 2 MiB trimmed to 1000 values is 16000
  // bytes and now lives on the heap.
  blocks_.back() = std::unique_ptr<Value, BlockFree>(p, BlockFree{used * sizeof(Value)});
  block_sizes_.back() = used;
  // The block may have moved: point its windows at the new place.
  for (size_t w = start >> kBlockShift; w < slots_.size(); ++w) {
    slots_[w] = p + ((w << kBlockShift) - start);
  }
  // Leaves no room in the block, so a later append opens a new one instead of writing past the
  // trimmed end.
  block_end_ = next_index_;
}

uint64_t ValueArena::reserved_bytes() const {
  uint64_t total = slots_.capacity() * sizeof(Value*) + blocks_.capacity() * sizeof(void*);
  for (uint64_t s : block_sizes_) total += s * sizeof(Value);
  return total;
}

const Entity* SpfModel::entity(uint64_t id) const {
  // A model with neither table also comes this way and finds nothing, as dense_ has size 0. Dense
  // entries hold index + 1, while slot_index_ holds the plain index.
  if (!dense_.empty() || slot_ids_.empty()) {
    if (id >= dense_.size()) return nullptr;
    const uint32_t slot = dense_[id];
    return slot ? &entities_[slot - 1] : nullptr;
  }
  // The mask needs a power-of-two table, and the probe for an absent id ends only at a 0 slot, so
  // the table must never be full.
  const size_t mask = slot_ids_.size() - 1;
  for (size_t i = hash_id(id) & mask;; i = (i + 1) & mask) {
    if (slot_ids_[i] == id) return &entities_[slot_index_[i]];
    if (slot_ids_[i] == 0) return nullptr;
  }
}

IdList SpfModel::ids_of_type(std::string_view name) const {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const uint32_t n = find_name(names_, name_slots_, upper);
  // n is the names_ index plus 1. A known name may still have no group, in which case the list is
  // empty.
  if (n == 0 || type_slot_[n - 1] == 0) return {};
  const uint32_t group = type_slot_[n - 1] - 1;
  const uint32_t begin = type_start_[group];
  // type_start_ has one entry more than there are groups: with starts 0, 3, 5, group 1 begins at 3
  // and has 2 members.
  return {by_type_.data() + begin, type_start_[group + 1] - begin, entities_.data()};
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
  // The explicit stack keeps deeply nested lists from exhausting the call stack, and its buffer is
  // reused from one value to the next. Visiting order does not matter to a sum.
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
          // A typed value adds its name and one 16-byte slot, then counts its arguments as a list
          // does.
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
      // Relies on List and Typed being the last kinds. Other kinds are fully covered by the 16
      // bytes per parameter added above.
      if (v.kind >= ValueKind::List || v.kind == ValueKind::String || v.kind == ValueKind::Enum) {
        total += nested(v);
      }
    }
  }
  const size_t groups = type_start_.empty() ? 0 : type_start_.size() - 1;
  total += nominal_map_capacity(groups) * 24;
  for (size_t n = 0; n < names_.size(); ++n) {
    if (type_slot_[n] == 0) continue;
    const uint32_t g = type_slot_[n] - 1;
    total += names_[n].size() + uint64_t{type_start_[g + 1] - type_start_[g]} * 8;
  }
  return total;
}

uint64_t SpfModel::reserved_bytes() const {
  uint64_t total = sizeof(*this) + entities_.capacity() * sizeof(Entity) + values_.reserved_bytes() +
                   text_.capacity() + names_.capacity() * sizeof(std::string) +
                   dense_.capacity() * 4 + slot_ids_.capacity() * 8 + slot_index_.capacity() * 4 +
                   name_slots_.capacity() * 4 + type_slot_.capacity() * 4 +
                   by_type_.capacity() * 4 + type_start_.capacity() * 4;
  // Strings of up to 15 characters sit inside the std::string object in libstdc++, already counted
  // by sizeof; only longer ones add a heap buffer.
  for (const auto& n : names_) total += n.capacity() > 15 ? n.capacity() : 0;
  return total;
}

}  // namespace quarnix::spf
