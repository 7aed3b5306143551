// Cut hosts as a user meets them, over whole files: a hole is looked
// through with a ray, a cut solid is checked by its edges and its volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "api/tests/model_files.h"
#include "geometry/mesh_seal.h"
#include "geometry/mesher.h"
#include "interpret/plan.h"
#include "spf/parser.h"

namespace quarnix::interpret {
namespace {

namespace fs = std::filesystem;
using geometry::ProductMesh;
using geometry::Vec3;

std::optional<spf::SpfModel> read_model(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto model = spf::parse(bytes);
  if (!model) return std::nullopt;
  return std::move(*model);
}

Vec3 corner(const ProductMesh& m, uint32_t i) {
  return {m.positions[3 * size_t(i)], m.positions[3 * size_t(i) + 1], m.positions[3 * size_t(i) + 2]};
}

// Triangles the ray from `origin` along `dir` passes through (edges
// included, so a ray grazing a seam still counts as blocked).
int triangles_hit(const ProductMesh& m, Vec3 origin, Vec3 dir) {
  int hits = 0;
  for (size_t k = 0; k + 2 < m.indices.size(); k += 3) {
    Vec3 a = corner(m, m.indices[k]), b = corner(m, m.indices[k + 1]), c = corner(m, m.indices[k + 2]);
    Vec3 e1 = b - a, e2 = c - a;
    Vec3 p = geometry::cross(dir, e2);
    double det = geometry::dot(e1, p);
    if (std::fabs(det) < 1e-12) continue;
    Vec3 s = origin - a;
    double u = geometry::dot(s, p) / det;
    Vec3 q = geometry::cross(s, e1);
    double v = geometry::dot(dir, q) / det;
    double t = geometry::dot(e2, q) / det;
    if (u >= -1e-9 && v >= -1e-9 && u + v <= 1 + 1e-9 && t > 0) ++hits;
  }
  return hits;
}

struct Host {
  ProductMesh mesh;
  geometry::CutReport cuts;
};

std::optional<Host> first_cut_host(const spf::SpfModel& model) {
  auto plan = plan_model(model);
  if (!plan) return std::nullopt;
  geometry::PlacementCache cache;
  for (const PlannedProduct& p : plan->products) {
    if (p.cuts.openings == 0) continue;
    auto mesh = geometry::mesh_product(model, p.instance_id, plan->scale, plan->opening_map, cache);
    if (mesh) return Host{std::move(*mesh), p.cuts};
  }
  return std::nullopt;
}

// The hand-written walls with one opening each: millimetres; the ray runs
// from outside the wall along its normal through the opening's middle.
TEST(CutHosts, GeometryCasesAreSeeThroughClosedAndOfTheRightVolume) {
  const struct {
    const char* file;
    Vec3 ray_from, ray_dir;
    double volume;
  } cases[] = {
      {"one-item-pos-dir-flush.ifc", {7495, 1000, 1400}, {0, -1, 0}, 10000.0 * 300 * 2700 - 2000.0 * 300 * 1200},
      {"one-item-neg-dir-flush.ifc", {7495, 1000, 1400}, {0, -1, 0}, 10000.0 * 300 * 2700 - 2000.0 * 300 * 1200},
      {"window-two-items-neg-dir.ifc", {7495, 1000, 1400}, {0, -1, 0}, 10000.0 * 300 * 2700 - 2000.0 * 300 * 1200},
      {"window-two-items-pos-dir.ifc", {7495, 1000, 1400}, {0, -1, 0}, 10000.0 * 300 * 2700 - 2000.0 * 300 * 1200},
      {"door-two-items-face-start.ifc", {0, -1000, 1400}, {0, 1, 0}, 4000.0 * 300 * 3000 - 1000.0 * 300 * 1200},
  };
  const std::string dir = QUARNIX_SOURCE_DIR "/../shared/geometry-cases/";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no geometry cases beside the checkout";
  for (const auto& c : cases) {
    auto model = read_model(dir + c.file);
    ASSERT_TRUE(model.has_value()) << c.file;
    auto host = first_cut_host(*model);
    ASSERT_TRUE(host.has_value()) << c.file;
    EXPECT_EQ(host->cuts.openings_cut, 1u) << c.file;
    EXPECT_EQ(triangles_hit(host->mesh, c.ray_from, c.ray_dir), 0) << c.file << ": the hole is covered";
    EXPECT_TRUE(geometry::mesh_closed(host->mesh)) << c.file;
    EXPECT_NEAR(geometry::enclosed_volume(host->mesh, {0, 0, 0}), c.volume, 1e-3 * 1e-2 * c.volume) << c.file;
    // Without the opening the ray meets both faces of the wall.
    EXPECT_GE(triangles_hit(host->mesh, c.ray_from + Vec3{0, 0, 1250}, c.ray_dir), 2) << c.file;
  }
}

// Every host whose cuts are reported whole, made of closed solids only, is
// itself closed: no gaps, no double faces, no T-junctions.
TEST(CutHosts, EveryHostReportedCutIsClosed) {
  for (const std::string& file : api::testing::model_files({QUARNIX_SOURCE_DIR "/../shared/geometry-cases"})) {
    auto model = read_model(file);
    if (!model) continue;
    auto plan = plan_model(*model);
    if (!plan) continue;
    geometry::PlacementCache cache;
    for (const PlannedProduct& p : plan->products) {
      const geometry::CutReport& cuts = p.cuts;
      if (cuts.openings_cut + cuts.booleans_cut == 0) continue;
      if (cuts.openings_cut + cuts.openings_apart != cuts.openings || cuts.booleans_cut != cuts.booleans) continue;
      auto mesh = geometry::mesh_product(*model, p.instance_id, plan->scale, plan->opening_map, cache);
      ASSERT_TRUE(mesh.has_value()) << file << " #" << p.instance_id;
      bool solid = !mesh->item_runs.empty() &&
                   std::all_of(mesh->item_runs.begin(), mesh->item_runs.end(),
                               [](const geometry::ItemRun& r) { return r.closed; });
      if (!solid) continue;
      EXPECT_TRUE(geometry::mesh_closed(*mesh)) << file << " #" << p.instance_id;
    }
  }
}

}  // namespace
}  // namespace quarnix::interpret
