// What `quarnix products` and the session statistics say of a product whose
// boolean tree nests deeper than the mesher follows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/engine.h"
#include "cli/commands.h"

namespace quarnix::cli {
namespace {

// A whole file around the given DATA instances.
std::string spf_file(const std::string& data) {
  return "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');"
         "FILE_SCHEMA(('IFC4'));ENDSEC;DATA;" +
         data + "ENDSEC;END-ISO-10303-21;";
}

// Millimetres. A wall (#100) clipped at a sloping roof plane by a chain of
// `levels` clippings, each clipping the one before; a plain wall (#110).
std::string clipped_walls(int levels) {
  std::string data =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);"
      "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4000.,300.);#6=IFCEXTRUDEDAREASOLID(#4,$,$,3000.);"
      "#40=IFCCARTESIANPOINT((0.,0.,2000.));#41=IFCDIRECTION((0.70710678118654757,0.,0.70710678118654757));"
      "#42=IFCAXIS2PLACEMENT3D(#40,#41,$);#43=IFCPLANE(#42);#30=IFCHALFSPACESOLID(#43,.F.);";
  std::string first = "#6";
  for (int k = 0; k < levels; ++k) {
    const std::string id = "#" + std::to_string(1000 + k);
    data += id + "=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.," + first + ",#30);";
    first = id;
  }
  data += "#98=IFCSHAPEREPRESENTATION($,'Body','Clipping',(" + first + "));#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));"
          "#100=IFCWALL('0000000000000000000100',$,$,$,$,#3,#99,$,$);"
          "#108=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#6));#109=IFCPRODUCTDEFINITIONSHAPE($,$,(#108));"
          "#110=IFCWALL('0000000000000000000110',$,$,$,$,#3,#109,$,$);";
  return spf_file(data);
}

std::vector<std::string> product_lines(const std::string& text) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("quarnix-products-" + std::to_string(::getpid()) + ".ifc"))
                               .string();
  std::ofstream(path, std::ios::binary) << text;
  ::testing::internal::CaptureStdout();
  const int status = run_products(path);
  std::istringstream out(::testing::internal::GetCapturedStdout());
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// One figure of the session statistics of the file.
uint64_t stat_of(const std::string& text, const std::string& name) {
  auto handle = api::open_ifc({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  EXPECT_TRUE(handle.ok()) << handle.error();
  if (!handle) return 0;
  const std::string stats = *api::mesh_session_stats(*handle);
  api::close_ifc(*handle);
  const std::string key = "\"" + name + "\":";
  const size_t at = stats.find(key);
  EXPECT_NE(at, std::string::npos) << stats;
  return at == std::string::npos ? 0 : std::stoull(stats.substr(at + key.size()));
}

TEST(ProductsCommand, ABooleanTreePastTheDepthLimitIsFlagged) {
  // Within the depth every clipping is cut; past it the deepest levels are
  // drawn as their first solid, so the product is only partly cut.
  const std::vector<std::string> shallow = product_lines(clipped_walls(20));
  ASSERT_EQ(shallow.size(), 2u);
  EXPECT_TRUE(shallow[0].ends_with("\"booleans\":20,\"booleans_cut\":20,\"cut\":\"cut\"}")) << shallow[0];
  EXPECT_EQ(stat_of(clipped_walls(20), "products_over_depth"), 0u);

  const std::vector<std::string> deep = product_lines(clipped_walls(40));
  ASSERT_EQ(deep.size(), 2u);
  EXPECT_TRUE(deep[0].ends_with("\"cut\":\"partial\",\"over_depth\":true}")) << deep[0];
  EXPECT_TRUE(deep[1].ends_with("\"booleans\":0,\"booleans_cut\":0,\"cut\":\"none\"}")) << deep[1];
  EXPECT_EQ(stat_of(clipped_walls(40), "products_over_depth"), 1u);
}


// A wall whose body holds the given items, after a box (#6) and a polyline
// (#7) that a body cannot draw, and mapped items nesting `depth` deep down
// to the box (#300 is the outermost).
std::string wall_with(const std::string& items, int depth = 0) {
  std::string data =
      "#1=IFCCARTESIANPOINT((0.,0.,0.));#2=IFCAXIS2PLACEMENT3D(#1,$,$);#3=IFCLOCALPLACEMENT($,#2);"
      "#4=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,4000.,300.);#6=IFCEXTRUDEDAREASOLID(#4,$,$,3000.);"
      "#5=IFCCARTESIANPOINT((1.,0.,0.));#7=IFCPOLYLINE((#1,#5));"
      "#8=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#1,1.,$);";
  std::string inner = "#6";
  for (int k = 0; k < depth; ++k) {
    const std::string rep = "#" + std::to_string(500 + 3 * k), map = "#" + std::to_string(501 + 3 * k),
                      item = "#" + std::to_string(502 + 3 * k);
    data += rep + "=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(" + inner + "));" + map +
            "=IFCREPRESENTATIONMAP(#2," + rep + ");" + item + "=IFCMAPPEDITEM(" + map + ",#8);";
    inner = item;
  }
  if (depth > 0) data += "#300=IFCSHAPEREPRESENTATION($,'Body','MappedRepresentation',(" + inner + "));";
  data += "#98=IFCSHAPEREPRESENTATION($,'Body','Brep',(" + items + "));#99=IFCPRODUCTDEFINITIONSHAPE($,$,(#98));"
          "#100=IFCWALL('0000000000000000000100',$,$,$,$,#3,#99,$,$);";
  return spf_file(data);
}

TEST(ProductsCommand, WhatIsLeftOutOrDrawnWithoutPartsIsReported) {
  struct Case {
    const char* name;
    std::string file;
    std::string line_end;  // how the wall's line ends
    uint64_t left_out, simplified;
  };
  const std::string deep_mapped = "#" + std::to_string(502 + 3 * 39);
  const Case cases[] = {
      {"a drawable body", wall_with("#6"), "\"cut\":\"none\"}", 0, 0},
      {"a polyline beside a box", wall_with("#6,#7"), "\"cut\":\"none\",\"unsupported_items\":1}", 0, 1},
      {"only a polyline", wall_with("#7"), "\"cut\":\"none\",\"left_out\":\"unsupported_items\"}", 1, 0},
      {"mapped items 40 deep", wall_with(deep_mapped, 40), "\"cut\":\"none\",\"left_out\":\"past_depth\"}", 1, 0},
      {"mapped items 40 deep beside a box", wall_with("#6," + deep_mapped, 40),
       "\"cut\":\"none\",\"past_depth\":true}", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = product_lines(c.file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(c.line_end)) << lines[0];
    EXPECT_EQ(stat_of(c.file, "products_left_out"), c.left_out);
    EXPECT_EQ(stat_of(c.file, "products_simplified"), c.simplified);
  }
}

}  // namespace
}  // namespace quarnix::cli
