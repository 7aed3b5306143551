/*
 * Checks the packed asset tables against the folders they were built from, and the lookup,
 * unpacking and content type functions on their own. Both real tables, the page's and the host's,
 * go through expect_table_matches_folder, which compares in both directions: each entry against
 * its file, then the set of packed paths against the set of files found. The remaining tests cover
 * inputs those tables cannot supply, such as unknown paths and damaged data.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "asset_table.h"

namespace fs = std::filesystem;
using namespace quarnix::desktop;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> files_below(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) {
      // Built in the table's own form, with a leading slash and forward slashes, so that the two
      // sets can be compared directly.
      std::string path = "/";
      path += e.path().lexically_relative(root).generic_string();
      out.insert(path);
    }
  return out;
}

// Every packaged path decompresses to exactly the bytes of its built file,
// and the table holds every file of the folder and nothing else.
void expect_table_matches_folder(const AssetTable& table, const fs::path& root) {
  std::set<std::string> packaged;
  for (const PackedAsset& a : table.assets) {
    SCOPED_TRACE(std::string(a.path));
    packaged.insert(std::string(a.path));
    auto bytes = unpack_asset(table, a);
    // Leaves this helper at once on failure, since the lines below read through `bytes`.
    ASSERT_TRUE(bytes.has_value());
    // The leading slash is cut off because joining an absolute path to `root` would discard
    // `root`.
    std::string expected = read_file(root / std::string(a.path.substr(1)));
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
    EXPECT_EQ(a.content_type, content_type_for(a.path));
    // Compares addresses, not contents, so two entries with one path would fail here for one of
    // them, though the set above would merge them.
    EXPECT_EQ(find_asset(table, a.path), &a);
  }
  EXPECT_EQ(packaged, files_below(root));
  EXPECT_TRUE(std::is_sorted(table.assets.begin(), table.assets.end(),
                             [](const PackedAsset& x, const PackedAsset& y) { return x.path < y.path; }));
}

}  // namespace

TEST(AssetTable, PageAssetsDecompressToTheirBuiltBytes) {
  expect_table_matches_folder(packaged_assets(), QUARNIX_ASSET_DIR);
  // An empty table would match an empty folder, so one file that must exist is asked for by name.
  EXPECT_NE(find_asset(packaged_assets(), "/index.html"), nullptr);
}

TEST(AssetTable, HostResourcesDecompressToTheirBuiltBytes) {
  expect_table_matches_folder(host_resources(), QUARNIX_RESOURCE_DIR);
  EXPECT_NE(find_asset(host_resources(), "/icons/icon.png"), nullptr);
}

TEST(AssetTable, LookupIsExact) {
  const AssetTable& t = packaged_assets();
  // Neither "/" nor a missing slash, other letter case or trailing slash leads to the index page;
  // the lookup does no rewriting.
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/no-such.ifc"})
    EXPECT_EQ(find_asset(t, path), nullptr) << path;
}

TEST(AssetTable, CorruptBytesAreRefusedNotServed) {
  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42, 0x99};
  const PackedAsset assets[] = {{"/x.js", "text/javascript", 0, sizeof garbage, 100}};
  AssetTable table{assets, garbage};
  EXPECT_FALSE(unpack_asset(table, assets[0]).has_value());

  // A valid stream whose length disagrees with the table is refused too.
  const PackedAsset& real = packaged_assets().assets.front();
  // A copy that differs from the real entry in its size alone, so the refusal can only come from
  // the length check.
  PackedAsset wrong_size = real;
  wrong_size.size = real.size + 1;
  EXPECT_FALSE(unpack_asset(packaged_assets(), wrong_size).has_value());
}

TEST(AssetTable, ContentTypesByExtension) {
  // The last extension decides (".js.map" is JSON), letter case is ignored (".PNG"), and a dot in
  // a folder name does not count ("/dir.js/file"). Unknown or absent extensions fall back to plain
  // bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-4f2a.js", "text/javascript; charset=utf-8"},
      {"/assets/index-4f2a.css", "text/css; charset=utf-8"},
      {"/assets/index-4f2a.js.map", "application/json; charset=utf-8"},
      {"/assets/ifc_mesh_wasm_bg-1c2d.wasm", "application/wasm"},
      {"/README.md", "text/markdown; charset=utf-8"},
      {"/office.ifc", "application/octet-stream"},
      {"/OFFICE.IFC", "application/octet-stream"},
      {"/icons/icon.PNG", "image/png"},
      {"/noextension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}
