/*
 * Looks up packaged files in a table and unpacks them one at a time. Lookup is a binary search, so
 * it rests on the table being sorted by path. Unpacking checks the result against the length
 * recorded in the table entry and gives all of the bytes or none. The content type comes from the
 * path's extension alone, not from the bytes.
 */
#include "asset_table.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace quarnix::desktop {

const PackedAsset* find_asset(const AssetTable& table, std::string_view path) {
  // lower_bound gives the first entry not less than `path`, which for an unpackaged path is its
  // neighbour or the end, so both are ruled out before returning.
  auto it = std::lower_bound(table.assets.begin(), table.assets.end(), path,
                             [](const PackedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::vector<unsigned char>> unpack_asset(const AssetTable& table,
                                                       const PackedAsset& asset) {
  std::vector<unsigned char> out(asset.size);
  // Goes in as the room available and comes back as the number of bytes written, so a stream that
  // decodes short is caught below.
  size_t decoded = out.size();
  // The decoder writes nothing for an empty output buffer, so give it a valid
  // pointer even for an empty file.
  unsigned char spare = 0;
  unsigned char* dst = out.empty() ? &spare : out.data();
  BrotliDecoderResult r = BrotliDecoderDecompress(asset.packed_size, table.blob + asset.offset,
                                                  &decoded, dst);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".md", "text/markdown; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".ifc", "application/octet-stream"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // The dot must come after the last slash: "/v1.2/readme" has its last dot in a folder name and
  // gets the fallback type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view ext = path.substr(dot);
    for (const auto& [e, type] : kTypes) {
      // Extensions compare case-insensitively: samples may be named "*.IFC".
      if (std::equal(e.begin(), e.end(), ext.begin(), ext.end(), [](char a, char b) {
            // Only the path's side is lowered, so the extensions in kTypes must be lowercase.
            return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
          }))
        return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace quarnix::desktop
