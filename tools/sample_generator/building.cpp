// The office block: a grid of bays with two setbacks. Facade walls carry
// window voids (an opening element related to its wall and filled by a
// window), floors are planks, the frame is columns with primary and
// secondary beams, every storey has a stair core, and plant stands on the
// roof. Every solid is a box, so vertex counts are easy to predict: 24 per
// box, plus 28 per opening cut through a wall.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "models.h"

namespace quarnix::samplegen {
namespace {

// Sizes are whole millimetres, matching the milli-metre length unit that write() declares. Planks
// per bay come from an integer division by this width, so a 6000 bay gets exactly 4 and a
// remainder gets no plank.
constexpr int64_t kPlankWidth = 1500;
constexpr int64_t kSlabDepth = 200;
constexpr int64_t kColumnSize = 400;
constexpr int64_t kBeamWidth = 300;
constexpr int64_t kBeamDepth = 600;
constexpr int64_t kJoistWidth = 200;
constexpr int64_t kJoistDepth = 400;
constexpr int64_t kWallThickness = 200;
constexpr int64_t kWindowWidth = 1200;
constexpr int64_t kWindowHeight = 1400;
// Measured from the foot of the wall, which stands on the slab, not from the storey origin. A
// window therefore spans 900 to 2300 of wall height, and the wall has to be taller than that to
// close above it.
constexpr int64_t kSill = 900;
// Risers in one flight; a storey has two flights, so 24 in all.
constexpr int kRisers = 12;
constexpr int64_t kTread = 280;
constexpr int64_t kStairWidth = 1200;

// Turns the options into STEP entities through one StepWriter. write() must run first, because it
// fills body_, up_ and the directions that the other methods refer to by id. The two maps and
// flight_ remember ids already written through w_, so one object serves one output file.
// Coordinates passed to the methods are local to the parent placement.
class Building {
 public:
  // riser_ is declared first and so initialised first; it reads the parameter o because o_ is not
  // bound yet at that point. The division drops any remainder: 3600 gives risers of 150 that climb
  // the full storey, while 4000 gives 166 and a climb of 3984.
  Building(StepWriter& out, const BuildingOptions& o)
      : riser_(o.storey_height / (2 * kRisers)), w_(out), o_(o) {}
  void write(const char* file_name);

 private:
  // Holds ids of IFCDIRECTION entities, not vectors, so comparing two of them compares ids.
  struct Direction {
    uint64_t axis;  // local z
    uint64_t ref;   // local x
  };

  // Writes an entity that starts with a GlobalId. The id is reserved before the text is built
  // because the GlobalId is made from it. `rest` carries the remaining attributes and must begin
  // with its own comma.
  uint64_t rooted(const std::string& type, const std::string& rest) {
    const uint64_t id = w_.reserve();
    w_.put(id, type + "(" + w_.global_id(id) + rest + ")");
    return id;
  }
  uint64_t placement(uint64_t parent, int64_t x, int64_t y, int64_t z, Direction d);
  uint64_t shared_placement(uint64_t parent, int64_t x, int64_t y, int64_t z, Direction d);
  uint64_t box(int64_t sx, int64_t sy, int64_t sz, int64_t ox, int64_t oy);
  uint64_t flight_shape();
  uint64_t element(const std::string& type, const std::string& name, uint64_t placement,
                   uint64_t shape, const std::string& tail);
  void storey_contents(int s, uint64_t storey_placement, int nx, int ny,
                       std::vector<uint64_t>& products);
  void facade_wall(uint64_t storey_placement, const std::string& name, int64_t x, int64_t y,
                   Direction d, std::vector<uint64_t>& products);
  void stair_core(uint64_t storey_placement, int s, std::vector<uint64_t>& products);

  // Also fixes flight_shape(), which is written once and reused on every storey.
  int64_t riser_;  // two flights of kRisers climb one storey
  StepWriter& w_;
  const BuildingOptions& o_;
  uint64_t body_ = 0;
  uint64_t up_ = 0;
  Direction east_{}, north_{}, west_{}, facing_south_{};
  // From (sx, sy, sz, ox, oy) to the id of the finished IFCPRODUCTDEFINITIONSHAPE.
  std::map<std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t>, uint64_t> boxes_;
  // From (x, y, z, axis id, ref id) to an IFCAXIS2PLACEMENT3D; the parent is not part of the key
  // because the axes do not depend on it.
  std::map<std::tuple<int64_t, int64_t, int64_t, uint64_t, uint64_t>, uint64_t> shared_axes_;
  // 0 means the flight has not been written yet.
  uint64_t flight_ = 0;
};

uint64_t Building::placement(uint64_t parent, int64_t x, int64_t y, int64_t z, Direction d) {
  const uint64_t point =
      w_.add("IFCCARTESIANPOINT((" + mm(x) + "," + mm(y) + "," + mm(z) + "))");
  // The default axes (z up, x east) are left to the reader.
  const bool default_axes = d.axis == east_.axis && d.ref == east_.ref;
  // Axis and RefDirection are either both given or both left out, as IFC requires of this entity;
  // a change must not omit just one.
  const uint64_t axes = w_.add("IFCAXIS2PLACEMENT3D(" + ref(point) + "," +
                               (default_axes ? std::string("$,$") : ref(d.axis) + "," + ref(d.ref)) + ")");
  return w_.add("IFCLOCALPLACEMENT(" + ref(parent) + "," + ref(axes) + ")");
}

// A placement whose point and axes are written once and shared: voids and
// windows sit at the same spot of every facade wall.
uint64_t Building::shared_placement(uint64_t parent, int64_t x, int64_t y, int64_t z, Direction d) {
  // The direction ids belong in the key: the same point with other axes is another placement.
  const auto key = std::make_tuple(x, y, z, d.axis, d.ref);
  auto it = shared_axes_.find(key);
  if (it == shared_axes_.end()) {
    const uint64_t point =
        w_.add("IFCCARTESIANPOINT((" + mm(x) + "," + mm(y) + "," + mm(z) + "))");
    const uint64_t axes = w_.add("IFCAXIS2PLACEMENT3D(" + ref(point) + "," + ref(d.axis) + "," +
                                 ref(d.ref) + ")");
    it = shared_axes_.emplace(key, axes).first;
  }
  // Only the axes are shared. The IFCLOCALPLACEMENT is new on each call, since it names its own
  // parent.
  return w_.add("IFCLOCALPLACEMENT(" + ref(parent) + "," + ref(it->second) + ")");
}

// A box sx x sy x sz whose section is centred at (ox, oy) of the product's
// frame, extruded along local z from 0. Equal boxes share one shape.
uint64_t Building::box(int64_t sx, int64_t sy, int64_t sz, int64_t ox, int64_t oy) {
  // The offset decides where the box lies relative to the product's origin. With sx 5600 and ox
  // 2800 it runs from 0 to 5600, so walls and beams start at their placement; with ox 0 it is
  // centred, as for columns and windows. Position and turning stay in the product's placement,
  // which lets products all over the building share one shape.
  const auto key = std::make_tuple(sx, sy, sz, ox, oy);
  if (auto it = boxes_.find(key); it != boxes_.end()) return it->second;
  const uint64_t centre = w_.add("IFCCARTESIANPOINT((" + mm(ox) + "," + mm(oy) + "))");
  const uint64_t position = w_.add("IFCAXIS2PLACEMENT2D(" + ref(centre) + ",$)");
  const uint64_t profile = w_.add("IFCRECTANGLEPROFILEDEF(.AREA.,$," + ref(position) + "," +
                                  mm(sx) + "," + mm(sy) + ")");
  const uint64_t solid =
      w_.add("IFCEXTRUDEDAREASOLID(" + ref(profile) + ",$," + ref(up_) + "," + mm(sz) + ")");
  const uint64_t representation =
      w_.add("IFCSHAPEREPRESENTATION(" + ref(body_) + ",'Body','SweptSolid',(" + ref(solid) + "))");
  const uint64_t shape = w_.add("IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(representation) + "))");
  boxes_.emplace(key, shape);
  return shape;
}

// One flight of solid steps rising along local x, centred on local y = 600.
uint64_t Building::flight_shape() {
  if (flight_) return flight_;
  std::vector<uint64_t> steps;
  // Each step is a full-height block from the flight's base, not a thin tread. With a riser of
  // 150, step 0 covers x 0 to 280 and is 150 high, and step 11 covers 3080 to 3360 and is 1800
  // high. The blocks touch but do not overlap.
  for (int k = 0; k < kRisers; ++k) {
    const uint64_t centre =
        w_.add("IFCCARTESIANPOINT((" + mm(k * kTread + kTread / 2) + "," + mm(kStairWidth / 2) + "))");
    const uint64_t position = w_.add("IFCAXIS2PLACEMENT2D(" + ref(centre) + ",$)");
    const uint64_t profile = w_.add("IFCRECTANGLEPROFILEDEF(.AREA.,$," + ref(position) + "," +
                                    mm(kTread) + "," + mm(kStairWidth) + ")");
    steps.push_back(w_.add("IFCEXTRUDEDAREASOLID(" + ref(profile) + ",$," + ref(up_) + "," +
                           mm((k + 1) * riser_) + ")"));
  }
  const uint64_t representation =
      w_.add("IFCSHAPEREPRESENTATION(" + ref(body_) + ",'Body','SweptSolid'," + ref_list(steps) + ")");
  flight_ = w_.add("IFCPRODUCTDEFINITIONSHAPE($,$,(" + ref(representation) + "))");
  return flight_;
}

// A product (or void) with a name, or none when the name is empty.
uint64_t Building::element(const std::string& type, const std::string& name, uint64_t placement,
                           uint64_t shape, const std::string& tail) {
  // Fills the attributes products have in common: GlobalId, OwnerHistory, Name, Description,
  // ObjectType, ObjectPlacement, Representation and Tag. `tail` adds those specific to the type,
  // in schema order and with a leading comma.
  return rooted(type, ",$," + (name.empty() ? std::string("$") : quoted(name)) + ",$,$," +
                          ref(placement) + "," + ref(shape) + ",$" + tail);
}

// A facade wall between two columns, running along local x from its
// origin, with its window voids and windows.
void Building::facade_wall(uint64_t storey_placement, const std::string& name, int64_t x, int64_t y,
                           Direction d, std::vector<uint64_t>& products) {
  // Clear distance between column faces; callers start the wall half a column away from the grid
  // point to match.
  const int64_t length = o_.bay - kColumnSize;
  // From the top of the slab to the underside of the primary beam: a 4000 storey gives 3200, so
  // the wall runs from 200 to 3400, where the beam begins.
  const int64_t height = o_.storey_height - kSlabDepth - kBeamDepth;
  const uint64_t wall_placement = placement(storey_placement, x, y, kSlabDepth, d);
  const uint64_t wall = element("IFCWALL", name, wall_placement,
                                box(length, kWallThickness, height, length / 2, 0), ",.NOTDEFINED.");
  products.push_back(wall);
  // With no windows the body is skipped, and with it the division by windows_per_bay. For a 5600
  // wall with two windows the centres fall at 5600 * 1 / 4 = 1400 and 5600 * 3 / 4 = 4200.
  for (int k = 0; k < o_.windows_per_bay; ++k) {
    // Window centres evenly spread along the wall, whole millimetres.
    const int64_t centre = length * (2 * k + 1) / (2 * o_.windows_per_bay);
    // The boxes for void and window are centred on their origin, so the placement needs the
    // middle: 900 + 700 = 1600 above the foot of the wall.
    const int64_t mid_height = kSill + kWindowHeight / 2;
    // The void starts one wall thickness in front of the wall and runs
    // through it, so both faces lie strictly inside it.
    const uint64_t void_placement =
        shared_placement(wall_placement, centre, kWallThickness, mid_height, facing_south_);
    // Local z is the wall's -y here, so the 400 deep box runs from y = 200 to y = -200 while the
    // wall's faces are at 100 and -100. Ending on a face instead would leave coplanar surfaces in
    // the cut.
    const uint64_t opening = element("IFCOPENINGELEMENT", "",
                                     void_placement,
                                     box(kWindowWidth, kWindowHeight, 2 * kWallThickness, 0, 0),
                                     ",.OPENING.");
    // Starting at y = 50 and 100 deep, the window ends at y = -50, in the middle of the wall's
    // thickness.
    const uint64_t window_placement =
        shared_placement(wall_placement, centre, kWallThickness / 4, mid_height, facing_south_);
    // The attributes take overall height before overall width, the reverse of the order box()
    // takes.
    const uint64_t window = element(
        "IFCWINDOW", "", window_placement,
        box(kWindowWidth, kWindowHeight, kWallThickness / 2, 0, 0),
        "," + mm(kWindowHeight) + "," + mm(kWindowWidth) + ",.WINDOW.,.SINGLE_PANEL.,$");
    // The wall is voided by the opening and the opening is filled by the window. The opening is
    // left out of `products`: it belongs to the model through its wall, not through the storey's
    // containment relation.
    rooted("IFCRELVOIDSELEMENT", ",$,$,$," + ref(wall) + "," + ref(opening));
    rooted("IFCRELFILLSELEMENT", ",$,$,$," + ref(opening) + "," + ref(window));
    products.push_back(window);
  }
}

// Two flights with a half landing, an arrival landing and four core walls,
// in the first bay.
void Building::stair_core(uint64_t storey_placement, int s, std::vector<uint64_t>& products) {
  const std::string level = std::to_string(s + 1) + "F";
  // 12 * 280 = 3360, the plan length of one flight.
  const int64_t run = kRisers * kTread;
  const int64_t half = kRisers * riser_;
  const int64_t x0 = 1000, y0 = 1000;
  const std::string flight_tail = "," + std::to_string(kRisers) + "," + std::to_string(kRisers) +
                                  "," + mm(riser_) + "," + mm(kTread) + ",.STRAIGHT.";
  products.push_back(element("IFCSTAIRFLIGHT", level + "-Flight-1",
                             placement(storey_placement, x0, y0, kSlabDepth, east_), flight_shape(),
                             flight_tail));
  // Heading west turns local y to the south, so the flight starts at the y = 3600 edge and covers
  // y 3600 down to 2400, leaving 200 free beside flight 1, which covers 1000 to 2200. It begins at
  // x = 4360 and climbs back to x = 1000.
  products.push_back(element(
      "IFCSTAIRFLIGHT", level + "-Flight-2",
      placement(storey_placement, x0 + run, y0 + 2 * kStairWidth + 200, kSlabDepth + half, west_),
      flight_shape(), flight_tail));
  const int64_t landing_depth = 2 * kStairWidth + 200;
  // The slab's base is at `half`, so its top, 200 higher, meets the top of flight 1 and the foot
  // of flight 2.
  products.push_back(element("IFCSLAB", level + "-Landing-1",
                             placement(storey_placement, x0 + run, y0, half, east_),
                             box(kStairWidth, landing_depth, kSlabDepth, kStairWidth / 2, landing_depth / 2),
                             ",.LANDING."));
  // Its top lies one slab depth above the storey height, level with the top of the planks of the
  // storey above. It covers x 200 to 1000, where flight 2 ends.
  products.push_back(element("IFCSLAB", level + "-Landing-2",
                             placement(storey_placement, x0 - 800, y0 + kStairWidth + 200,
                                       o_.storey_height, east_),
                             box(800, kStairWidth, kSlabDepth, 400, kStairWidth / 2), ",.LANDING."));
  const int64_t height = o_.storey_height - kSlabDepth - kBeamDepth;
  // Wall centrelines run 200 outside the stair. Half of the 200 wall thickness takes up part of
  // that, so 100 stays clear between a wall's inner face and the flights and landings. The added
  // 400 in both lengths is this margin on two sides.
  const int64_t core_x0 = x0 - 200, core_y0 = y0 - 200;
  const int64_t core_length_x = run + kStairWidth + 400;
  const int64_t core_length_y = landing_depth + 400;
  struct CoreWall {
    const char* side;
    int64_t x, y, length;
    Direction d;
  };
  // x and y give the end where a wall starts and d the way it runs. In x the core spans 800 to
  // 5760, so it needs a bay of about that length or more.
  const CoreWall walls[] = {
      {"S", core_x0, core_y0, core_length_x, east_},
      {"N", core_x0, core_y0 + core_length_y, core_length_x, east_},
      {"W", core_x0, core_y0, core_length_y, north_},
      {"E", core_x0 + core_length_x, core_y0, core_length_y, north_},
  };
  for (const CoreWall& c : walls)
    products.push_back(element("IFCWALL", level + "-Core-" + c.side,
                               placement(storey_placement, c.x, c.y, kSlabDepth, c.d),
                               box(c.length, kWallThickness, height, c.length / 2, 0),
                               ",.SHEAR."));
}

// Writes the products of one storey and appends their ids to `products` for the caller's
// containment relation. Coordinates are relative to the storey, so equal storeys differ only in
// their placement. nx and ny are the bays left after the setbacks and must be at least 1, because
// the stair core always goes into the first bay.
void Building::storey_contents(int s, uint64_t storey_placement, int nx, int ny,
                               std::vector<uint64_t>& products) {
  const std::string level = std::to_string(s + 1) + "F";
  const int64_t bay = o_.bay;
  char name[64];

  // Floor planks, four per bay.
  const int planks = static_cast<int>(bay / kPlankWidth);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i)
      for (int k = 0; k < planks; ++k) {
        // Letters start again at A after 26 bays, so names can repeat in a wide building; entities
        // are told apart by id and GlobalId.
        std::snprintf(name, sizeof name, "%s-%c%d-%d", level.c_str(), 'A' + i % 26, j + 1, k + 1);
        products.push_back(element("IFCSLAB", name,
                                   placement(storey_placement, i * bay, j * bay + k * kPlankWidth, 0, east_),
                                   box(bay, kPlankWidth, kSlabDepth, bay / 2, kPlankWidth / 2),
                                   ",.FLOOR."));
      }

  // Columns on every grid point.
  const int64_t column_height = o_.storey_height - kSlabDepth - kBeamDepth;
  // Both loops include the upper bound, since n bays have n + 1 grid lines.
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      std::snprintf(name, sizeof name, "%s-%c%d", level.c_str(), 'A' + i % 26, j + 1);
      products.push_back(element("IFCCOLUMN", name,
                                 placement(storey_placement, i * bay, j * bay, kSlabDepth, east_),
                                 box(kColumnSize, kColumnSize, column_height, 0, 0), ",.COLUMN."));
    }

  // Primary beams between column faces, along both grid directions.
  const int64_t beam_z = o_.storey_height - kBeamDepth;
  const int64_t beam_length = bay - kColumnSize;
  // One shape serves both grid directions, as the placement does the turning. With a 6000 bay it
  // is 5600 long and starts 200 past the grid point, so it ends at 5800, the face of the next
  // column.
  const uint64_t beam = box(beam_length, kBeamWidth, kBeamDepth, beam_length / 2, 0);
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i < nx; ++i) {
      std::snprintf(name, sizeof name, "%s-%d-%c%c", level.c_str(), j + 1, 'A' + i % 26,
                    'A' + (i + 1) % 26);
      products.push_back(element(
          "IFCBEAM", name, placement(storey_placement, i * bay + kColumnSize / 2, j * bay, beam_z, east_),
          beam, ",.BEAM."));
    }
  for (int i = 0; i <= nx; ++i)
    for (int j = 0; j < ny; ++j) {
      // The last two numbers are the grid lines the beam joins, so the first beam on line A of
      // storey 1 is "1F-A-12".
      std::snprintf(name, sizeof name, "%s-%c-%d%d", level.c_str(), 'A' + i % 26, j + 1, j + 2);
      products.push_back(element(
          "IFCBEAM", name, placement(storey_placement, i * bay, j * bay + kColumnSize / 2, beam_z, north_),
          beam, ",.BEAM."));
    }

  // Secondary beams: two per bay, between the primary beams.
  const int64_t joist_length = bay - kBeamWidth;
  const uint64_t joist = box(joist_length, kJoistWidth, kJoistDepth, joist_length / 2, 0);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i)
      for (int k = 1; k <= 2; ++k) {
        // For a 6000 bay the joists lie at 2000 and 4000. They start half a primary beam's width
        // past the grid line, and since their depth is taken off the storey height, their tops are
        // level with the primary beams.
        std::snprintf(name, sizeof name, "%s-%c%dJ%d", level.c_str(), 'A' + i % 26, j + 1, k);
        products.push_back(element(
            "IFCBEAM", name,
            placement(storey_placement, i * bay + kBeamWidth / 2, j * bay + k * bay / 3,
                      o_.storey_height - kJoistDepth, east_),
            joist, ",.JOIST."));
      }

  // Facade walls with windows, one per perimeter bay.
  const int64_t inset = kColumnSize / 2;
  for (int i = 0; i < nx; ++i) {
    // Opposite facades can use the same direction because the void and the window are symmetric
    // about the wall's mid-plane.
    facade_wall(storey_placement, level + "-S" + std::to_string(i + 1), i * bay + inset, 0,
                east_, products);
    facade_wall(storey_placement, level + "-N" + std::to_string(i + 1), i * bay + inset,
                ny * bay, east_, products);
  }
  for (int j = 0; j < ny; ++j) {
    // facing_south_ is read in the wall's own frame, so the windows turn with these walls and need
    // no direction of their own.
    facade_wall(storey_placement, level + "-W" + std::to_string(j + 1), 0, j * bay + inset,
                north_, products);
    facade_wall(storey_placement, level + "-E" + std::to_string(j + 1), nx * bay,
                j * bay + inset, north_, products);
  }

  stair_core(storey_placement, s, products);

  // Plant on the roof of the top storey.
  if (s + 1 == o_.storeys && o_.plant_units > 0) {
    const int columns = std::min(o_.plant_units, 6);
    // Rounded up so that a part-filled row counts: 8 units give 6 columns and (8 + 5) / 6 = 2
    // rows.
    const int rows = (o_.plant_units + columns - 1) / columns;
    for (int u = 0; u < o_.plant_units; ++u) {
      const int a = u % columns, b = u / columns;
      // Centres of equal strips across the roof. With 4 bays of 6000 and 6 columns, the first unit
      // is at 2000 and the last at 22000.
      const int64_t x = (2 * a + 1) * nx * bay / (2 * columns);
      const int64_t y = (2 * b + 1) * ny * bay / (2 * rows);
      std::snprintf(name, sizeof name, "RP-%02d", u + 1);
      products.push_back(element("IFCUNITARYEQUIPMENT", name,
                                 placement(storey_placement, x, y, o_.storey_height, east_),
                                 box(2400, 1800, 1500, 0, 0), ",.AIRHANDLER."));
    }
  }
}

void Building::write(const char* file_name) {
  char summary[96];
  std::snprintf(summary, sizeof summary, "%d storeys, %dx%d bays, %lld m", o_.storeys, o_.bays_x,
                o_.bays_y, static_cast<long long>(o_.bay / 1000));
  w_.begin(file_name, {"ViewDefinition [DesignTransferView]", summary});
  // These three refer to entities that come later, so their ids are reserved now and their text is
  // put once those ids are known. Each reserved id needs its put(), or references to it lead
  // nowhere.
  const uint64_t project = w_.reserve();
  const uint64_t units = w_.reserve();
  const uint64_t context = w_.reserve();
  w_.put(project, "IFCPROJECT(" + w_.global_id(project) + ",$,'Synthetic office',$,$,$,$,(" +
                      ref(context) + ")," + ref(units) + ")");
  const uint64_t metre = w_.add("IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.)");
  const uint64_t radian = w_.add("IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.)");
  w_.put(units, "IFCUNITASSIGNMENT((" + ref(metre) + "," + ref(radian) + "))");
  const uint64_t origin = w_.add("IFCCARTESIANPOINT((0.,0.,0.))");
  // Must be written before any box or flight, which extrude along it.
  up_ = w_.add("IFCDIRECTION((0.,0.,1.))");
  const uint64_t x_dir = w_.add("IFCDIRECTION((1.,0.,0.))");
  const uint64_t y_dir = w_.add("IFCDIRECTION((0.,1.,0.))");
  const uint64_t minus_x = w_.add("IFCDIRECTION((-1.,0.,0.))");
  const uint64_t minus_y = w_.add("IFCDIRECTION((0.,-1.,0.))");
  // placement() recognises the default axes by these ids, so directions equal to east have to
  // reuse east_ rather than add new entities.
  east_ = {up_, x_dir};
  north_ = {up_, y_dir};
  west_ = {up_, minus_x};
  // Local z pointing out of the wall's -y face, local x along the wall, so a
  // void's section stands upright in the wall plane.
  facing_south_ = {minus_y, x_dir};
  // An identity frame that also serves the site and the building, so storey coordinates are world
  // coordinates apart from the elevation.
  const uint64_t world = w_.add("IFCAXIS2PLACEMENT3D(" + ref(origin) + "," + ref(up_) + "," + ref(x_dir) + ")");
  w_.put(context, "IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05," + ref(world) + ",$)");
  body_ = w_.add("IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*," + ref(context) +
                 ",$,.MODEL_VIEW.,$)");

  const uint64_t site_placement = w_.add("IFCLOCALPLACEMENT($," + ref(world) + ")");
  const uint64_t site = rooted("IFCSITE", ",$,'Site',$,$," + ref(site_placement) + ",$,$,.ELEMENT.,$,$,$,$,$");
  const uint64_t building_placement =
      w_.add("IFCLOCALPLACEMENT(" + ref(site_placement) + "," + ref(world) + ")");
  const uint64_t building = rooted("IFCBUILDING", ",$,'Office',$,$," + ref(building_placement) +
                                                      ",$,$,.ELEMENT.,$,$,$");
  rooted("IFCRELAGGREGATES", ",$,$,$," + ref(project) + ",(" + ref(site) + ")");
  rooted("IFCRELAGGREGATES", ",$,$,$," + ref(site) + ",(" + ref(building) + ")");

  // The relation lists every storey, so it is written after the loop. rooted() would write it at
  // once, hence the reserve and put by hand.
  const uint64_t storeys_rel = w_.reserve();
  std::vector<uint64_t> storeys;
  for (int s = 0; s < o_.storeys; ++s) {
    // Two setbacks: the upper half loses a bay each way, the top quarter two.
    const int tier = s < o_.storeys / 2 ? 0 : s < o_.storeys * 3 / 4 ? 1 : 2;
    // For 8 storeys, the first four keep all bays, the next two lose one and the last two lose
    // two. At least one bay remains each way. The origin stays put, so the setbacks appear on the
    // east and north sides.
    const int nx = std::max(1, o_.bays_x - tier);
    const int ny = std::max(1, o_.bays_y - tier);
    const int64_t elevation = s * o_.storey_height;
    const uint64_t storey_placement = placement(building_placement, 0, 0, elevation, east_);
    const uint64_t storey = rooted("IFCBUILDINGSTOREY", ",$,'" + std::to_string(s + 1) + "F',$,$," +
                                                            ref(storey_placement) + ",$,$,.ELEMENT.," +
                                                            mm(elevation));
    storeys.push_back(storey);
    std::vector<uint64_t> products;
    storey_contents(s, storey_placement, nx, ny, products);
    // The list is never empty: even a single bay has columns and a stair core.
    rooted("IFCRELCONTAINEDINSPATIALSTRUCTURE", ",$,$,$," + ref_list(products) + "," + ref(storey));
  }
  w_.put(storeys_rel, "IFCRELAGGREGATES(" + w_.global_id(storeys_rel) + ",$,$,$," + ref(building) +
                          "," + ref_list(storeys) + ")");
  w_.end();
}

}  // namespace

// The temporary Building lives until write() returns, so its references to `out` and `options`
// hold. Nothing is returned; the caller asks the writer whether output failed.
void write_building(StepWriter& out, const BuildingOptions& options, const char* file_name) {
  Building(out, options).write(file_name);
}

}  // namespace quarnix::samplegen
