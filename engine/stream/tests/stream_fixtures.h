// Models for the streaming tests: small IFC texts written here, and the
// sample and corpus files read from the shared folders beside the repository.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnix::stream::testing {

// Supplies the tests with IFC bytes by two routes. Entity lines, from two_storey_model or from the
// test itself, go through ifc_bytes, which puts the STEP header and closing lines around them;
// files go from a path helper to read_file. Both routes end in a vector that owns its bytes. The
// path helpers differ only in the folder under QUARNIX_SOURCE_DIR, which the build has to define,
// and real_files returns paths without opening them.
inline std::vector<uint8_t> ifc_bytes(std::string_view data) {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('t.ifc','',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";
  text += data;
  text += "\nENDSEC;\nEND-ISO-10303-21;\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Binary mode keeps the bytes as stored. A path that cannot be opened gives an empty vector and no
// error, so a test that relies on the file should assert that the result is not empty.
inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string sample_path(const std::string& name) {
  return std::string(QUARNIX_SOURCE_DIR) + "/../shared/samples/" + name;
}

inline std::string fixture_path(const std::string& name) {
  return std::string(QUARNIX_SOURCE_DIR) + "/fixtures/" + name;
}

inline std::string corpus_path(const std::string& name) {
  return std::string(QUARNIX_SOURCE_DIR) + "/../shared/corpus/" + name;
}

// Every real file the streaming paths are checked against.
inline std::vector<std::string> real_files() {
  // The first entry has no geometry, so whatever loops over this list has to cope with a plan of
  // zero chunks.
  return {
      sample_path("pass-blt003-IfcStair-aggregating-IfcStairFlight.ifc"),
      sample_path("wall-with-opening-and-window.ifc"),
      sample_path("Building-Architecture.ifc"),
      fixture_path("minimal_wall_u1_2026-07.ifc"),
      fixture_path("synthetic-tower-1024p-8s.ifc"),
      fixture_path("synthetic-office-10018p-16s.ifc"),
      corpus_path("IfcOpenHouse_IFC4.ifc"),
      corpus_path("example.ifc"),
      corpus_path("KIT-Simple-Road-Test-Web-IFC4x3_RC2.ifc"),
      corpus_path("duplex.ifc"),
  };
}

// Two storeys; level 1 holds two walls (metre units, extruded boxes), level
// 2 one slab. Products #100, #110 and #120 mesh; #130 has no shape.
inline std::string_view two_storey_model() {
  // The view refers to a string literal and so never dangles. These are DATA lines only and need
  // ifc_bytes around them. Relation #23 lists the storey at elevation 3 before the one at 0, so
  // list order and height order differ. Walls #100 and #110 share shape #44: a 0.2 by 3 profile
  // extruded by 3, or 200 x 3000 x 3000 in millimetres. An edit to it changes both walls, which
  // differ only in placement, #110 being moved by (5, -2.5, 0).
  return R"(#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'P',$,$,$,$,(#7),#2);
#2=IFCUNITASSIGNMENT((#3));
#3=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);
#4=IFCCARTESIANPOINT((0.,0.,0.));
#5=IFCAXIS2PLACEMENT3D(#4,$,$);
#7=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#5,$);
#10=IFCLOCALPLACEMENT($,#5);
#20=IFCBUILDINGSTOREY('1kTvXnbbzCWw8lcMd1dR4o',$,'Ground',$,$,#10,$,$,.ELEMENT.,0.);
#21=IFCBUILDINGSTOREY('2kTvXnbbzCWw8lcMd1dR4o',$,'First',$,$,#10,$,$,.ELEMENT.,3.);
#22=IFCBUILDING('9kTvXnbbzCWw8lcMd1dR4o',$,'B',$,$,#10,$,$,.ELEMENT.,$,$,$);
#23=IFCRELAGGREGATES('AkTvXnbbzCWw8lcMd1dR4o',$,$,$,#22,(#21,#20));
#30=IFCRELCONTAINEDINSPATIALSTRUCTURE('3kTvXnbbzCWw8lcMd1dR4o',$,$,$,(#100,#110,#130),#20);
#31=IFCRELCONTAINEDINSPATIALSTRUCTURE('4kTvXnbbzCWw8lcMd1dR4o',$,$,$,(#120),#21);
#40=IFCDIRECTION((0.,0.,1.));
#41=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,3.);
#42=IFCEXTRUDEDAREASOLID(#41,#5,#40,3.);
#43=IFCSHAPEREPRESENTATION(#7,'Body','SweptSolid',(#42));
#44=IFCPRODUCTDEFINITIONSHAPE($,$,(#43));
#50=IFCCARTESIANPOINT((5.,-2.5,0.));
#51=IFCAXIS2PLACEMENT3D(#50,$,$);
#52=IFCLOCALPLACEMENT(#10,#51);
#60=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,10.,8.);
#61=IFCEXTRUDEDAREASOLID(#60,#5,#40,0.25);
#62=IFCSHAPEREPRESENTATION(#7,'Body','SweptSolid',(#61));
#63=IFCPRODUCTDEFINITIONSHAPE($,$,(#62));
#64=IFCCARTESIANPOINT((0.,0.,3.));
#65=IFCAXIS2PLACEMENT3D(#64,$,$);
#66=IFCLOCALPLACEMENT(#10,#65);
#100=IFCWALL('5kTvXnbbzCWw8lcMd1dR4o',$,'W1',$,$,#10,#44,$,$);
#110=IFCWALL('6kTvXnbbzCWw8lcMd1dR4o',$,'W2',$,$,#52,#44,$,$);
#120=IFCSLAB('7kTvXnbbzCWw8lcMd1dR4o',$,'S1',$,$,#66,#63,$,$);
#130=IFCWALL('8kTvXnbbzCWw8lcMd1dR4o',$,'W3',$,$,#10,$,$,$);)";
}

}  // namespace quarnix::stream::testing
