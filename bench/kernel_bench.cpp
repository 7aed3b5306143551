// Boolean kernel figures: one long wall with many openings of every kind
// real files write, cut by the kernel alone (the wall is a faceted brep, so
// the direct cut for single extrusions never takes it).
//
//   kernel_bench [OPENINGS] [--repeat N]   time to cut the wall, per opening
//   kernel_bench --write OUT [OPENINGS]    the wall as an IFC file, e.g. to
//                                          count instructions per opening of
//                                          any build with
//                                          `valgrind --tool=callgrind quarnix products OUT`
//
// Openings cycle through six kinds: one box flush with both faces, the same
// written with a negative direction, a window of two boxes meeting inside
// the wall, a round opening of two cylinders meeting inside the wall, a
// recess from one face, and a door of two boxes starting on one face.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/mesher.h"
#include "interpret/spatial.h"
#include "spf/parser.h"

namespace {

using namespace quarnix;

struct Writer {
  std::string text;
  uint64_t next = 100;

  uint64_t line(const std::string& body) {
    uint64_t id = next++;
    text += "#" + std::to_string(id) + "=" + body + ";\n";
    return id;
  }
  static std::string ref(uint64_t id) { return "#" + std::to_string(id); }
  static std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
  }
  uint64_t point(double x, double y, double z) {
    return line("IFCCARTESIANPOINT((" + num(x) + "," + num(y) + "," + num(z) + "))");
  }
};

// The wall spans y in [-150, 150], z in [0, 3000], x in [0, 1500 n].
std::string wall_file(int openings) {
  Writer w;
  const double length = 1500.0 * openings + 1500;
  w.text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('ViewDefinition [ReferenceView]'),'2;1');\n"
      "FILE_NAME('kernel-wall.ifc','2026-01-01T00:00:00',(''),(''),'','','');\n"
      "FILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
      "#1=IFCPROJECT('0oBplzroGRXqIkdYgT2NCK',$,'P',$,$,$,$,(#2),#5);\n"
      "#2=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#3,$);\n"
      "#3=IFCAXIS2PLACEMENT3D(#4,$,$);\n#4=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#5=IFCUNITASSIGNMENT((#6));\n#6=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
      "#7=IFCDIRECTION((0.,0.,1.));\n#8=IFCDIRECTION((0.,1.,0.));\n#9=IFCDIRECTION((0.,-1.,0.));\n"
      "#10=IFCDIRECTION((0.,0.,-1.));\n#11=IFCLOCALPLACEMENT($,#3);\n#12=IFCDIRECTION((1.,0.,0.));\n";
  // The wall: a box as a faceted brep.
  std::vector<uint64_t> c;
  for (double z : {0.0, 3000.0})
    for (auto [x, y] : {std::pair{0.0, -150.0}, {length, -150.0}, {length, 150.0}, {0.0, 150.0}})
      c.push_back(w.point(x, y, z));
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::string face_list;
  for (const auto& f : faces) {
    uint64_t loop = w.line("IFCPOLYLOOP((" + Writer::ref(c[f[0]]) + "," + Writer::ref(c[f[1]]) + "," +
                           Writer::ref(c[f[2]]) + "," + Writer::ref(c[f[3]]) + "))");
    uint64_t bound = w.line("IFCFACEOUTERBOUND(" + Writer::ref(loop) + ",.T.)");
    uint64_t face = w.line("IFCFACE((" + Writer::ref(bound) + "))");
    face_list += (face_list.empty() ? "" : ",") + Writer::ref(face);
  }
  uint64_t shell = w.line("IFCCLOSEDSHELL((" + face_list + "))");
  uint64_t brep = w.line("IFCFACETEDBREP(" + Writer::ref(shell) + ")");
  uint64_t rep = w.line("IFCSHAPEREPRESENTATION(#2,'Body','Brep',(" + Writer::ref(brep) + "))");
  uint64_t shape = w.line("IFCPRODUCTDEFINITIONSHAPE($,$,(" + Writer::ref(rep) + "))");
  uint64_t wall = w.line("IFCWALL('3rPX_Juz59peXXY6wDJl18',$,'W',$,$,#11," + Writer::ref(shape) + ",$,$)");

  uint64_t window = w.line("IFCRECTANGLEPROFILEDEF(.AREA.,$,$,800.,1200.)");
  // A duct's round opening, 200 across: 32 segments a turn at the chord
  // tolerance, as older builds split every circle, so builds compare alike.
  uint64_t round = w.line("IFCCIRCLEPROFILEDEF(.AREA.,$,$,100.)");
  uint64_t door = w.line("IFCRECTANGLEPROFILEDEF(.AREA.,$,$,900.,2100.)");
  // An extrusion of `profile` from (x, y, z) along the placement axis
  // `axis`, in the direction `dir` (#7 up or #10 down), `depth` long.
  auto box = [&](uint64_t profile, double x, double y, double z, const char* axis, const char* dir, double depth) {
    uint64_t at = w.point(x, y, z);
    uint64_t place = w.line("IFCAXIS2PLACEMENT3D(" + Writer::ref(at) + "," + axis + ",#12)");
    return w.line("IFCEXTRUDEDAREASOLID(" + Writer::ref(profile) + "," + Writer::ref(place) + "," + dir + "," +
                  Writer::num(depth) + ")");
  };
  std::string relations;
  for (int k = 0; k < openings; ++k) {
    double x = 1500.0 * (k + 1);
    std::vector<uint64_t> items;
    switch (k % 6) {
      case 0: items = {box(window, x, 150, 1500, "#9", "#7", 300)}; break;
      case 1: items = {box(window, x, -150, 1500, "#9", "#10", 300)}; break;
      case 2: items = {box(window, x, -20, 1500, "#8", "#7", 400), box(window, x, -20, 1500, "#9", "#7", 400)}; break;
      case 3: items = {box(round, x, -20, 1500, "#8", "#10", 400), box(round, x, -20, 1500, "#9", "#10", 400)}; break;
      case 4: items = {box(window, x, -400, 1500, "#8", "#7", 350)}; break;
      default: items = {box(door, x, 150, 1050, "#8", "#7", 300), box(door, x, 150, 1050, "#9", "#7", 300)}; break;
    }
    std::string list;
    for (uint64_t i : items) list += (list.empty() ? "" : ",") + Writer::ref(i);
    uint64_t orep = w.line("IFCSHAPEREPRESENTATION(#2,'Body','SweptSolid',(" + list + "))");
    uint64_t oshape = w.line("IFCPRODUCTDEFINITIONSHAPE($,$,(" + Writer::ref(orep) + "))");
    uint64_t opening = w.line("IFCOPENINGELEMENT('0seqbT9MlcQAX_K0YLzD86',$,'O',$,$,#11," + Writer::ref(oshape) + ",$,$)");
    relations += "#" + std::to_string(w.next++) + "=IFCRELVOIDSELEMENT('2pUAnOpeSziQ0$V1u0Grr$',$,$,$," +
                 Writer::ref(wall) + "," + Writer::ref(opening) + ");\n";
  }
  w.text += relations;
  w.text += "ENDSEC;\nEND-ISO-10303-21;\n";
  return w.text;
}

int usage() {
  std::fprintf(stderr, "usage: kernel_bench [OPENINGS] [--repeat N] | kernel_bench --write OUT [OPENINGS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
    int openings = argc >= 4 ? std::atoi(argv[3]) : 60;
    if (openings <= 0) return usage();
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return usage();
    std::string text = wall_file(openings);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return 0;
  }
  int openings = 60, repeat = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else {
      openings = std::atoi(argv[i]);
    }
  }
  if (openings <= 0 || repeat <= 0) return usage();
  std::string text = wall_file(openings);
  auto model = spf::parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    return 1;
  }
  geometry::OpeningMap openings_of = interpret::opening_map(*model);
  uint64_t wall = 0;
  for (auto& [host, list] : openings_of) wall = host;
  double best = 1e300;
  geometry::CutReport cuts;
  size_t triangles = 0;
  for (int r = 0; r < repeat; ++r) {
    geometry::PlacementCache cache;
    auto start = std::chrono::steady_clock::now();
    auto mesh = geometry::mesh_product(*model, wall, 1.0, openings_of, cache);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms < best) best = ms;
    if (mesh) {
      cuts = mesh->cuts;
      triangles = mesh->indices.size() / 3;
    }
  }
  std::printf(
      "{\"openings\":%d,\"openings_cut\":%u,\"triangles\":%zu,\"best_ms\":%.3f,\"ms_per_opening\":%.4f,"
      "\"kernel_work\":%llu}\n",
      openings, cuts.openings_cut, triangles, best, best / openings, static_cast<unsigned long long>(cuts.work));
  return 0;
}
