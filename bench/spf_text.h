// A synthetic IFC-SPF text with a typical line mix (points, directions,
// polylines, placements, products, relationships, properties with escaped
// strings), deterministic for a given size, for reader benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quarnix::bench {

// The size is tested before a group is written, so the text runs past the target by part of a
// group and the trailer; the 4096 extra bytes reserved leave room for that. A target of 0 still
// gives the header, the three shared entities and the trailer.
inline std::string make_spf_text(size_t target_bytes) {
  std::string out;
  out.reserve(target_bytes + 4096);
  out +=
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
      "FILE_NAME('bench.ifc','2026-12-15T00:00:00',('quarnix'),('quarnix'),'gen','gen','');\n"
      "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n";
  uint64_t id = 1, state = 88172645463325252ull;
  // A xorshift generator. A state of zero would stay zero for ever, so the seed must be nonzero.
  const auto rnd = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Values run from -10000.00 to 9999.99. A STEP real needs its decimal point, which %.6g drops
  // from whole numbers: 1025000 gives 250, printed as "250" and returned as "250.".
  const auto real = [&](char* buf, size_t n) {
    const double v = static_cast<double>(rnd() % 2000000) / 100.0 - 10000.0;
    std::snprintf(buf, n, "%.6g", v);
    std::string s(buf);
    if (s.find_first_of(".e") == std::string::npos) s += ".";
    return s;
  };
  char buf[64];
  static const char kGuid[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";
  // A quoted 22-character id; the alphabet has 64 characters, so the remainder indexes it without
  // reaching the terminator.
  const auto guid = [&] {
    std::string g = "'";
    for (int i = 0; i < 22; ++i) g += kGuid[rnd() % 64];
    return g + "'";
  };
  out += "#1=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,0);\n";
  out += "#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCDIRECTION((1.,0.,0.));\n";
  // #1 to #3 are taken above. A group uses 11 consecutive ids, so the first runs from 4 to 14, and
  // base + 5 is its polyline.
  id = 4;
  while (out.size() < target_bytes) {
    const uint64_t base = id;
    // five points, a polyline over them, a placement chain, a wall, a property
    for (int i = 0; i < 5; ++i) {
      out += "#" + std::to_string(id++) + "=IFCCARTESIANPOINT((" + real(buf, sizeof buf) + "," +
             real(buf, sizeof buf) + "," + real(buf, sizeof buf) + "));\n";
    }
    out += "#" + std::to_string(id++) + "=IFCPOLYLINE((";
    for (int i = 0; i < 5; ++i) out += (i ? ",#" : "#") + std::to_string(base + i);
    out += "));\n";
    const uint64_t axis = id;
    out += "#" + std::to_string(id++) + "=IFCAXIS2PLACEMENT3D(#" + std::to_string(base) + ",#2,#3);\n";
    const uint64_t placement = id;
    out += "#" + std::to_string(id++) + "=IFCLOCALPLACEMENT($,#" + std::to_string(axis) + ");\n";
    out += "#" + std::to_string(id++) + "=IFCWALL(" + guid() + ",#1,'Wall \\X2\\00E9\\X0\\ " +
           std::to_string(id) + "',$,$,#" + std::to_string(placement) + ",$,'tag',.STANDARD.);\n";
    out += "#" + std::to_string(id++) + "=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('It''s EI " +
           std::to_string(rnd() % 120) + "'),$);\n";
    out += "#" + std::to_string(id++) + "=IFCRELCONTAINEDINSPATIALSTRUCTURE(" + guid() +
           ",#1,$,$,(#" + std::to_string(id - 3) + ",#" + std::to_string(base + 5) + "),#" +
           std::to_string(placement) + ");\n";
  }
  out += "ENDSEC;\nEND-ISO-10303-21;\n";
  return out;
}

}  // namespace quarnix::bench
