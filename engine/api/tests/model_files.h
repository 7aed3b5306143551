// The model files the session tests run over: the repository's samples and
// test fixtures, and the shared corpus and samples beside the repository when
// they are there.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace quarnix::api::testing {

// `more` names further folders to take the .ifc files of, when they exist.
inline std::vector<std::string> model_files(std::initializer_list<const char*> more = {}) {
  std::vector<std::string> files;
  std::vector<const char*> dirs{QUARNIX_SOURCE_DIR "/fixtures", QUARNIX_SOURCE_DIR "/tests/wasm/fixtures",
                                QUARNIX_SOURCE_DIR "/../shared/corpus", QUARNIX_SOURCE_DIR "/../shared/samples"};
  dirs.insert(dirs.end(), more.begin(), more.end());
  for (const char* dir : dirs) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string name = entry.path().string();
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.ends_with(".ifc")) files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Number of chunks in a manifest text (its "chunk_id" keys).
inline size_t chunk_count(const std::string& manifest) {
  size_t count = 0;
  for (size_t at = manifest.find("\"chunk_id\":"); at != std::string::npos; at = manifest.find("\"chunk_id\":", at + 1))
    ++count;
  return count;
}

}  // namespace quarnix::api::testing
