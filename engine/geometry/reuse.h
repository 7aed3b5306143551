// Geometry reuse inside one batch of meshing (a planning pass or one chunk
// request): what is read from the instance store for a shared piece of
// geometry is read once and kept, so a mapped representation placed by many
// instances, or a brep several products refer to, costs its reading once.
//
// What is kept is the geometry in its own coordinates, before any placement:
// every instance still places each point with its own composed transform and
// triangulates in world coordinates, exactly as a fresh read would, so the
// output does not depend on what the cache holds (or whether there is one).
//
// Why not keep finished meshes and move them per instance: the item meshers
// place every point first and then work in world coordinates (face normals,
// triangulation, the walls' degenerate-quad test), and a point placed in two
// steps rounds differently from one placed by the composed transform. Kept
// meshes would move output bits, so only what comes before any placement is
// shared: shells, profile outlines, extrusion parameters, mapped items'
// sources and targets, and the item lists of representations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <optional>

#include "geometry/placement.h"
#include "geometry/profile.h"
#include "spf/model.h"

namespace quarnix::geometry {

// One bound of a face as read: its loop's points in the file's coordinates,
// cleaned of a repeated closing point and of near-duplicates.
struct ReadLoop {
  uint32_t first_point = 0;  // into ShellLoops::points
  uint32_t point_count = 0;
  bool outer_bound = false;  // written as an IfcFaceOuterBound
  bool reversed = false;     // its Orientation is false
};

// The planar faces of one shell (IfcClosedShell, IfcOpenShell, IfcConnectedFaceSet),
// in file order; faces that are not IfcFace and bounds that cannot be drawn
// are left out.
struct ShellLoops {
  struct Face {
    uint32_t first_loop = 0;  // into `loops`
    uint32_t loop_count = 0;
  };
  std::vector<Face> faces;
  std::vector<ReadLoop> loops;
  std::vector<Vec3> points;
  // Some bound had more points than an outline may have (budget.h).
  bool over_budget = false;

  size_t bytes() const {
    return faces.capacity() * sizeof(Face) + loops.capacity() * sizeof(ReadLoop) +
           points.capacity() * sizeof(Vec3);
  }
};

// Reads a shell's faces from the store (no cache involved).
ShellLoops read_shell_loops(const spf::SpfModel& model, uint64_t shell_id);

// An extruded solid's own parameters, before its placement: what is read
// of it once, whatever transform places it.
struct ExtrusionParams {
  uint64_t area = 0;
  std::optional<Transform> position;  // its Position, when it has one
  Vec3 direction{0, 0, 1};            // unit length, in the solid's own frame
  double depth = 0;                   // finite, not 0
};

// What a mapped item instances, before the transform that places it: its
// representation map's origin, its mapping target and the map's items.
struct MappedSource {
  Transform origin;
  Transform target;
  std::vector<uint64_t> items;
};

// Shared geometry kept for one batch. Lookups only, never walked, so hash
// order cannot reach the output.
class ReuseCache {
 public:
  // At most this many bytes of read geometry are kept; once full, further
  // shells are read afresh each time they are met (correct, only slower).
  static constexpr size_t kMaxBytes = size_t{16} << 20;

  // The shell's faces, read on first use.
  const ShellLoops& shell(const spf::SpfModel& model, uint64_t shell_id);

  // How many times a shell was read from the store (a reuse measure).
  uint64_t shell_reads() const { return shell_reads_; }
  size_t bytes() const { return bytes_; }

  // Every area of a profile as the profile reader gives them, before the
  // outline point budget is applied (the caller applies it on each use).
  // These hand out copies: a caller may meet the same kind again before it
  // is done with one (mapped items nest), and a full cache keeps nothing.
  using Outlines = GeomResult<std::vector<ProfileOutline>>;
  Outlines outlines(const spf::SpfModel& model, uint64_t profile_id);
  // An extruded solid's parameters; nullopt when they cannot be read.
  std::optional<ExtrusionParams> extrusion(const spf::SpfModel& model, uint64_t id);
  // A mapped item's source and target; nullopt when either cannot be read.
  std::optional<MappedSource> mapped(const spf::SpfModel& model, uint64_t id);
  // The item ids a product shape draws (mesher.h: representation_items).
  using Items = std::optional<std::vector<uint64_t>>;
  Items representation(const spf::SpfModel& model, uint64_t shape_id);

  // Reads from the store of each kind (reuse measures, as shell_reads).
  uint64_t outline_reads() const { return outline_reads_; }
  uint64_t extrusion_reads() const { return extrusion_reads_; }
  uint64_t mapped_reads() const { return mapped_reads_; }
  uint64_t representation_reads() const { return representation_reads_; }

 private:
  // Keeps `read` under `id` while the byte bound allows; gives it back.
  template <class T>
  T keep(std::unordered_map<uint64_t, T>& map, uint64_t id, T read, size_t size);

  std::unordered_map<uint64_t, ShellLoops> shells_;
  ShellLoops scratch_;  // a shell read while the cache is full
  std::unordered_map<uint64_t, Outlines> outlines_;
  std::unordered_map<uint64_t, std::optional<ExtrusionParams>> extrusions_;
  std::unordered_map<uint64_t, std::optional<MappedSource>> mapped_;
  std::unordered_map<uint64_t, Items> representations_;
  uint64_t shell_reads_ = 0;
  uint64_t outline_reads_ = 0;
  uint64_t extrusion_reads_ = 0;
  uint64_t mapped_reads_ = 0;
  uint64_t representation_reads_ = 0;
  size_t bytes_ = 0;
};

// The readers behind the cache, straight from the store (each lives with
// the meshing of its kind).
ReuseCache::Outlines read_profile_outlines(const spf::SpfModel& model, uint64_t profile_id);
std::optional<ExtrusionParams> read_extrusion_params(const spf::SpfModel& model, uint64_t id);
std::optional<MappedSource> read_mapped_source(const spf::SpfModel& model, uint64_t id);

// While alive, meshing on this thread reads shared geometry through the
// batch's cache (the one its placement cache carries) and notes outlines
// past the point budget. Scopes nest; the innermost one is in force.
class MeshScope {
 public:
  explicit MeshScope(PlacementCache& cache);
  ~MeshScope();
  MeshScope(const MeshScope&) = delete;
  MeshScope& operator=(const MeshScope&) = delete;

  // Set when some item met an outline with more points than allowed.
  bool outline_over_budget = false;
  // Items of a kind nothing draws, met while meshing (each time met).
  uint32_t unsupported_items = 0;
  // Set when mapped items or CSG trees nest past the depth followed.
  bool past_depth = false;
  // Triangles the product may still have: the product budget, or less when
  // the file has spent most of its own.
  uint64_t triangles_allowed = UINT64_MAX;
  // Set when the caller needs only the mesh's counts and positions (the
  // planning pass): simple polygons are then split into a fan instead of
  // being ear-clipped. A polygon of n points gives n - 2 triangles either
  // way, so counts and positions are those of the real mesh; only which
  // corners each triangle joins differs. Boolean cuts, which work on the
  // triangles, always get real ones (ExactTriangles).
  bool counts_only = false;
  ReuseCache& reuse;

 private:
  MeshScope* outer_;
};

// While alive, triangles made on this thread are the real ones even in a
// counts-only scope: for meshes that a boolean cut goes on to work on.
class ExactTriangles {
 public:
  ExactTriangles();
  ~ExactTriangles();
  ExactTriangles(const ExactTriangles&) = delete;
  ExactTriangles& operator=(const ExactTriangles&) = delete;

 private:
  MeshScope* scope_;
  bool was_counts_only_;
};

// True when the innermost scope needs counts and positions only.
bool counts_only_meshing();

// The innermost live scope, or nullptr (meshing outside any product, as
// tests of single items do).
MeshScope* active_mesh_scope();

// Notes, in the active scope, that an outline of `points` points was not
// drawn for being past the point budget. True when it is past it.
bool outline_past_budget(size_t points);

// Notes, in the active scope, an item that draws nothing for being of a kind
// the mesher does not draw, and nesting cut off at its depth limit.
void note_unsupported_item();
void note_past_depth();

}  // namespace quarnix::geometry
