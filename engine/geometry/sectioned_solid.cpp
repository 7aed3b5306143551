// Sectioned solids along alignments: cross sections at distances along a
// directrix, blended linearly between consecutive ones.
#include <algorithm>
#include <cmath>

#include "geometry/alignment.h"
#include "geometry/internal.h"
#include "geometry/items.h"
#include "geometry/polygon.h"
#include "geometry/profile.h"

namespace quarnix::geometry {

namespace {

// Rings drawn for one solid, all spans together: enough for kilometres of
// curved road split for its radii, and a bound for hostile files.
constexpr size_t kMaxRings = 4096;
constexpr size_t kMaxSections = 1024;
// Ring points in all, so detailed profiles get fewer rings.
constexpr size_t kMaxRingPoints = size_t{1} << 18;

struct Section {
  Polygon outline;  // profile x to the left of the directrix, y up
  DistanceExpression at;
};

// A cross section position: an IfcAxis2PlacementLinear whose Location is a
// distance expression, or the expression itself. Only the distance and the
// lateral and vertical offsets are used; the directrix gives the frame.
std::optional<DistanceExpression> section_position(const spf::SpfModel& model, uint64_t id) {
  const spf::Entity* e = model.entity(id);
  if (!e) return std::nullopt;
  uint64_t expression = id;
  if (model.type_name(*e) == "IFCAXIS2PLACEMENTLINEAR") {
    auto location = read_ref(model.param(*e, 0));
    if (!location) return std::nullopt;
    expression = *location;
  }
  auto read = read_distance_expression(model, expression);
  if (!read) return std::nullopt;
  return *read;
}

// The ring at distance d of the span from section a to b: the profile
// points blended, offset, and put in the directrix frame there.
Polygon ring_at(const AlignmentCurve& curve, const Transform& transform, const Section& a,
                const Section& b, double d) {
  double span = b.at.distance - a.at.distance;
  double w = (d - a.at.distance) / span;
  double v = 1.0 - w;
  Transform frame = alignment_frame(curve, d);
  double lateral = v * a.at.lateral + w * b.at.lateral;
  double vertical = v * a.at.vertical + w * b.at.vertical;
  Polygon ring;
  ring.reserve(a.outline.size());
  for (size_t i = 0; i < a.outline.size(); ++i) {
    double x = v * a.outline[i].x + w * b.outline[i].x + lateral;
    double y = v * a.outline[i].y + w * b.outline[i].y + vertical;
    Vec3 p = frame.origin + frame.y * x + frame.z * y;
    ring.push_back(finite_or_zero(apply(transform, p)));
  }
  return ring;
}

}  // namespace

void mesh_sectioned_solid_horizontal(const spf::SpfModel& model, uint64_t id,
                                     const Transform& transform, ProductMesh& mesh) {
  const spf::Entity* e = model.entity(id);
  if (!e) return;
  auto directrix = read_ref(model.param(*e, 0));
  if (!directrix) return;
  auto curve = read_alignment_curve(model, *directrix);
  if (!curve) return;
  auto profiles = read_reference_list(model, model.param(*e, 1));
  auto positions = read_reference_list(model, model.param(*e, 2));
  if (profiles.size() < 2 || profiles.size() != positions.size() ||
      profiles.size() > kMaxSections) {
    return;
  }

  // Unreadable sections are dropped; the spans around them join their
  // neighbours. Arcs are split alike in all of them, so that round sections
  // of different sizes still match point for point.
  std::vector<Section> sections;
  auto outlines = matched_profile_outlines(model, profiles);
  for (size_t k = 0; k < profiles.size(); ++k) {
    const auto& outline = outlines[k];
    auto at = section_position(model, positions[k]);
    if (!outline || !at) continue;
    Polygon points = drop_repeated_points(outline->outer);
    if (points.size() < 3) continue;
    // Counter-clockwise seen from ahead, so the walls face outwards.
    if (signed_area2(points) < 0) std::reverse(points.begin(), points.end());
    sections.push_back({std::move(points), *at});
  }

  size_t rings = 0, ring_points = 0;
  Polygon run_start, previous;
  Vec3 start_direction, end_direction;
  auto close_run = [&]() {
    if (run_start.empty()) return;
    emit_oriented(mesh, run_start, -start_direction);
    emit_oriented(mesh, previous, end_direction);
    run_start.clear();
  };
  for (size_t k = 0; k + 1 < sections.size(); ++k) {
    const Section& a = sections[k];
    const Section& b = sections[k + 1];
    // A span whose sections cannot be matched point for point, or that does
    // not run forwards, is left out.
    if (a.outline.size() != b.outline.size() || !(b.at.distance > a.at.distance)) {
      close_run();
      continue;
    }
    size_t room = std::min(kMaxRings - std::min(rings, kMaxRings),
                           (kMaxRingPoints - std::min(ring_points, kMaxRingPoints)) / a.outline.size());
    if (room < 2) break;
    auto distances = alignment_sample_distances(*curve, a.at.distance, b.at.distance, room);
    if (distances.size() < 2) {
      close_run();
      continue;
    }
    // A span that does not go on from the last one starts a new run.
    if (!run_start.empty() && a.outline.size() != previous.size()) close_run();
    for (size_t i = 0; i < distances.size(); ++i) {
      Polygon ring = ring_at(*curve, transform, a, b, distances[i]);
      if (run_start.empty()) {
        run_start = ring;
        start_direction = rotate(transform, alignment_frame(*curve, distances[i]).x);
      } else if (i > 0) {
        emit_walls(mesh, previous, ring);
      }
      previous = std::move(ring);
      ++rings;
      ring_points += a.outline.size();
    }
    end_direction = rotate(transform, alignment_frame(*curve, distances.back()).x);
  }
  close_run();
}

}  // namespace quarnix::geometry
