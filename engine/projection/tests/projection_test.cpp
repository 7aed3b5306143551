/*
 * Builds plan projections from small generated models and from sample files, then checks the
 * manifest, the chunk headers and the binary blobs. The helpers compose DATA text from fragments
 * that share the ids defined in building(), and parse_data turns it into a model. From there
 * create_projection lists one chunk per storey, manifest_json describes them, and
 * draw_projection_chunk draws one on request. Drawing needs the same model and length scale that
 * the projection was created with.
 */
#include "projection/projection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "geometry/tests/ifc_text.h"
#include "interpret/units.h"
#include "spf/parser.h"

namespace quarnix::projection {
namespace {

using geometry::testing::parse_data;
using geometry::testing::ref;
using nlohmann::json;

const std::string kOptions =
    R"({"version":1,"cut_height_mm":1200,"cut_band_mm":100,"view_below_mm":0,"view_above_mm":3000,)"
    R"("tolerance_mm":5,"hidden_lines":"none","include_mep":false,"mep_representation":"centerline"})";

spf::SpfModel load(const std::string& relative) {
  // Binary mode keeps line endings as they are in the file. A parse failure is recorded and an
  // empty model returned, so the test goes on and fails again at its own checks.
  std::ifstream in(std::string(QUARNIX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto model = spf::parse(bytes);
  EXPECT_TRUE(model.ok()) << relative;
  return model.ok() ? std::move(*model) : spf::SpfModel{};
}

// A building #10 with the storeys (`storeys`: DATA lines defining #11, #12,
// ...) aggregated by `aggregated`, units in `unit`, and `rest`.
std::string building(const std::string& unit, const std::string& storeys, const std::string& aggregated,
                     const std::string& rest) {
  // Ids 1 to 3 and 5 to 10 are used here, so callers number their own items from 11 up. Placement
  // #8 and direction #6 are shared by storeys and walls. `unit` is the SI prefix of the metre: "$"
  // gives metres, ".MILLI." millimetres.
  return "#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'p',$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT((#3));"
         "#3=IFCSIUNIT(*,.LENGTHUNIT.," + unit + ",.METRE.);"
         "#5=IFCCARTESIANPOINT((0.,0.,0.));#6=IFCDIRECTION((0.,0.,1.));#7=IFCAXIS2PLACEMENT3D(#5,$,$);"
         "#8=IFCLOCALPLACEMENT($,#7);#10=IFCBUILDING('2y9VvZ$gDAiOydVSM6kDOd',$,'B',$,$,#8,$,$,.ELEMENT.,$,$,$);" +
         storeys + "#9=IFCRELAGGREGATES('1QkUBJ5f16wOt$GzHlcfCD',$,$,$,#10,(" + aggregated + "));" + rest;
}

std::string storey(int id, const std::string& guid, const std::string& name, const std::string& elevation) {
  // The guid gets its quotes here, but name and elevation are pasted as they stand. The caller
  // writes the quotes of a name, or "$" for an unset value.
  return ref(id) + "=IFCBUILDINGSTOREY('" + guid + "',$," + name + ",$,$,#8,$,$,.ELEMENT.," +
         elevation + ");";
}

// A wall #id of 300 x 200 mm at x, 3000 mm tall, with its own shape items.
std::string wall(int id, const std::string& type, double x) {
  // The shape items take the six ids after the wall's own, so walls must be numbered at least 7
  // apart. The rectangle profile is centred on its placement: x = 1000 gives a footprint from 850
  // to 1150 and from -100 to 100 in y.
  const auto r = [&](int k) { return ref(id + k); };
  return r(1) + "=IFCCARTESIANPOINT((" + std::to_string(x) + ",0.,0.));" + r(2) + "=IFCAXIS2PLACEMENT3D(" + r(1) +
         ",$,$);" + r(3) + "=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,300.,200.);" + r(4) + "=IFCEXTRUDEDAREASOLID(" +
         r(3) + "," + r(2) + ",#6,3000.);" + r(5) + "=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(" + r(4) +
         "));" + r(6) + "=IFCPRODUCTDEFINITIONSHAPE($,$,(" + r(5) + "));" + ref(id) + "=" + type +
         "('3vB2YO$MX4xv5uCqZZG05x',$,$,$,$,#8," + r(6) + ",$,$);";
}

std::string contained(const std::string& members, int storey_id, int rel_id) {
  // The members are pasted as a comma-separated list of references, so a test can give them in any
  // order.
  return ref(rel_id) + "=IFCRELCONTAINEDINSPATIALSTRUCTURE('1TX9hNdXj9nR3Ts0BxWv5s',$,$,$,(" + members + ")," +
         ref(storey_id) + ");";
}

Result<PlanProjection> project(const spf::SpfModel& model, const std::string& options = kOptions) {
  // The 1 is the projection id that appears as projectionId in the manifest and the chunk headers.
  return create_projection(model, interpret::length_scale(model), 1, options);
}

TEST(PlanProjection, StoreyChunksAndTheirFailures) {
  // The wall sample's one storey is contained into but never aggregated.
  EXPECT_EQ(project(load("fixtures/minimal_wall_u1_2026-07.ifc")).error(), "model has no building storeys");

  const spf::SpfModel metres = parse_data(building(
      "$",
      storey(11, "0xSTOREY01", "''", "3.6") + storey(12, "0By4FGGT18zv9UOlsEcWo5", "'Level \\X2\\00E9\\X0\\'", "-0.0025") +
          storey(13, "0By4FGGT18zv9UOlsEcWo5", "$", "$"),
      "#11,#12,#13", ""));
  auto p = project(metres);
  ASSERT_TRUE(p.ok()) << p.error();
  const json m = json::parse(manifest_json(*p));
  ASSERT_EQ(m["chunks"].size(), 3u);
  // Storey order is elevation order: -2.5 mm, none (0), 3600 mm.
  const json want = json::parse(
      R"([{"chunkId":0,"storey":{"expressId":"12","guid":"0bf043d0-41d0-48f7-925e-62fd8e9a0c85","name":"Level é","elevationMm":-3},"bboxMm":[0,0,0,0]},)"
      R"({"chunkId":1,"storey":{"expressId":"13","guid":"0bf043d0-41d0-48f7-925e-62fd8e9a0c85","name":null,"elevationMm":0},"bboxMm":[0,0,0,0]},)"
      R"({"chunkId":2,"storey":{"expressId":"11","guid":null,"name":null,"elevationMm":3600},"bboxMm":[0,0,0,0]}])");
  EXPECT_EQ(m["chunks"], want);
  EXPECT_EQ(m["options"], json::parse(kOptions));

  // In millimetres the value stays 1e19, above the i64 maximum of about 9.22e18, and it must be
  // refused instead of being clamped.
  const spf::SpfModel far = parse_data(building(".MILLI.", storey(11, "x", "$", "1.E19"), "#11", ""));
  EXPECT_EQ(project(far).error(), "storey elevation out of i64 range");
  // Options are checked before storeys.
  EXPECT_EQ(project(far, "[]").error(),
            "invalid projection options: missing field `version` at line 1, column 2");
}

TEST(PlanProjection, ChunkAccountingAndOmissions) {
  // The lower storey lists three members but counts two candidates, as IFCSLABSTANDARDCASE is not
  // counted. The column has no shape representation, so it stays a candidate and is listed as an
  // omission, with a null guid because its text is not a valid one.
  const std::string data = building(
      ".MILLI.", storey(11, "0By4FGGT18zv9UOlsEcWo5", "'L0'", "0.") + storey(12, "1QidpUsVX1X915S5gxTZ98", "'L1'", "3000."),
      "#11,#12",
      wall(100, "IFCWALL", 1000) + wall(110, "IFCWALL", 5000) + wall(120, "IFCSLABSTANDARDCASE", 0) +
          wall(130, "IFCWALL", 9000) + "#140=IFCCOLUMN('0xNOTAGUID',$,$,$,$,#8,$,$,$);" +
          // #110 is in the upper storey whose cut plane it misses; #130 is in
          // no storey at all.
          contained("#140,#100,#120", 11, 150) + contained("#110", 12, 151));
  const spf::SpfModel model = parse_data(data);
  auto p = project(model);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(json::parse(manifest_json(*p))["chunks"][0]["bboxMm"], json::parse("[850,-100,1150,100]"));

  auto d = draw_projection_chunk(model, 1.0, *p, 0);
  ASSERT_TRUE(d.ok()) << d.error();
  const json h = json::parse(d->header);
  EXPECT_EQ(h["originMm"], json::parse("[850,-100]"));
  // The accounting adds up: candidates equal emitted plus omitted plus excluded, here 2 = 1 + 1 +
  // 0.
  EXPECT_EQ(h["accounting"], json::parse(
      R"({"sourceCandidates":2,"emittedSources":1,"omittedSources":1,"excludedOutsideRange":0})"));
  EXPECT_EQ(h["omissions"], json::parse(
      R"([{"expressId":"140","guid":null,"ifcClass":"IFCCOLUMN","reason":"missing_placement"}])"));
  ASSERT_EQ(h["primitives"].size(), 1u);
  EXPECT_EQ(h["primitives"][0]["source"], json::parse(
      R"({"expressId":"100","guid":"f92c2898-fd68-44ef-9178-3348e340017b","ifcClass":"IFCWALL"})"));
  // One rectangle of 4 points, 8 bytes per point.
  EXPECT_EQ(d->blob.size(), 32u);

  // The cut height is measured from the storey: 3000 + 1200 puts the plane at 4200 mm, above the
  // wall, which ends at 3000. The wall counts as excluded, not omitted, and a chunk without
  // primitives still has a full header, with origin and box at zero.
  d = draw_projection_chunk(model, 1.0, *p, 1);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->blob.size(), 0u);
  EXPECT_EQ(d->header,
            R"({"projectionVersion":1,"projectionId":1,"chunkId":1,"storey":{"expressId":"12",)"
            R"("guid":"5ab27cde-d9f8-4184-9045-705abb763248","name":"L1","elevationMm":3000},"originMm":[0,0],)"
            R"("bboxMm":[0,0,0,0],"coordinateEncoding":"i32le_xy_relative_to_origin","primitives":[],)"
            R"("accounting":{"sourceCandidates":1,"emittedSources":0,"omittedSources":0,"excludedOutsideRange":1},)"
            R"("omissions":[]})");

  EXPECT_EQ(draw_projection_chunk(model, 1.0, *p, 2).error(), "projection has no chunk 2");
}

TEST(PlanProjection, TowerSample) {
  const spf::SpfModel model = load("fixtures/synthetic-tower-1024p-8s.ifc");
  auto p = project(model);
  ASSERT_TRUE(p.ok()) << p.error();
  const std::string manifest = manifest_json(*p);
  // With a start position of 0, rfind can match just at the beginning, so a result of 0 means the
  // manifest starts with this text. Comparing text also fixes the order of the keys, which parsed
  // JSON would hide.
  EXPECT_EQ(manifest.rfind(R"({"projectionVersion":1,"projectionId":1,"units":"mm","determinism":"stable",)"
                           R"("options":{"version":1,"cut_height_mm":1200,"cut_band_mm":100,)", 0),
            0u);
  // The tower's first storey and wall carry the identities its published
  // examples quote, so the texts compare literally.
  EXPECT_NE(manifest.find(R"({"chunkId":0,"storey":{"expressId":"18","guid":"1fe68f0a-f33c-b98b-2105-86c688cb33ba",)"
                          R"("name":"Level 0","elevationMm":0},"bboxMm":[-150,-150,31150,3150]})"),
            std::string::npos)
      << manifest;
  EXPECT_EQ(json::parse(manifest)["chunks"].size(), 8u);

  auto d = draw_projection_chunk(model, 1.0, *p, 0);
  ASSERT_TRUE(d.ok()) << d.error();
  const json h = json::parse(d->header);
  EXPECT_EQ(h["originMm"], json::parse("[-150,-150]"));
  ASSERT_EQ(h["primitives"].size(), 128u);
  // Runs lie back to back: 4 points of 8 bytes make 32 bytes, so primitive i starts at 32 * i.
  for (size_t i = 0; i < 128; ++i) {
    EXPECT_EQ(h["primitives"][i]["pointCount"], 4);
    EXPECT_EQ(h["primitives"][i]["byteOffset"], 32 * i);
  }
  EXPECT_NE(d->header.find(
                R"("primitives":[{"primitiveId":0,"source":{"expressId":"50","guid":"e6d5c63a-dc8c-3c49-949d-92d226a63a5a",)"
                R"("ifcClass":"IFCWALL"},"layer":"architecture","kind":"cut","topology":"closed_polyline",)"
                R"("byteOffset":0,"pointCount":4,"provenance":"direct"})"),
            std::string::npos)
      << d->header;
  EXPECT_EQ(h["accounting"], json::parse(
      R"({"sourceCandidates":128,"emittedSources":128,"omittedSources":0,"excludedOutsideRange":0})"));
  ASSERT_EQ(d->blob.size(), 4096u);
  // The bytes 44, 1 stand for 44 + 256 = 300, so the corners are (0,0), (300,0), (300,300) and
  // (0,300) relative to the origin. The outline is closed by its topology, and the first point is
  // not repeated.
  const uint8_t square[32] = {0, 0, 0, 0, 0, 0, 0, 0, 44, 1, 0, 0, 0, 0, 0, 0,
                              44, 1, 0, 0, 44, 1, 0, 0, 0, 0, 0, 0, 44, 1, 0, 0};
  EXPECT_TRUE(std::equal(square, square + 32, d->blob.begin()));

  // Drawing must leave nothing behind in the projection that changes a later draw: header and blob
  // have to be identical byte for byte.
  auto again = draw_projection_chunk(model, 1.0, *p, 0);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->header, d->header);
  EXPECT_EQ(again->blob, d->blob);
}

}  // namespace
}  // namespace quarnix::projection
