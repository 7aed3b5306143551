// `quarnix projection FILE OPTIONS_JSON [CHUNK_ID [--blob OUT]]`: the plan
// projection of a file's storeys. Without a chunk id it prints the
// manifest; with one, that storey's chunk header (and writes its point blob
// when asked). Engine failures print their envelope on stderr.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/engine.h"
#include "api/projection_ops.h"
#include "cli/commands.h"
#include "cli/file_io.h"

namespace quarnix::cli {
namespace {

constexpr const char* kProjectionUsage =
    "usage: quarnix projection FILE OPTIONS_JSON [CHUNK_ID [--blob OUT]]\n";

int projection_usage() {
  std::fputs(kProjectionUsage, stderr);
  return 2;
}

int print_envelope(const std::string& envelope) {
  std::fprintf(stderr, "%s\n", envelope.c_str());
  return 1;
}

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// The id the manifest announces; the session is fresh, so it is 1, but the
// manifest is the authority.
uint64_t projection_id_of(const std::string& manifest) {
  const std::string key = "\"projectionId\":";
  const size_t at = manifest.find(key);
  return at == std::string::npos ? 0 : std::strtoull(manifest.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

int run_projection(const std::vector<std::string>& args) {
  // args: projection FILE OPTIONS_JSON [CHUNK_ID [--blob OUT]]
  const bool manifest_only = args.size() == 3;
  const bool chunk = args.size() == 4 || (args.size() == 6 && args[4] == "--blob");
  if (!manifest_only && !chunk) return projection_usage();
  uint32_t chunk_id = 0;
  if (chunk && !parse_u32(args[3], chunk_id)) return projection_usage();

  std::vector<uint8_t> bytes;
  if (!read_file(args[1], bytes)) return 1;
  auto handle = api::open_ifc(bytes);
  std::vector<uint8_t>().swap(bytes);
  if (!handle) return print_envelope(handle.error());

  auto manifest = api::source_plan_projection_manifest(*handle, args[2]);
  if (!manifest) return print_envelope(manifest.error());
  if (manifest_only) {
    print_line(*manifest);
    return 0;
  }
  auto drawing = api::source_plan_projection_chunk(*handle, projection_id_of(*manifest), chunk_id);
  if (!drawing) return print_envelope(drawing.error());
  if (args.size() == 6 && !write_file(args[5], drawing->blob)) return 1;
  print_line(drawing->header);
  return 0;
}

}  // namespace quarnix::cli
