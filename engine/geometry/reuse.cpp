// The per-batch geometry cache and the meshing scope that reaches it.
#include "geometry/reuse.h"

#include "geometry/budget.h"

namespace quarnix::geometry {

namespace {

// One batch meshes on one thread; WebAssembly has only the one.
thread_local MeshScope* innermost_scope = nullptr;

}  // namespace

ReuseCache& PlacementCache::reuse() {
  if (!reuse_) reuse_ = std::make_shared<ReuseCache>();
  return *reuse_;
}

const ShellLoops& ReuseCache::shell(const spf::SpfModel& model, uint64_t shell_id) {
  if (auto it = shells_.find(shell_id); it != shells_.end()) return it->second;
  ++shell_reads_;
  ShellLoops read = read_shell_loops(model, shell_id);
  const size_t size = read.bytes();
  if (bytes_ + size > kMaxBytes) {
    scratch_ = std::move(read);
    return scratch_;
  }
  bytes_ += size;
  return shells_.emplace(shell_id, std::move(read)).first->second;
}

MeshScope::MeshScope(PlacementCache& cache) : reuse(cache.reuse()), outer_(innermost_scope) {
  innermost_scope = this;
}

MeshScope::~MeshScope() { innermost_scope = outer_; }

MeshScope* active_mesh_scope() { return innermost_scope; }

bool outline_past_budget(size_t points) {
  if (points <= kMaxOutlinePoints) return false;
  if (innermost_scope) innermost_scope->outline_over_budget = true;
  return true;
}

}  // namespace quarnix::geometry
