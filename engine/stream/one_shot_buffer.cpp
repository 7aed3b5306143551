/*
 * Parses and plans a model, then encodes its planned chunks one after another into a scratch blob
 * that is appended to a combined blob. The encoder numbers offsets from the start of the scratch
 * blob, so they are moved by the combined size read before the append. Options text takes a
 * separate path: it is trimmed, then either read leniently through a SAX handler or checked
 * strictly, and neither result changes the buffer. Buffer failures carry a JSON envelope as their
 * message, while the strict options check fails with plain text.
 */
#include "stream/one_shot_buffer.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include <nlohmann/json.hpp>

#include "interpret/plan.h"
#include "spf/parser.h"
#include "stream/envelope.h"
#include "stream/mesh_buffer.h"

namespace quarnix::stream {
namespace {

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();

// Length of the Unicode White_Space character at the start of `s`, or 0.
size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  // Reading past the end gives 0, which none of the tests below accept, so a sequence cut short
  // counts as no white space.
  const auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    const unsigned d = b(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the Unicode White_Space character at the end of `s`, or 0.
size_t trailing_space(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    // The match must fill the whole tail. For C2 A0 at the end, the tail A0 gives 0 and the tail
    // C2 A0 gives 2, a match; a tail of space and x gives 1 for length 2, no match.
    if (leading_space(tail) == len) return len;
  }
  return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
  while (size_t n = leading_space(s)) s.remove_prefix(n);
  while (size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

// Watches the parse for the one value that matters and builds nothing, so
// no options text, however nested or large, costs more than a pass over it.
class BucketReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> bucket;

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool) override { return scalar(std::nullopt); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt); }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
  bool string(string_t& s) override { return scalar(s); }
  bool binary(binary_t&) override { return scalar(std::nullopt); }

  bool start_object(std::size_t) override { return open(Root::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Root::Array); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    // Set afresh at every key, so a "bucket" inside a nested object does not count. With duplicate
    // keys in the root the last one wins: {"bucket":"a","bucket":7} ends with no bucket.
    wanted_ = depth_ == 1 && k == "bucket";
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Ends the parse and makes sax_parse return false.
    return false;
  }

 private:
  enum class Root { None, Object, Array };

  // A value directly inside the root: the bucket's own value, or the array's
  // first element.
  bool at_bucket_slot() {
    // Depth 1 means the value sits directly in the root; a root that is itself a scalar is seen at
    // depth 0 and gives no bucket.
    if (depth_ != 1) return false;
    if (root_ == Root::Object) {
      const bool hit = wanted_;
      wanted_ = false;
      return hit;
    }
    if (root_ == Root::Array) {
      // The first element uses up the slot whatever its type: [7,"a"] gives no bucket.
      const bool hit = !first_seen_;
      first_seen_ = true;
      return hit;
    }
    return false;
  }

  bool scalar(std::optional<std::string> value) {
    if (at_bucket_slot()) bucket = std::move(value);  // null or another type: no bucket
    return true;
  }

  bool open(Root kind) {
    // The slot test has to run before depth_ goes up, because the container is itself a value of
    // the level around it. In {"bucket":{"bucket":"x"}} the inner object clears the bucket, and
    // its own key is then ignored at depth 2.
    if (at_bucket_slot()) bucket.reset();
    if (depth_ == 0) root_ = kind;
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  Root root_ = Root::None;
  size_t depth_ = 0;
  bool wanted_ = false;
  bool first_seen_ = false;
};

// The envelope becomes the failure's message; the fixed text replaces an error text that is not
// UTF-8.
Failure failure(const MeshBufferError& e) { return fail(e.envelope("mesh buffer error")); }

// The retained mesh of one product; planning keeps them in instance-index
// order, one per product.
const geometry::ProductMesh* retained_mesh(const interpret::MeshPlan& plan, uint32_t index) {
  const auto& kept = plan.retained_meshes;
  // Direct hit when the entry sits at its own index; otherwise the binary search below needs the
  // list sorted by instance_index. The pointer returned is borrowed from the plan, and null means
  // no mesh was kept for this index.
  if (index < kept.size() && kept[index].instance_index == index) return &kept[index].mesh;
  auto it = std::lower_bound(kept.begin(), kept.end(), index,
                             [](const interpret::RetainedMesh& m, uint32_t i) {
                               return m.instance_index < i;
                             });
  return it != kept.end() && it->instance_index == index ? &it->mesh : nullptr;
}

// The combined blob's final size as the plan predicts it, when it fits u32;
// reserving it up front keeps the blob from over-allocating while it grows.
uint64_t expected_blob_bytes(const interpret::MeshPlan& plan) {
  uint64_t total = 0;
  for (const interpret::PlannedChunk& chunk : plan.chunks) {
    uint64_t vertices = 0, indices = 0;
    for (uint32_t index : chunk.instance_indices) {
      // 0 means no prediction, and reserve_hint then does nothing.
      if (index >= plan.products.size()) return 0;
      vertices += plan.products[index].vertex_count;
      indices += plan.products[index].index_count;
    }
    if (vertices == 0 || indices == 0) continue;
    // Has to follow the layout and index width rule of encode_chunk: 4 vertices and 6 indices
    // predict 4 * 12 + 6 * 2 = 60 bytes.
    total += vertices * kVertexStride + indices * (vertices <= kMaxU16Vertices ? 2 : 4);
    if (total > kU32Max) return 0;
  }
  return total;
}

bool append_bytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  // Compared by subtraction because the sum of the two sizes could wrap.
  if (bytes.size() > out.max_size() - out.size()) return false;
#if defined(__cpp_exceptions)
  try {
    out.insert(out.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
#else
  out.insert(out.end(), bytes.begin(), bytes.end());
#endif
  return true;
}

void reserve_hint(std::vector<uint8_t>& out, uint64_t bytes) {
  if (bytes == 0) return;
#if defined(__cpp_exceptions)
  try {
    out.reserve(bytes);
  } catch (const std::bad_alloc&) {
    // Only a hint: the blob then grows chunk by chunk.
  }
#else
  out.reserve(bytes);
#endif
}

}  // namespace

MeshOpts read_mesh_options(std::string_view text) {
  MeshOpts opts;
  const std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.empty()) return opts;
  BucketReader reader;
  if (nlohmann::json::sax_parse(trimmed.begin(), trimmed.end(), &reader)) {
    // Taken over only once the whole text has parsed, so a bucket seen before a syntax error is
    // dropped.
    opts.bucket = std::move(reader.bucket);
  }
  return opts;
}

Status check_mesh_options(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (trimmed.empty()) return {};
  if (!nlohmann::json::accept(trimmed.begin(), trimmed.end())) {
    return fail("invalid buffer options: not JSON: " + std::string(trimmed.substr(0, 64)));
  }
  // The text is valid JSON with its outer white space gone, so the first character tells the
  // root's kind; a bare 7 or null passes accept and is refused here.
  if (trimmed.front() != '{' && trimmed.front() != '[') {
    return fail("invalid buffer options: expected a JSON object or array");
  }
  return {};
}

Result<MeshBufferResult> mesh_buffer_from_ifc(std::span<const uint8_t> bytes,
                                              std::string_view options_json) {
  // Read for their shape only: the bucket hint changes nothing yet.
  const MeshOpts opts = read_mesh_options(options_json);
  (void)opts;

  Result<spf::SpfModel> model = spf::parse(bytes);
  if (!model) return failure(MeshBufferError::parse(model.error()));
  Result<interpret::MeshPlan> planned = interpret::plan_model(*model, /*retain_meshes=*/true);
  if (!planned) return failure(MeshBufferError::parse(planned.error()));
  // The mesh pointers in products and the header's guid_table borrow from this plan, so planned
  // has to stay alive until header_to_json has returned.
  const interpret::MeshPlan& plan = *planned;

  std::vector<uint8_t> combined;
  reserve_hint(combined, expected_blob_bytes(plan));
  std::vector<ChunkHeader> headers;
  std::vector<ChunkProduct> products;
  std::vector<uint8_t> chunk_blob;
  for (const interpret::PlannedChunk& chunk : plan.chunks) {
    products.clear();
    for (uint32_t index : chunk.instance_indices) {
      const geometry::ProductMesh* mesh = retained_mesh(plan, index);
      if (!mesh) {
        return failure(MeshBufferError::encode("product " + std::to_string(index) +
                                               " of chunk " + std::to_string(chunk.chunk_id) +
                                               " has no retained mesh"));
      }
      products.push_back({mesh, index});
    }

    // encode_chunk appends and counts offsets from the start of its output. Starting empty makes
    // them relative to this chunk alone, as the shift by base below requires.
    chunk_blob.clear();
    Result<std::optional<ChunkHeader>> encoded =
        encode_chunk(chunk.chunk_id, chunk.storey_level, products, chunk_blob);
    if (!encoded) return failure(MeshBufferError::encode(encoded.error()));
    if (!encoded->has_value()) continue;  // left out; the other chunks keep their ids
    ChunkHeader header = std::move(**encoded);

    const uint64_t base = combined.size();
    // Checked in 64 bits first, since the 32-bit additions below would wrap silently.
    if (base + header.vertices.byte_offset > kU32Max) {
      return failure(MeshBufferError::encode("combined vertex offset exceeds u32"));
    }
    if (base + header.indices.byte_offset > kU32Max) {
      return failure(MeshBufferError::encode("combined index offset exceeds u32"));
    }
    // With 60 bytes already combined, a chunk of 3 vertices has its vertices at 0 and indices at
    // 36, which become 60 and 96.
    header.vertices.byte_offset += static_cast<uint32_t>(base);
    header.indices.byte_offset += static_cast<uint32_t>(base);
    if (!append_bytes(combined, chunk_blob)) {
      return failure(MeshBufferError::encode("combined blob allocation failed"));
    }
    // Reached only after the bytes are in place, so every listed header describes data in
    // combined. Empty chunks were skipped, so a header's position in this list need not equal its
    // chunk_id.
    headers.push_back(std::move(header));
  }

  MeshBufferResult result;
  // A header that cannot be serialised does not fail this call: result.header then holds the error
  // object that header_to_json returns, next to the finished blob.
  result.header = header_to_json(make_header(std::move(headers), plan.guid_table));
  result.blob = std::move(combined);
  return result;
}

}  // namespace quarnix::stream
