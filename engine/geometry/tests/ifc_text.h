// Small IFC models for tests, written as the DATA lines of a STEP file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "spf/model.h"
#include "spf/parser.h"

namespace quarnix::geometry::testing {

// "#id", the way an instance is named and referenced.
inline std::string ref(uint64_t id) {
  std::string s = "#";
  s += std::to_string(id);
  return s;
}

// A real with every digit it needs; the exponent form always carries the
// decimal point that STEP requires.
inline std::string real(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17E", v);
  return buf;
}

// Parses DATA lines wrapped in a minimal header; fails the test if the text
// does not parse.
inline spf::SpfModel parse_data(std::string_view data) {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
      "FILE_NAME('test.ifc','2026-01-01T00:00:00',(''),(''),'','','');\n"
      "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";
  text += data;
  text += "\nENDSEC;\nEND-ISO-10303-21;\n";
  auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  auto parsed = spf::parse(bytes);
  EXPECT_TRUE(parsed.ok()) << parsed.error() << "\n" << data;
  return parsed.ok() ? std::move(parsed.value()) : spf::SpfModel{};
}

}  // namespace quarnix::geometry::testing
