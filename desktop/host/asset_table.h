// Packaged files compiled into the executable: each one Brotli-compressed at
// build time, looked up by its URL path and decompressed when it is served.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quarnix::desktop {

struct PackedAsset {
  std::string_view path;          // URL path, "/" + path relative to the packaged folder
  std::string_view content_type;  // sent as the response's Content-Type
  std::uint64_t offset;           // start of the compressed bytes in the table's blob
  std::uint64_t packed_size;      // compressed length
  std::uint64_t size;             // length once decompressed
};

struct AssetTable {
  std::span<const PackedAsset> assets;  // sorted by path, paths unique
  const unsigned char* blob;
};

// The page, its script, style sheet, engine module and sample models.
const AssetTable& packaged_assets();
// Files the host itself needs (the window icon); never served to the page.
const AssetTable& host_resources();

// The asset stored under `path`, or null when nothing is packaged there.
const PackedAsset* find_asset(const AssetTable& table, std::string_view path);

// Decompresses one asset; none when its bytes do not decode to exactly `size`
// bytes (a corrupted build, never expected at run time).
std::optional<std::vector<unsigned char>> unpack_asset(const AssetTable& table,
                                                       const PackedAsset& asset);

// Content type for a packaged path, chosen by its extension at build time.
std::string_view content_type_for(std::string_view path);

}  // namespace quarnix::desktop
