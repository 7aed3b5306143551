// The per-batch geometry cache and the meshing scope that reaches it.
#include "geometry/reuse.h"

#include <algorithm>

#include "geometry/budget.h"
#include "geometry/mesher.h"

namespace quarnix::geometry {

namespace {

// One batch meshes on one thread; WebAssembly has only the one.
thread_local MeshScope* innermost_scope = nullptr;

}  // namespace

ReuseCache& PlacementCache::reuse() {
  // Made on first use, so a placement cache that never meshes through a scope holds no reuse
  // cache.
  if (!reuse_) reuse_ = std::make_shared<ReuseCache>();
  return *reuse_;
}

// A kept shell's reference stays good as more are added, since an unordered_map does not move its
// elements on a rehash. One handed out from `scratch_` is overwritten by the next shell that does
// not fit, so finish with one shell before asking for another.
const ShellLoops& ReuseCache::shell(const spf::SpfModel& model, uint64_t shell_id) {
  if (auto it = shells_.find(shell_id); it != shells_.end()) return it->second;
  ++shell_reads_;
  ShellLoops read = read_shell_loops(model, shell_id);
  const size_t size = read.bytes();
  // Tested per shell, not latched: with 15 MiB kept, a 2 MiB shell goes to `scratch_`, yet a later
  // 512 KiB one is still kept.
  if (bytes_ + size > kMaxBytes) {
    scratch_ = std::move(read);
    return scratch_;
  }
  bytes_ += size;
  return shells_.emplace(shell_id, std::move(read)).first->second;
}

// Call only after a failed lookup of `id`: `bytes_` grows even if emplace finds the id taken. The
// map takes the value and the caller gets a copy.
template <class T>
T ReuseCache::keep(std::unordered_map<uint64_t, T>& map, uint64_t id, T read, size_t size) {
  if (bytes_ + size > kMaxBytes) return read;
  bytes_ += size;
  return map.emplace(id, std::move(read)).first->second;
}

namespace {

// A node of an unordered map: the value, the key, the link and the hash.
template <class T>
constexpr size_t kNode = sizeof(T) + 3 * sizeof(uint64_t);

}  // namespace

ReuseCache::Outlines ReuseCache::outlines(const spf::SpfModel& model, uint64_t profile_id) {
  if (auto it = outlines_.find(profile_id); it != outlines_.end()) return it->second;
  ++outline_reads_;
  Outlines read = read_profile_outlines(model, profile_id);
  // A failed read is kept too, at the cost of its node alone, so a bad profile is not read again
  // while it stays in the map.
  size_t size = kNode<Outlines>;
  if (read) {
    size += read->capacity() * sizeof(ProfileOutline);
    for (const ProfileOutline& o : *read) {
      // Capacity, not size, is what the vectors hold in memory. The `o.holes[0]` inside sizeof is
      // never evaluated, so an outline without holes is fine here.
      size += o.outer.capacity() * sizeof(Vec3) + o.holes.capacity() * sizeof(o.holes[0]);
      for (const auto& hole : o.holes) size += hole.capacity() * sizeof(Vec3);
    }
  }
  return keep(outlines_, profile_id, std::move(read), size);
}

std::optional<ExtrusionParams> ReuseCache::extrusion(const spf::SpfModel& model, uint64_t id) {
  if (auto it = extrusions_.find(id); it != extrusions_.end()) return it->second;
  ++extrusion_reads_;
  return keep(extrusions_, id, read_extrusion_params(model, id),
              kNode<std::optional<ExtrusionParams>>);
}

std::optional<MappedSource> ReuseCache::mapped(const spf::SpfModel& model, uint64_t id) {
  if (auto it = mapped_.find(id); it != mapped_.end()) return it->second;
  ++mapped_reads_;
  std::optional<MappedSource> read = read_mapped_source(model, id);
  // Worked out before the call, because `read` is moved from in the argument list.
  size_t size = kNode<std::optional<MappedSource>> + (read ? read->items.capacity() * sizeof(uint64_t) : 0);
  return keep(mapped_, id, std::move(read), size);
}

ReuseCache::Items ReuseCache::representation(const spf::SpfModel& model, uint64_t shape_id) {
  if (auto it = representations_.find(shape_id); it != representations_.end()) return it->second;
  ++representation_reads_;
  Items read = representation_items(model, shape_id);
  size_t size = kNode<Items> + (read ? read->capacity() * sizeof(uint64_t) : 0);
  return keep(representations_, shape_id, std::move(read), size);
}

MeshScope::MeshScope(PlacementCache& cache) : reuse(cache.reuse()), outer_(innermost_scope) {
  innermost_scope = this;
}

// Scopes must end in the reverse order of their making, on the same thread, or `innermost_scope`
// is left pointing at a dead one.
MeshScope::~MeshScope() { innermost_scope = outer_; }

MeshScope* active_mesh_scope() { return innermost_scope; }

// `scope_` is declared before `was_counts_only_`, which reads it while being initialised.
ExactTriangles::ExactTriangles()
    : scope_(innermost_scope), was_counts_only_(scope_ && scope_->counts_only) {
  if (scope_) scope_->counts_only = false;
}

ExactTriangles::~ExactTriangles() {
  // Puts back the saved value rather than true, so an inner ExactTriangles ending leaves the outer
  // one in force.
  if (scope_) scope_->counts_only = was_counts_only_;
}

bool counts_only_meshing() { return innermost_scope && innermost_scope->counts_only; }

bool mesh_over_budget(uint64_t index_count, uint64_t vertex_count) {
  // Without a scope, only the product limits apply. With 1000 triangles allowed, 3000 indices pass
  // and 3003 do not.
  const uint64_t allowed = innermost_scope ? innermost_scope->triangles_allowed : UINT64_MAX;
  return index_count / 3 > std::min(allowed, kMaxProductTriangles) || vertex_count > kMaxProductVertices;
}

bool item_past_file_allowance(const spf::SpfModel& model, uint64_t item_id, uint64_t index_count) {
  // An allowance no tighter than the product limit needs no estimate; mesh_over_budget applies
  // that limit.
  if (!innermost_scope || innermost_scope->triangles_allowed >= kMaxProductTriangles) return false;
  // About two triangles for every three estimated vertices; a heuristic,
  // which the exact count after meshing backs up.
  const uint64_t triangles = vertex_estimate(model, item_id, 0) / 2;
  return index_count / 3 + triangles > innermost_scope->triangles_allowed;
}

void note_unsupported_item() {
  if (innermost_scope) ++innermost_scope->unsupported_items;
}

void note_past_depth() {
  if (innermost_scope) innermost_scope->past_depth = true;
}

bool outline_past_budget(size_t points) {
  if (points <= kMaxOutlinePoints) return false;
  // The flag is only ever set here, so one outline past the limit marks the whole scope; exactly
  // kMaxOutlinePoints still passes.
  if (innermost_scope) innermost_scope->outline_over_budget = true;
  return true;
}

}  // namespace quarnix::geometry
