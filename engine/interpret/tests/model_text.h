// Test models written as the DATA section of an IFC file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spf/parser.h"

namespace quarnix::interpret::testing {

// Callers pass only the records; the header and the closing lines that the parser expects are
// added here.
inline spf::SpfModel parse_data(std::string_view data) {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('t.ifc','',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";
  text += data;
  text += "\nENDSEC;\nEND-ISO-10303-21;\n";
  auto model = spf::parse(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // EXPECT_ is used because ASSERT_ only works in functions that return void.
  EXPECT_TRUE(model.ok()) << model.error();
  return std::move(model.value());
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  // Binary mode keeps line endings as they are in the file. A path that cannot be opened gives an
  // empty vector.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quarnix::interpret::testing
