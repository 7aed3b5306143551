// The parsed STEP physical file: header record, instance store and type index.
//
// Storage is a handful of large buffers instead of a heap object per value:
// every Value of the file lives in a block arena, every decoded string in one
// text buffer, and type names are interned once. An Entity is a fixed-size
// record that points into the value arena. Views returned by the accessors
// (string_view, span) stay valid for the life of the model, which is
// immutable once parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <compare>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnix::spf {

// Storage for the store's large arrays. Resizes the block at `p` (nullptr:
// none yet) from `old_bytes` to `new_bytes`, keeping its first `used_bytes`;
// new_bytes 0 frees it. On Linux blocks of a megabyte or more are mappings of
// their own, aligned so the kernel can back them with huge pages (first
// touching a few hundred megabytes costs far less), and they grow or shrink
// in place of a copy; smaller blocks and other platforms use the heap.
void* store_resize(void* p, size_t old_bytes, size_t used_bytes, size_t new_bytes);

// A growable array of plain records in that storage.
template <class T>
class StoreArray {
 public:
  StoreArray() = default;
  StoreArray(const StoreArray&) = delete;
  StoreArray& operator=(const StoreArray&) = delete;
  StoreArray(StoreArray&& o) noexcept { swap(o); }
  StoreArray& operator=(StoreArray&& o) noexcept {
    swap(o);
    return *this;
  }
  ~StoreArray() {
    if (data_) store_resize(data_, capacity_ * sizeof(T), 0, 0);
  }
  void swap(StoreArray& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void push_back(const T& v) {
    if (size_ == capacity_) reallocate(capacity_ < 1024 ? 1024 : capacity_ * 2);
    data_[size_++] = v;
  }
  void append(const T* p, size_t n) {
    if (capacity_ - size_ < n) reallocate(capacity_ * 2 > size_ + n ? capacity_ * 2 : size_ + n);
    if (n) std::memcpy(data_ + size_, p, n * sizeof(T));
    size_ += n;
  }
  void resize(size_t n, const T& fill) {
    if (n > capacity_) reallocate(n);
    for (size_t i = size_; i < n; ++i) data_[i] = fill;
    size_ = n;
  }
  // Takes the first n slots as written (through data(), within capacity).
  void set_size(size_t n) { size_ = n; }
  void shrink_to_fit() {
    if (capacity_ != size_) reallocate(size_);
  }

 private:
  void reallocate(size_t n) {
    data_ = static_cast<T*>(store_resize(data_, capacity_ * sizeof(T), size_ * sizeof(T), n * sizeof(T)));
    capacity_ = n;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Variants in the order the reader defines them.
enum class ValueKind : uint8_t { String, Integer, Real, Ref, Enum, Null, Derived, List, Typed };

// One parameter value, 16 bytes.
//   String, Enum: span = (offset, length) into the model's text buffer.
//   List:         span = (first, count) into the model's value arena.
//   Typed:        span = the arguments in the value arena; name = interned type name.
struct Value {
  ValueKind kind = ValueKind::Null;
  uint32_t name = 0;
  union {
    int64_t integer;
    double real;
    uint64_t ref;
    struct {
      uint32_t first;
      uint32_t count;
    } span;
  };
  Value() : integer(0) {}

  bool is(ValueKind k) const { return kind == k; }
};
static_assert(sizeof(Value) == 16);

// A 64-bit instance id kept as two 32-bit halves, so an Entity packs into
// 20 bytes without a misaligned 64-bit field. Reads as a plain uint64_t.
struct InstanceId {
  uint32_t lo = 0;
  uint32_t hi = 0;
  InstanceId() = default;
  explicit InstanceId(uint64_t v) : lo(static_cast<uint32_t>(v)), hi(static_cast<uint32_t>(v >> 32)) {}
  operator uint64_t() const { return uint64_t{hi} << 32 | lo; }
};

// One instance: `#id = TYPE(params);`. 20 bytes: a large file holds millions.
struct Entity {
  InstanceId id;
  uint32_t type = 0;   // interned type name
  uint32_t first = 0;  // first parameter in the value arena
  uint32_t count = 0;  // number of parameters
};
static_assert(sizeof(Entity) == 20);

// The ids of one type in file order, read through the entities they index
// (4 bytes per member instead of 8). Iterates as uint64_t values.
class IdList {
 public:
  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = uint64_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = uint64_t;
    iterator() = default;
    iterator(const uint32_t* at, const Entity* entities) : at_(at), entities_(entities) {}
    uint64_t operator*() const { return entities_[*at_].id; }
    uint64_t operator[](difference_type n) const { return entities_[at_[n]].id; }
    iterator& operator++() { ++at_; return *this; }
    iterator operator++(int) { iterator old = *this; ++at_; return old; }
    iterator& operator--() { --at_; return *this; }
    iterator operator--(int) { iterator old = *this; --at_; return old; }
    iterator& operator+=(difference_type n) { at_ += n; return *this; }
    iterator& operator-=(difference_type n) { at_ -= n; return *this; }
    friend iterator operator+(iterator i, difference_type n) { return i += n; }
    friend iterator operator+(difference_type n, iterator i) { return i += n; }
    friend iterator operator-(iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const iterator& a, const iterator& b) { return a.at_ - b.at_; }
    friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const iterator& a, const iterator& b) { return a.at_ <=> b.at_; }

   private:
    const uint32_t* at_ = nullptr;
    const Entity* entities_ = nullptr;
  };

  IdList() = default;
  IdList(const uint32_t* indices, size_t size, const Entity* entities)
      : indices_(indices), size_(size), entities_(entities) {}
  iterator begin() const { return {indices_, entities_}; }
  iterator end() const { return {indices_ + size_, entities_}; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint64_t operator[](size_t i) const { return entities_[indices_[i]].id; }
  uint64_t front() const { return (*this)[0]; }
  uint64_t back() const { return (*this)[size_ - 1]; }

 private:
  const uint32_t* indices_ = nullptr;
  size_t size_ = 0;
  const Entity* entities_ = nullptr;
};

struct SpfHeader {
  // FILE_DESCRIPTION
  std::vector<std::string> description;
  std::optional<std::string> implementation_level;
  // FILE_NAME
  std::optional<std::string> name;
  std::optional<std::string> time_stamp;
  std::vector<std::string> author;
  std::vector<std::string> organization;
  std::optional<std::string> preprocessor_version;
  std::optional<std::string> originating_system;
  std::optional<std::string> authorization;
  // FILE_SCHEMA
  std::vector<std::string> schema_identifiers;
};

// Values in fixed-size blocks so the arena never moves what it holds and
// never doubles its footprint while growing. Members of one list are always
// contiguous in one block; a list too long for a block gets one of its own.
class ValueArena {
 public:
  static constexpr uint32_t kBlockShift = 17;
  static constexpr uint32_t kBlockSize = 1u << kBlockShift;

  const Value* at(uint32_t index) const {
    return slots_[index >> kBlockShift] + (index & (kBlockSize - 1));
  }
  // Copies `count` values in and returns the index of the first.
  uint32_t append(const Value* values, uint32_t count) {
    if (count == 0) return 0;
    if (block_end_ - next_index_ < count) open_block(count);
    const uint32_t first = next_index_;
    std::memcpy(slots_[first >> kBlockShift] + (first & (kBlockSize - 1)), values,
                sizeof(Value) * count);
    next_index_ += count;
    size_ += count;
    return first;
  }
  uint64_t size() const { return size_; }
  uint64_t reserved_bytes() const;
  // Gives back the unused tail of the last block; for a finished model.
  void trim();

 private:
  struct BlockFree {
    uint64_t bytes = 0;
    void operator()(Value* p) const { store_resize(p, bytes, 0, 0); }
  };
  void open_block(uint32_t count);

  std::vector<std::unique_ptr<Value, BlockFree>> blocks_;
  std::vector<uint64_t> block_sizes_;  // in values
  std::vector<Value*> slots_;          // per kBlockSize-sized window of the index space
  uint32_t next_index_ = 0;            // first free index in the current block
  uint32_t block_end_ = 0;             // index one past the current block
  uint64_t size_ = 0;
};

class SpfModel {
 public:
  const SpfHeader& header() const { return header_; }

  // True when the input ended early, inside or after its data section
  // without the closing keywords (an interrupted copy or download), and
  // only the instances before the cut were read.
  bool cut_short() const { return cut_short_; }
  void set_cut_short() { cut_short_ = true; }
  // The size of the input the model was read from, in bytes: what the
  // engine may spend on the whole file is measured against it.
  uint64_t input_bytes() const { return input_bytes_; }
  void set_input_bytes(uint64_t bytes) { input_bytes_ = bytes; }

  // The entity with this id, or nullptr.
  const Entity* entity(uint64_t id) const;

  // Ids of one type in file order; the name is upper-cased before the look-up.
  IdList ids_of_type(std::string_view name) const;
  // The entities of ids_of_type(name), same order.
  std::vector<const Entity*> entities_of_type(std::string_view name) const;
  // Every instance id (file order here, but callers must not rely on it).
  std::vector<uint64_t> all_ids() const;
  // Every entity in file order.
  std::span<const Entity> entities() const { return {entities_.data(), entities_.size()}; }
  size_t entity_count() const { return entities_.size(); }

  std::string_view type_name(const Entity& e) const { return names_[e.type]; }
  std::span<const Value> params(const Entity& e) const {
    return e.count ? std::span<const Value>(values_.at(e.first), e.count) : std::span<const Value>();
  }
  // Parameter i of an entity, or nullptr past the end.
  const Value* param(const Entity& e, size_t i) const {
    return i < e.count ? values_.at(e.first) + i : nullptr;
  }
  // Text of a String or Enum value (empty for other kinds).
  std::string_view text(const Value& v) const {
    if (v.kind != ValueKind::String && v.kind != ValueKind::Enum) return {};
    return std::string_view(text_.data() + v.span.first, v.span.count);
  }
  // Members of a List, or arguments of a Typed value (empty for other kinds).
  std::span<const Value> items(const Value& v) const {
    if ((v.kind != ValueKind::List && v.kind != ValueKind::Typed) || v.span.count == 0) return {};
    return {values_.at(v.span.first), v.span.count};
  }
  // Type name of a Typed value (empty for other kinds).
  std::string_view typed_name(const Value& v) const {
    return v.kind == ValueKind::Typed ? std::string_view(names_[v.name]) : std::string_view();
  }

  // Nominal capacity-based figure reported by the session statistics.
  uint64_t logical_bytes() const;
  // Bytes actually reserved by the store (for benchmarks).
  uint64_t reserved_bytes() const;

 private:
  friend class ModelBuilder;
  SpfHeader header_;
  bool cut_short_ = false;
  uint64_t input_bytes_ = 0;
  StoreArray<Entity> entities_;  // file order
  ValueArena values_;            // every value of the file
  StoreArray<char> text_;        // every decoded string and enumeration
  std::vector<std::string> names_;              // interned type names (entities and typed values)
  // Entity indices grouped by type, each group in file order: group g is
  // by_type_[type_start_[g] .. type_start_[g + 1]).
  StoreArray<uint32_t> by_type_;
  std::vector<uint32_t> type_start_;
  std::vector<uint32_t> type_slot_;  // names_ index -> group + 1 (0: none)
  // Instance id -> entities_ index + 1 (0: none). Dense by id while the ids
  // are, hashed (open addressing over slot_ids_) otherwise.
  StoreArray<uint32_t> dense_;
  StoreArray<uint64_t> slot_ids_;
  StoreArray<uint32_t> slot_index_;
  // Name -> names_ index, open addressing (index + 1; 0 is empty).
  std::vector<uint32_t> name_slots_;
};

}  // namespace quarnix::spf
