/*
 * Builds STEP text in one string buffer and hands it to the file in large blocks. A model calls
 * begin once, then put for its instances in whatever order it likes, then end, which writes the
 * trailer and flushes. GlobalIds are computed purely from the seed and the instance number, so
 * repeated runs produce the same text.
 */
#include "step_writer.h"

#include <array>

namespace quarnix::samplegen {
namespace {

uint64_t splitmix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

constexpr char kAlphabet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

}  // namespace

void StepWriter::begin(std::string_view file_name, const std::vector<std::string>& description) {
  buffer_ += "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((";
  for (size_t i = 0; i < description.size(); ++i) {
    if (i) buffer_ += ',';
    buffer_ += quoted(description[i]);
  }
  buffer_ += "),'2;1');\nFILE_NAME('";
  buffer_ += file_name;
  buffer_ +=
      "','2026-07-01T00:00:00',('quarnix'),('quarnix'),'quarnix-samplegen','quarnix-samplegen',"
      "'');\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";
}

void StepWriter::end() {
  buffer_ += "ENDSEC;\nEND-ISO-10303-21;\n";
  flush();
}

void StepWriter::put(uint64_t id, std::string_view text) {
  buffer_ += '#';
  buffer_ += std::to_string(id);
  buffer_ += '=';
  buffer_ += text;
  buffer_ += ";\n";
  // Checked after the append, so an instance is never split between two flushes and the buffer can
  // pass 1 MiB by part of one line.
  if (buffer_.size() >= (1u << 20)) flush();
}

std::string StepWriter::global_id(uint64_t id) const {
  uint64_t high = splitmix64(seed_ ^ splitmix64(id));
  uint64_t low = splitmix64(high ^ id);
  // Version 4, RFC 4122 variant: the identities read as ordinary UUIDs.
  high = (high & ~0xf000ull) | 0x4000ull;
  // Sets the top two bits to 10 and keeps the rest: a top byte of 0xff becomes 0xbf.
  low = (low & ~(0xc0ull << 56)) | (0x80ull << 56);
  return global_id_of_uuid(high, low);
}

std::string StepWriter::global_id_of_uuid(uint64_t high, uint64_t low) {
  // 128 bits as 22 base-64 digits, most significant first: 2 bits, then 21 x 6.
  std::array<char, 22> digits{};
  for (int i = 21; i >= 0; --i) {
    digits[i] = kAlphabet[low & 63];
    // The six low bits of high drop into the top of low, making a 128-bit shift. After 21 digits
    // two bits remain, so the first character is 0 to 3.
    low = (low >> 6) | (high << 58);
    high >>= 6;
  }
  std::string text = "'";
  text.append(digits.data(), digits.size());
  text += "'";
  return text;
}

void StepWriter::flush() {
  if (buffer_.empty()) return;
  // A short write sets the flag for good, while the byte count still grows by the full buffer.
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) failed_ = true;
  written_ += buffer_.size();
  buffer_.clear();
}

std::string ref(uint64_t id) {
  std::string text = "#";
  text += std::to_string(id);
  return text;
}

std::string ref_list(const std::vector<uint64_t>& ids) {
  std::string text = "(";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) text += ',';
    text += '#';
    text += std::to_string(ids[i]);
  }
  text += ')';
  return text;
}

std::string mm(int64_t value) { return std::to_string(value) + "."; }

std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += "'";
  return out;
}

}  // namespace quarnix::samplegen
