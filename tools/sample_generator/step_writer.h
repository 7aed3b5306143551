// Writing IFC-SPF text: instance ids, compressed GlobalIds and the handful
// of value spellings the sample models use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace quarnix::samplegen {

// Streams `#id=TEXT;` lines to a file. Ids come from reserve(), so a model
// can refer to instances it writes later; the output is a pure function of
// the calls made, which keeps every generated file byte-for-byte
// reproducible.
class StepWriter {
 public:
  StepWriter(std::FILE* out, uint64_t seed) : out_(out), seed_(seed) {}
  ~StepWriter() { flush(); }

  // ISO 10303-21 header (the description strings in FILE_DESCRIPTION) and
  // the start of the DATA section.
  void begin(std::string_view file_name, const std::vector<std::string>& description);
  // End of the DATA section and of the file.
  void end();

  uint64_t reserve() { return next_id_++; }
  uint64_t next_id() const { return next_id_; }
  void put(uint64_t id, std::string_view text);
  uint64_t add(std::string_view text) {
    const uint64_t id = reserve();
    put(id, text);
    return id;
  }

  // A quoted compressed GlobalId derived from the seed and the instance id:
  // 22 characters of the IFC alphabet that decode to a version-4 UUID.
  std::string global_id(uint64_t id) const;
  // The quoted compressed GlobalId of a given UUID (high and low 64 bits).
  static std::string global_id_of_uuid(uint64_t high, uint64_t low);

  uint64_t bytes_written() const { return written_ + buffer_.size(); }
  bool failed() const { return failed_; }

 private:
  void flush();
  std::FILE* out_;
  uint64_t seed_;
  uint64_t next_id_ = 1;
  std::string buffer_;
  uint64_t written_ = 0;
  bool failed_ = false;
};

// `#12`
std::string ref(uint64_t id);
// `(#1,#2,#3)`
std::string ref_list(const std::vector<uint64_t>& ids);
// A length in millimetres as a STEP real: `3000.`, `-150.`, `0.`
std::string mm(int64_t value);
// `'text'` (the samples use plain ASCII names only).
std::string quoted(std::string_view text);

}  // namespace quarnix::samplegen
