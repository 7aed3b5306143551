// The tower: storeys of identical walls on a grid. Every storey is one
// manifest chunk of rows x columns walls, which makes it the model to check
// chunk streaming and identity tables against.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "models.h"

namespace quarnix::samplegen {
namespace {

// The first storey and the first wall carry fixed identities, the ones the
// tower's published example outputs (manifest and plan projection) quote, so
// those examples can be checked byte for byte.
const std::string kFirstStoreyId =
    StepWriter::global_id_of_uuid(0x1fe68f0af33cb98bull, 0x210586c688cb33baull);
const std::string kFirstWallId =
    StepWriter::global_id_of_uuid(0xe6d5c63adc8c3c49ull, 0x949d92d226a63a5aull);

}  // namespace

void write_tower(StepWriter& out, const TowerOptions& o, const char* file_name) {
  char summary[96];
  std::snprintf(summary, sizeof summary, "%d storeys of %dx%d walls", o.storeys, o.columns, o.rows);
  out.begin(file_name, {"ViewDefinition [DesignTransferView]", summary});

  // Project, units and context: #1 to #10.
  const uint64_t project = out.reserve();
  const uint64_t units = out.reserve();
  out.put(project, "IFCPROJECT(" + out.global_id(project) +
                       ",$,'Synthetic tower',$,$,$,$,(#9)," + ref(units) + ")");
  out.put(units, "IFCUNITASSIGNMENT((#3,#4))");
  out.add("IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)");
  out.add("IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.)");
  const uint64_t origin = out.add("IFCCARTESIANPOINT((0.,0.,0.))");
  const uint64_t up = out.add("IFCDIRECTION((0.,0.,1.))");
  const uint64_t east = out.add("IFCDIRECTION((1.,0.,0.))");
  const uint64_t world = out.add("IFCAXIS2PLACEMENT3D(" + ref(origin) + "," + ref(up) + "," +
                                 ref(east) + ")");
  const uint64_t context =
      out.add("IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05," + ref(world) + ",$)");
  const uint64_t body = out.add("IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*," +
                                ref(context) + ",$,.MODEL_VIEW.,$)");

  // Site and building: #11 to #17.
  const uint64_t site_placement = out.add("IFCLOCALPLACEMENT($," + ref(world) + ")");
  const uint64_t site = out.reserve();
  out.put(site, "IFCSITE(" + out.global_id(site) + ",$,'Site',$,$," + ref(site_placement) +
                    ",$,$,.ELEMENT.,$,$,$,$,$)");
  const uint64_t building_placement =
      out.add("IFCLOCALPLACEMENT(" + ref(site_placement) + "," + ref(world) + ")");
  const uint64_t building = out.reserve();
  out.put(building, "IFCBUILDING(" + out.global_id(building) + ",$,'Tower',$,$," +
                        ref(building_placement) + ",$,$,.ELEMENT.,$,$,$)");
  const uint64_t site_rel = out.reserve();
  out.put(site_rel, "IFCRELAGGREGATES(" + out.global_id(site_rel) + ",$,$,$," + ref(project) +
                        ",(" + ref(site) + "))");
  const uint64_t building_rel = out.reserve();
  out.put(building_rel, "IFCRELAGGREGATES(" + out.global_id(building_rel) + ",$,$,$," +
                            ref(site) + ",(" + ref(building) + "))");

  // Storeys from #18, four instances each; their aggregation comes first.
  const uint64_t storey_rel = out.reserve();
  std::vector<uint64_t> storeys;
  for (int s = 0; s < o.storeys; ++s) storeys.push_back(out.next_id() + 4 * s);
  out.put(storey_rel, "IFCRELAGGREGATES(" + out.global_id(storey_rel) + ",$,$,$," +
                          ref(building) + "," + ref_list(storeys) + ")");
  std::vector<uint64_t> storey_placements;
  for (int s = 0; s < o.storeys; ++s) {
    const int64_t elevation = s * o.storey_height;
    const uint64_t storey = out.reserve();
    const uint64_t placement = out.reserve();
    const uint64_t axes = out.reserve();
    const uint64_t point = out.reserve();
    out.put(storey, "IFCBUILDINGSTOREY(" + (s == 0 ? kFirstStoreyId : out.global_id(storey)) +
                        ",$,'Level " +
                        std::to_string(s) + "',$,$," + ref(placement) + ",$,$,.ELEMENT.," +
                        mm(elevation) + ")");
    out.put(placement, "IFCLOCALPLACEMENT(" + ref(building_placement) + "," + ref(axes) + ")");
    out.put(axes, "IFCAXIS2PLACEMENT3D(" + ref(point) + ",$,$)");
    out.put(point, "IFCCARTESIANPOINT((0.,0.," + mm(elevation) + "))");
    storey_placements.push_back(placement);
  }

  // Walls, four instances each, all sharing one body written at the end.
  const int walls_per_storey = o.columns * o.rows;
  const uint64_t first_wall = out.next_id();
  const uint64_t shape = first_wall + static_cast<uint64_t>(o.storeys) * (4 * walls_per_storey + 1) + 3;
  for (int s = 0; s < o.storeys; ++s) {
    std::vector<uint64_t> walls;
    for (int i = 0; i < walls_per_storey; ++i) {
      const int64_t x = (i % o.columns) * o.spacing;
      const int64_t y = (i / o.columns) * o.spacing;
      const uint64_t wall = out.reserve();
      const uint64_t placement = out.reserve();
      const uint64_t axes = out.reserve();
      const uint64_t point = out.reserve();
      // Walls are numbered through the whole tower: W0 to W1023.
      const std::string name = "'W" + std::to_string(s * walls_per_storey + i) + "'";
      const bool first = s == 0 && i == 0;
      out.put(wall, "IFCWALL(" + (first ? kFirstWallId : out.global_id(wall)) + ",$," + name +
                        ",$,$," + ref(placement) +
                        "," + ref(shape) + ",$,$)");
      out.put(placement,
              "IFCLOCALPLACEMENT(" + ref(storey_placements[s]) + "," + ref(axes) + ")");
      out.put(axes, "IFCAXIS2PLACEMENT3D(" + ref(point) + ",$,$)");
      out.put(point, "IFCCARTESIANPOINT((" + mm(x) + "," + mm(y) + ",0.))");
      walls.push_back(wall);
    }
    const uint64_t rel = out.reserve();
    out.put(rel, "IFCRELCONTAINEDINSPATIALSTRUCTURE(" + out.global_id(rel) + ",$,$,$," +
                     ref_list(walls) + "," + ref(storeys[s]) + ")");
  }

  // The shared body: a square section centred on the wall's origin.
  const uint64_t profile = out.add("IFCRECTANGLEPROFILEDEF(.AREA.,$,$," + mm(o.wall_size) + "," +
                                   mm(o.wall_size) + ")");
  const uint64_t solid = out.add("IFCEXTRUDEDAREASOLID(" + ref(profile) + ",$," + ref(up) + "," +
                                 mm(o.wall_height) + ")");
  const uint64_t representation = out.add("IFCSHAPEREPRESENTATION(" + ref(body) +
                                          ",'Body','SweptSolid',(" + ref(solid) + "))");
  const uint64_t product_shape =
      out.add("IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(representation) + "))");
  // The walls referred to the body by arithmetic; a layout change that
  // breaks it must not go unnoticed.
  if (product_shape != shape) std::abort();
  out.end();
}

}  // namespace quarnix::samplegen
