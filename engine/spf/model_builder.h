// Internal to the reader: filling an SpfModel while parsing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "spf/model.h"

namespace quarnix::spf {

inline size_t hash_id(uint64_t id) {
  return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> 17);
}

// Eight bytes at a time: names are looked up once per instance.
inline size_t hash_name(std::string_view s) {
  uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (i < s.size()) {
    uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
  }
  return static_cast<size_t>(h ^ (h >> 29));
}

// Index + 1 of `name` among `names`, or 0.
inline uint32_t find_name(const std::vector<std::string>& names, const std::vector<uint32_t>& slots,
                          std::string_view name) {
  if (slots.empty()) return 0;
  const size_t mask = slots.size() - 1;
  for (size_t i = hash_name(name) & mask;; i = (i + 1) & mask) {
    const uint32_t s = slots[i];
    if (s == 0) return 0;
    if (names[s - 1] == name) return s;
  }
}

class ModelBuilder {
 public:
  explicit ModelBuilder(SpfModel& model) : m_(model) {}

  SpfHeader& header() { return m_.header_; }
  uint32_t intern(std::string_view name);
  // Appends decoded text to the text buffer; returns its offset.
  uint32_t add_text(std::string_view text) {
    const auto offset = static_cast<uint32_t>(m_.text_.size());
    m_.text_.append(text.data(), text.size());
    return offset;
  }
  // As add_text, for short texts that recur (enumerations): each distinct
  // one is stored once and shared.
  uint32_t add_shared_text(std::string_view text);
  uint32_t add_values(const Value* values, uint32_t count) { return m_.values_.append(values, count); }
  // Records an instance; false if its id is taken.
  bool add_entity(uint64_t id, uint32_t type, uint32_t first, uint32_t count) {
    // The usual case inline: ids dense and within the table.
    if (!hashed_ && id < m_.dense_.size()) {
      uint32_t& slot = m_.dense_[id];
      if (slot) return false;
      slot = static_cast<uint32_t>(m_.entities_.size()) + 1;
      m_.entities_.push_back(Entity{InstanceId(id), type, first, count});
      return true;
    }
    return add_entity_slow(id, type, first, count);
  }
  // Shrinks storage to fit and builds the type index.
  void finish();

 private:
  bool add_entity_slow(uint64_t id, uint32_t type, uint32_t first, uint32_t count);
  void insert_hashed(uint64_t id, uint32_t index);
  void grow_hash();
  void leave_dense();

  SpfModel& m_;
  struct Shared {
    uint32_t offset = 0;
    uint32_t length = UINT32_MAX;  // UINT32_MAX: empty slot
  };
  std::vector<Shared> shared_;
  size_t shared_count_ = 0;
  size_t hashed_count_ = 0;
  bool hashed_ = false;
};

}  // namespace quarnix::spf
