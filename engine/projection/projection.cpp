/*
 * Plans one drawing chunk per storey and later draws a chosen chunk. create_projection reads and
 * validates the options, makes the chunks, then has collect_members assign candidates to storeys
 * and measure the boxes. draw_projection_chunk extracts the stored members again with the same
 * options and elevation, takes the box's lower corner as origin, and builds the JSON header and
 * the binary runs in step. Both calls must get the same model and scale, or the stored members and
 * boxes no longer fit the drawing.
 */
#include "projection/projection.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "common/json_writer.h"
#include "geometry/trig.h"
#include "interpret/identity.h"
#include "interpret/spatial.h"
#include "projection/point_runs.h"

namespace quarnix::projection {
namespace {

// The largest storey elevation in millimetres that still rounds into i64.
constexpr double kI64Reach = 9.223372036854776e18;

// The canonical UUID text of an instance's GlobalId, or nothing when it is
// not a non-empty string that decodes. Unlike the mesh identity table, an
// undecodable GlobalId is not passed through as it was written.
std::optional<std::string> decoded_guid(const spf::SpfModel& model, const spf::Entity& e) {
  // Attribute 0 of an IFC rooted entity is its GlobalId; attribute 2, read in storey_name, is its
  // Name.
  const spf::Value* v = model.param(e, 0);
  if (!v || v->kind != spf::ValueKind::String) return std::nullopt;
  const std::string_view text = model.text(*v);
  if (text.empty()) return std::nullopt;
  std::string identity = interpret::element_identity(text);
  // A GlobalId that decodes becomes a 36-character UUID; one that does not
  // comes back unchanged.
  if (identity == text) return std::nullopt;
  return identity;
}

std::optional<std::string> storey_name(const spf::SpfModel& model, const spf::Entity& e) {
  const spf::Value* v = model.param(e, 2);
  if (!v || v->kind != spf::ValueKind::String || model.text(*v).empty()) return std::nullopt;
  return std::string(model.text(*v));
}

void optional_string(JsonWriter& w, const std::optional<std::string>& s) {
  if (s) {
    w.string(*s);
  } else {
    w.null();
  }
}

// Used by both the manifest and the chunk header, so the two describe a storey alike. The id goes
// out as a string, which keeps large 64-bit values exact in readers that hold numbers as doubles.
void write_storey(JsonWriter& w, const ProjectionChunk& c) {
  w.begin_object().key("expressId").string(std::to_string(c.storey_id)).key("guid");
  optional_string(w, c.guid);
  w.key("name");
  optional_string(w, c.name);
  w.key("elevationMm").integer(c.elevation_mm).end_object();
}

void write_ints(JsonWriter& w, std::initializer_list<int64_t> values) {
  w.begin_array();
  for (int64_t v : values) w.integer(v);
  w.end_array();
}

// A box grown point by point; empty until the first point.
struct PlanBox {
  bool empty = true;
  std::array<int64_t, 4> mm{};
  void add(int64_t x, int64_t y) {
    if (empty) {
      // Starting from the first point instead of the zeros keeps the origin out of the box: points
      // (500, 700) and (900, 650) give 500, 650, 900, 700.
      mm = {x, y, x, y};
      empty = false;
      return;
    }
    mm[0] = std::min(mm[0], x);
    mm[1] = std::min(mm[1], y);
    mm[2] = std::max(mm[2], x);
    mm[3] = std::max(mm[3], y);
  }
};

Status make_chunks(const spf::SpfModel& model, double scale, std::vector<ProjectionChunk>& chunks) {
  const std::vector<interpret::Storey> storeys = interpret::storey_list(model);
  if (storeys.empty()) return fail("model has no building storeys");
  chunks.reserve(storeys.size());
  for (size_t i = 0; i < storeys.size(); ++i) {
    const interpret::Storey& s = storeys[i];
    if (!std::isfinite(s.elevation)) return fail("non-finite storey elevation");
    const double mm = s.elevation * scale;
    // An infinite product of finite factors is caught here too. A value of exactly 2^63 passes and
    // saturates in round_to_i64.
    if (std::fabs(mm) > kI64Reach) return fail("storey elevation out of i64 range");
    ProjectionChunk c;
    c.chunk_id = static_cast<uint32_t>(i);
    c.storey_id = s.id;
    if (const spf::Entity* e = model.entity(s.id)) {
      c.guid = decoded_guid(model, *e);
      c.name = storey_name(model, *e);
    }
    c.elevation_mm = round_to_i64(mm);
    chunks.push_back(std::move(c));
  }
  return {};
}

// Puts every contained candidate in its storey's member list and grows the
// storey's box by every point the candidate draws.
void collect_members(const spf::SpfModel& model, double scale, PlanProjection& p) {
  const interpret::ContainmentMap containment = interpret::containment_map(model);
  std::unordered_map<uint64_t, size_t> chunk_of_storey;
  // Should a storey id be listed twice, emplace keeps the first chunk and the later one gets no
  // members.
  for (size_t i = 0; i < p.chunks.size(); ++i) chunk_of_storey.emplace(p.chunks[i].storey_id, i);

  std::vector<PlanBox> boxes(p.chunks.size());
  geometry::PlacementCache cache;
  for (const CandidateType& type : kCandidateTypes) {
    for (uint64_t id : model.ids_of_type(type.name)) {
      const auto contained = containment.find(id);
      if (contained == containment.end()) continue;
      const auto chunk = chunk_of_storey.find(contained->second);
      if (chunk == chunk_of_storey.end()) continue;
      ProjectionChunk& c = p.chunks[chunk->second];
      // Added before the extraction and whatever its outcome, so that drawing can count omitted
      // and excluded candidates as well.
      c.members.push_back({id, type.family});
      const Extraction x = extract_source(model, id, type.family, scale, p.opts, c.elevation_mm, cache);
      for (const ProjectionPrimitive& primitive : x.primitives) {
        for (const geometry::Vec3& point : primitive.points) {
          // Corners are rounded, while drawing subtracts them from unrounded points: a lowest x of
          // 1234.6 gives the origin 1235, and its offset of -0.4 rounds to 0.
          boxes[chunk->second].add(round_to_i64(point.x), round_to_i64(point.y));
        }
      }
    }
  }
  for (size_t i = 0; i < p.chunks.size(); ++i) {
    p.chunks[i].bbox_mm = boxes[i].mm;
    p.chunks[i].members.shrink_to_fit();
  }
}

// Everything a chunk's header says about one source product.
void write_source(JsonWriter& w, const spf::SpfModel& model, const spf::Entity& e) {
  // The caller opens and closes the object, which lets the omission list add a reason after these
  // keys.
  w.key("expressId").string(std::to_string(e.id)).key("guid");
  optional_string(w, decoded_guid(model, e));
  w.key("ifcClass").string(model.type_name(e));
}

// In a finished drawing each member has added one to candidates and one to exactly one of the
// other three, so candidates equals their sum.
struct Accounting {
  uint64_t candidates = 0, emitted = 0, omitted = 0, excluded = 0;
};

struct Omission {
  uint64_t id;
  OmissionReason reason;
};

}  // namespace

Result<PlanProjection> create_projection(const spf::SpfModel& model, double scale, uint64_t id,
                                         std::string_view options_text) {
  PlanProjection p;
  p.id = id;
  auto opts = read_projection_options(options_text);
  if (!opts) return fail(opts.error());
  p.opts = std::move(*opts);
  // Validation comes before the model is touched, so a bad option is reported even when the model
  // has no storeys.
  if (Status valid = validate_projection_options(p.opts); !valid) return fail(valid.error());
  if (Status made = make_chunks(model, scale, p.chunks); !made) return fail(made.error());
  // Round outlines are split as the 3D view splits them.
  geometry::ArcTolerance arcs(scale);
  collect_members(model, scale, p);
  return p;
}

// Works from the projection alone, without the model, since make_chunks and collect_members have
// stored what it prints.
std::string manifest_json(const PlanProjection& p) {
  JsonWriter w;
  w.begin_object()
      .key("projectionVersion").integer(1)
      .key("projectionId").uinteger(p.id)
      .key("units").string("mm")
      .key("determinism").string("stable")
      .key("options");
  write_options(w, p.opts);
  w.key("chunks").begin_array();
  for (const ProjectionChunk& c : p.chunks) {
    w.begin_object().key("chunkId").uinteger(c.chunk_id).key("storey");
    write_storey(w, c);
    w.key("bboxMm");
    write_ints(w, {c.bbox_mm[0], c.bbox_mm[1], c.bbox_mm[2], c.bbox_mm[3]});
    w.end_object();
  }
  w.end_array().end_object();
  return w.take();
}

Result<ProjectionDrawing> draw_projection_chunk(const spf::SpfModel& model, double scale,
                                                const PlanProjection& p, uint32_t chunk_id) {
  const ProjectionChunk* chunk = nullptr;
  for (const ProjectionChunk& c : p.chunks) {
    if (c.chunk_id == chunk_id) chunk = &c;
  }
  if (!chunk) return fail("projection has no chunk " + std::to_string(chunk_id));
  geometry::ArcTolerance arcs(scale);

  // Relative offsets keep large site coordinates within 32 bits: with an origin of 5000000000, a
  // point at 5000000200 is stored as 200.
  const int64_t origin_x = chunk->bbox_mm[0], origin_y = chunk->bbox_mm[1];
  JsonWriter w;
  w.begin_object()
      .key("projectionVersion").integer(1)
      .key("projectionId").uinteger(p.id)
      .key("chunkId").uinteger(chunk_id)
      .key("storey");
  write_storey(w, *chunk);
  w.key("originMm");
  write_ints(w, {origin_x, origin_y});
  w.key("bboxMm");
  write_ints(w, {chunk->bbox_mm[0], chunk->bbox_mm[1], chunk->bbox_mm[2], chunk->bbox_mm[3]});
  w.key("coordinateEncoding").string("i32le_xy_relative_to_origin");
  w.key("primitives").begin_array();

  PointRunWriter runs(origin_x, origin_y, chunk_id);
  Accounting count;
  // Gathered aside because the primitives array is still open while members are walked; they are
  // written once it is closed.
  std::vector<Omission> omissions;
  geometry::PlacementCache cache;
  for (const StoreyMember& member : chunk->members) {
    const Extraction x =
        extract_source(model, member.id, member.family, scale, p.opts, chunk->elevation_mm, cache);
    ++count.candidates;
    switch (x.outcome) {
      case Extraction::Outcome::Omitted:
        omissions.push_back({member.id, x.reason});
        ++count.omitted;
        // Inside the switch, continue moves on to the next member, whereas break goes on to the
        // primitives below.
        continue;
      case Extraction::Outcome::ExcludedOutsideRange:
      case Extraction::Outcome::ExcludedByOptions:
        ++count.excluded;
        continue;
      case Extraction::Outcome::Primitives:
        break;
    }
    const spf::Entity* source = model.entity(member.id);
    bool any = false;
    for (const ProjectionPrimitive& primitive : x.primitives) {
      bool emitted = false;
      // The header and the blob written so far are local, so returning here discards both.
      if (Status ok = runs.emit(primitive.points, emitted); !ok) return fail(ok.error());
      // A skipped primitive gets no header entry, which keeps primitiveId equal to the run's
      // index.
      if (!emitted) continue;
      any = true;
      // Valid only until the next emit, which may move the list. A 4-point run fills 32 bytes, so
      // after a first run of that size the second starts at offset 32.
      const PointRun& run = runs.runs().back();
      const FamilyLabels labels = family_labels(primitive.family);
      w.begin_object().key("primitiveId").uinteger(runs.runs().size() - 1).key("source").begin_object();
      write_source(w, model, *source);
      w.end_object()
          .key("layer").string(labels.layer)
          .key("kind").string(labels.kind)
          .key("topology").string(labels.topology)
          .key("byteOffset").uinteger(run.byte_offset)
          .key("pointCount").uinteger(run.point_count)
          .key("provenance").string(labels.provenance)
          .end_object();
    }
    // When emit skipped all of a member's primitives, or it had none, the member counts as
    // excluded; without this the sum would fall short.
    ++(any ? count.emitted : count.excluded);
  }
  w.end_array();

  w.key("accounting").begin_object()
      .key("sourceCandidates").uinteger(count.candidates)
      .key("emittedSources").uinteger(count.emitted)
      .key("omittedSources").uinteger(count.omitted)
      .key("excludedOutsideRange").uinteger(count.excluded)
      .end_object();
  w.key("omissions").begin_array();
  for (const Omission& o : omissions) {
    w.begin_object();
    if (const spf::Entity* e = model.entity(o.id)) write_source(w, model, *e);
    w.key("reason").string(omission_text(o.reason)).end_object();
  }
  w.end_array().end_object();
  return ProjectionDrawing{w.take(), std::move(runs.blob())};
}

}  // namespace quarnix::projection
