// The committed samples are exactly what the generator writes, and they
// plan into the chunks and identities the viewer's sample list promises.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "interpret/plan.h"
#include "interpret/spatial.h"
#include "models.h"
#include "spf/parser.h"

namespace quarnix::samplegen {
namespace {

const std::string kFixtures = QUARNIX_SOURCE_DIR "/fixtures/";

// A file that cannot be opened reads as an empty string, so a missing fixture shows up as a failed
// comparison or parse in the calling test.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class Write>
std::string generate(uint64_t seed, Write write) {
  std::FILE* file = std::tmpfile();
  if (!file) return {};
  {
    // The inner scope matters: the writer's destructor flushes its last buffered text, which must
    // happen before the rewind and while the file is still open.
    StepWriter writer(file, seed);
    write(writer);
  }
  std::string bytes;
  std::rewind(file);
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

spf::SpfModel parse(const std::string& bytes) {
  auto model = spf::parse(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // An EXPECT is used because the ASSERT macros return void and cannot appear in a function that
  // returns a model.
  EXPECT_TRUE(model.ok()) << model.error();
  return std::move(model.value());
}

bool is_uuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // Works both ways: a hyphen is required at the four group boundaries of the 8-4-4-4-12 form
    // and rejected everywhere else.
    if (hyphen != (text[i] == '-')) return false;
    if (!hyphen && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

TEST(Samples, CommittedFilesAreTheGeneratorsOutput) {
  const std::string tower = generate(kTowerSeed, [](StepWriter& w) {
    write_tower(w, TowerOptions{}, "synthetic-tower-1024p-8s.ifc");
  });
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print both whole files, as EXPECT_EQ
  // would.
  EXPECT_TRUE(tower == read_file(kFixtures + "synthetic-tower-1024p-8s.ifc"));
  const std::string office = generate(kBuildingSeed, [](StepWriter& w) {
    write_building(w, BuildingOptions{}, "synthetic-office-10018p-16s.ifc");
  });
  // Pins the exact size separately, so a change in length is reported as a number. A deliberate
  // change to the office output needs this value and the fixture updated together.
  EXPECT_EQ(office.size(), 2435383u);
  EXPECT_TRUE(office == read_file(kFixtures + "synthetic-office-10018p-16s.ifc"));
}

TEST(Samples, TowerPlansEightStoreysOf128Walls) {
  const spf::SpfModel model = parse(read_file(kFixtures + "synthetic-tower-1024p-8s.ifc"));
  const auto plan = interpret::plan_model(model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->products.size(), 1024u);
  ASSERT_EQ(plan->chunks.size(), 8u);
  const std::string manifest = interpret::manifest_json(*plan);
  for (int s = 0; s < 8; ++s) {
    // Wall centres run from 0 to 31 x 1000 along x and 0 to 3 x 1000 along y; half a 300 mm
    // section on each side gives -150 to 31150 and -150 to 3150. The 128 boxes of 24 vertices make
    // 3072. Levels count from 1, while chunk ids and storey names count from 0.
    const std::string chunk = "{\"chunk_id\":" + std::to_string(s) +
                              ",\"storey_level\":" + std::to_string(s + 1) +
                              ",\"storey_name\":\"Level " + std::to_string(s) +
                              "\",\"bbox_mm\":[-150,-150," + std::to_string(3000 * s) +
                              ",31150,3150," + std::to_string(3000 * (s + 1)) +
                              "],\"element_count\":128,\"est_vertex_count\":3072}";
    EXPECT_NE(manifest.find(chunk), std::string::npos) << chunk;
  }
  // The first storey and the first wall keep their instance ids.
  EXPECT_EQ(model.type_name(*model.entity(18)), "IFCBUILDINGSTOREY");
  // Storeys start at #18 and take four instances each, so eight of them end at #49 and the first
  // wall is #50.
  EXPECT_EQ(plan->products[0].instance_id, 50u);
  for (const std::string& identity : plan->guid_table) EXPECT_TRUE(is_uuid(identity)) << identity;
}

TEST(Samples, OfficePlansSixteenStoreys) {
  const spf::SpfModel model = parse(read_file(kFixtures + "synthetic-office-10018p-16s.ifc"));
  const auto plan = interpret::plan_model(model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->products.size(), 10018u);
  EXPECT_EQ(plan->chunks.size(), 16u);
  EXPECT_EQ(model.ids_of_type("IFCOPENINGELEMENT").size(), 1392u);
  EXPECT_EQ(model.ids_of_type("IFCWINDOW").size(), 1392u);
  size_t voids = 0;
  // One host can carry several openings, so the lists are summed instead of counting the map's
  // entries.
  for (const auto& [host, openings] : plan->opening_map) voids += openings.size();
  EXPECT_EQ(voids, 1392u);
  for (const std::string& identity : plan->guid_table) EXPECT_TRUE(is_uuid(identity)) << identity;
  // Every solid is a box of 24 vertices and 12 triangles; 32 stair flights
  // of 12 steps are the only products with more than one.
  uint64_t vertices = 0;
  for (const auto& p : plan->products) vertices += p.vertex_count;
  // Each flight is already counted once among the 10018 products, so its 12 steps add 11 more
  // boxes: 10018 + 352 = 10370, or 248880 vertices.
  const uint64_t boxes = 10018 + 32 * 11;
  const uint64_t cut_vertices = 28 * 1392;  // holed faces and tunnel walls per cut void
  // Either total passes: 248880 when the estimate ignores the voids, or 287856 when it includes
  // 38976 vertices for cutting all of them. A partly cut model matches neither.
  EXPECT_TRUE(vertices == 24 * boxes || vertices == 24 * boxes + cut_vertices) << vertices;
}

TEST(Samples, MinimalWallIsOneWallInAnUnlistedStorey) {
  // With no storey listed, the wall must still be planned: it lands in a single chunk at level 1
  // whose storey name is null, not an empty string.
  const spf::SpfModel model = parse(read_file(kFixtures + "minimal_wall_u1_2026-07.ifc"));
  EXPECT_TRUE(interpret::storey_list(model).empty());
  const auto plan = interpret::plan_model(model);
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->products.size(), 1u);
  EXPECT_NE(interpret::manifest_json(*plan).find(
                "\"chunks\":[{\"chunk_id\":0,\"storey_level\":1,\"storey_name\":null,"
                "\"bbox_mm\":[0,-100,0,4000,100,2700],\"element_count\":1,"
                "\"est_vertex_count\":24}]"),
            std::string::npos);
}

}  // namespace
}  // namespace quarnix::samplegen

namespace quarnix::samplegen {
namespace {

TEST(Samples, ATargetSizeLandsNearIt) {
  // Generates the building in full with the same seed the sizing code counts with. The 5 percent
  // tolerance allows 19 to 21 million bytes, since the size can only move in whole storeys.
  for (uint64_t target : {20'000'000ull}) {
    const BuildingOptions options = building_for_target(target);
    const std::string bytes = generate(kBuildingSeed, [&](StepWriter& w) { write_building(w, options, "t.ifc"); });
    EXPECT_NEAR(static_cast<double>(bytes.size()), static_cast<double>(target), target * 0.05) << target;
  }
}

}  // namespace
}  // namespace quarnix::samplegen
