// Placements and transforms: the conventions every part of the geometry
// kernel shares.
//
// All geometry is computed in the model's own length unit, in doubles; the
// product mesher converts a finished mesh to millimetres once. Every
// tolerance of the kernel is therefore in model units.
//
// The kernel reads the instance store only and never changes it. Reading an
// entity can fail with one of three kinds (not found, invalid or incomplete
// parameters, unsupported) carrying the offending id; no caller shows these
// to the user: a failure makes the item or the product draw nothing. The one
// check whose messages a user does see is validate_placement_chain (declared
// in mesher.h, implemented here).
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spf/model.h"

namespace quarnix::geometry {

// ---------------------------------------------------------------------------
// Points, vectors and frames

// A point or a vector. Two-coordinate input gets z = 0.
struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator/(Vec3 a, double s) { return {a.x / s, a.y / s, a.z / s}; }
inline bool operator==(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
// Replaces every non-finite coordinate by 0.
inline Vec3 finite_or_zero(Vec3 a) {
  return {std::isfinite(a.x) ? a.x : 0.0, std::isfinite(a.y) ? a.y : 0.0,
          std::isfinite(a.z) ? a.z : 0.0};
}

// An affine frame: twelve doubles, origin then the X, Y and Z axes. Frames
// built from placements are orthonormal and right-handed up to rounding;
// only a mapped item's operator scales the axes.
struct Transform {
  Vec3 origin{0, 0, 0};
  Vec3 x{1, 0, 0};
  Vec3 y{0, 1, 0};
  Vec3 z{0, 0, 1};
};

// origin + p.x·X + p.y·Y + p.z·Z
inline Vec3 apply(const Transform& t, Vec3 p) { return t.origin + t.x * p.x + t.y * p.y + t.z * p.z; }
// v.x·X + v.y·Y + v.z·Z (no translation)
inline Vec3 rotate(const Transform& t, Vec3 v) { return t.x * v.x + t.y * v.y + t.z * v.z; }
// a · b: b applied first, then a. Chains are written outermost first
// (parent · local).
inline Transform compose(const Transform& a, const Transform& b) {
  return {apply(a, b.origin), rotate(a, b.x), rotate(a, b.y), rotate(a, b.z)};
}

// ---------------------------------------------------------------------------
// Read failures

enum class GeomFailure : uint8_t { NotFound, Invalid, Unsupported };

struct GeomError {
  GeomFailure kind = GeomFailure::Invalid;
  uint64_t id = 0;  // the entity that could not be read
};

inline GeomError not_found(uint64_t id) { return {GeomFailure::NotFound, id}; }
inline GeomError invalid(uint64_t id) { return {GeomFailure::Invalid, id}; }
inline GeomError unsupported(uint64_t id) { return {GeomFailure::Unsupported, id}; }

// A value or the read failure that prevented it. Cheap: no message text is
// built, because nobody reads one.
template <class T>
class GeomResult {
 public:
  GeomResult(T value) : value_(std::move(value)), ok_(true) {}
  GeomResult(GeomError error) : error_(error), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  const GeomError& error() const { return error_; }

 private:
  T value_{};
  GeomError error_{};
  bool ok_;
};

// ---------------------------------------------------------------------------
// Reading parameters
//
// Parameter i is read only if the entity has that many parameters: a missing
// trailing parameter reads like `$` (model.param() gives nullptr for it).

// A Real, an Integer, a typed value such as IFCLENGTHMEASURE(2.5), or a list
// of exactly one element, followed through to the number; anything else is
// not a number.
std::optional<double> read_number(const spf::SpfModel& model, const spf::Value* v);

// The id of a Ref value.
inline std::optional<uint64_t> read_ref(const spf::Value* v) {
  if (v && v->kind == spf::ValueKind::Ref) return v->ref;
  return std::nullopt;
}

// The numbers of a List in order, skipping elements that are not numbers.
std::vector<double> read_coordinate_list(const spf::SpfModel& model, const spf::Value* v);

// The ids of the Ref elements of a List in order, skipping other elements.
// Not a List: empty.
std::vector<uint64_t> read_reference_list(const spf::SpfModel& model, const spf::Value* v);

// `#id = IFCCARTESIANPOINT((x, y[, z]))`: exactly two or three numbers in the
// coordinate list; any other count, or no list, is invalid.
GeomResult<Vec3> read_cartesian_point(const spf::SpfModel& model, uint64_t id);

// `#id = IFCDIRECTION((x, y[, z]))`, same rules; returned as written, not
// normalised.
GeomResult<Vec3> read_direction(const spf::SpfModel& model, uint64_t id);

// A point given by reference or inline; anything else (`$` included) is the
// origin. Inline lists with a bad count are reported against `owner`.
GeomResult<Vec3> point_attribute(const spf::SpfModel& model, const spf::Value* v, uint64_t owner);

// A direction given by reference or inline, or nullopt when the attribute
// holds neither. A direction that is there but unreadable is a failure.
GeomResult<std::optional<Vec3>> direction_attribute(const spf::SpfModel& model,
                                                    const spf::Value* v, uint64_t owner);

// ---------------------------------------------------------------------------
// Axis placements

// The frame of a location, an axis (default +Z) and a reference direction
// (default +X): Z = axis normalised, X = the reference direction made
// orthogonal to Z and normalised, Y = Z × X. Only an exactly zero axis, or a
// reference direction exactly parallel to it, fails (reported against
// `owner`).
GeomResult<Transform> axis_frame(Vec3 location, std::optional<Vec3> axis,
                                 std::optional<Vec3> ref_direction, uint64_t owner);

// `IFCAXIS2PLACEMENT3D(Location, Axis, RefDirection)` as a transform. Any
// other type, the 2D placement included, is invalid.
GeomResult<Transform> axis2_placement_3d(const spf::SpfModel& model, uint64_t id);

// A profile position: origin and rotation angle, the angle kept as its
// cosine and sine.
struct Placement2D {
  Vec3 origin;
  double cos_angle = 1;
  double sin_angle = 0;
};

// `IFCAXIS2PLACEMENT2D(Location, RefDirection)`: only the angle of the
// direction is used, so its length does not matter.
GeomResult<Placement2D> axis2_placement_2d(const spf::SpfModel& model, uint64_t id);

// ---------------------------------------------------------------------------
// Object placements

// Placement chains hold at most this many IfcLocalPlacement entities.
constexpr int kMaxPlacementDepth = 64;

class ReuseCache;

// IfcLocalPlacement id -> resolved world transform, for one batch of
// meshing. The caller owns it: created empty, filled as chains resolve,
// dropped with the batch. An entry is exactly what resolving afresh would
// give, so results never depend on what it already holds. It is only looked
// up, never walked.
class PlacementCache {
 public:
  const Transform* find(uint64_t placement_id) const {
    auto it = map_.find(placement_id);
    return it == map_.end() ? nullptr : &it->second;
  }
  void insert(uint64_t placement_id, const Transform& world) { map_.emplace(placement_id, world); }
  // Placements held (the shared geometry of reuse() is not counted).
  size_t size() const { return map_.size(); }

  // The batch's shared geometry (reuse.h), made on first use and dropped
  // with the cache.
  ReuseCache& reuse();

 private:
  std::unordered_map<uint64_t, Transform> map_;
  std::shared_ptr<ReuseCache> reuse_;
};

// The world transform of a product's ObjectPlacement (parameter 5): the
// identity when there is none; a failure when the chain is invalid or any
// placement on it cannot be read. Every placement resolved on the way is
// cached. A chain may hold, besides IfcLocalPlacement:
// - IfcGridPlacement: at the crossing of two grid axes, each moved to its
//   left by its offset, lifted by the third; turned towards another
//   crossing or a direction, else parallel to the grid; relative to the
//   ObjectPlacement of the IfcGrid that lists its first axis;
// - IfcLinearPlacement: its CartesianPosition when the file gives one,
//   else the frame at a distance along an alignment curve (alignment.h);
//   relative to its PlacementRelTo.
GeomResult<Transform> resolve_object_placement(const spf::SpfModel& model, uint64_t product_id,
                                               PlacementCache& cache);

}  // namespace quarnix::geometry
