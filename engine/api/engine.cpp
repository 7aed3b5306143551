/*
 * Opens IFC bytes into sessions and answers requests about them by numeric handle. Opening parses
 * the bytes, plans the model and only then puts the session into the table; later calls look it up
 * again by handle and work from its stored model and plan. Building a chunk hands over a run
 * record that a following colour request can use, and the element and spatial queries share one
 * relation index made on demand. Failures come back as JSON envelope text, and the guarded entry
 * points turn std::bad_alloc into the same form.
 */
#include "api/engine.h"

#include <new>

#include "api/session_table.h"
#include "common/capacity.h"
#include "common/json_writer.h"
#include "common/progress.h"
#include "interpret/element_info.h"
#include "interpret/plan.h"
#include "interpret/spatial_tree.h"
#include "spf/parser.h"
#include "stream/chunk_builder.h"
#include "stream/chunk_styles.h"
#include "stream/mesh_buffer.h"
#include "stream/one_shot_buffer.h"

namespace quarnix::api {
namespace {

// The table gives null both for a handle it never issued and for one already closed, so the two
// cases share one message.
Failure unknown_handle(uint32_t handle) {
  return fail(error_envelope("unknown or stale handle " + std::to_string(handle)));
}

// Reading and planning failures travel as the parse kind of MeshBufferError.
Failure parse_failure(const std::string& message) {
  return fail(error_envelope("mesh buffer parse error: " + message));
}

// Runs one entry point so that running out of memory inside it comes back
// as the entry point's failure instead of ending the process: a model too big
// for the machine is the caller's message to show, not a crash. The engine
// fails by value everywhere else; std::bad_alloc is the one exception the
// standard containers it uses can raise. Without exception support (the
// WebAssembly build) an allocation failure ends the module as before.
// The message is made only after the failed work has let go of its memory.
template <class T, class Body, class Message>
Result<T> guard_memory(Body&& body, Message&& out_of_memory) {
#if defined(__cpp_exceptions)
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(error_envelope(out_of_memory()));
  }
#else
  (void)out_of_memory;
  return body();
#endif
}

// One value for the whole process, handed out by reference so that set_mesh_cache_budget can
// assign through it. It is read when a session is opened.
uint64_t& mesh_cache_budget() {
  static uint64_t budget = interpret::ProductMeshCache::kDefaultBudgetBytes;
  return budget;
}

// The session is owned locally until the insert at the end, so a failed parse or plan destroys it
// and leaves the table and its handle counter untouched.
Result<uint32_t> open_ifc_unguarded(std::span<const uint8_t> bytes) {
  auto session = std::make_unique<Session>();
  // Must come before plan_model, which receives the address of this cache.
  session->mesh_cache = interpret::ProductMeshCache(mesh_cache_budget());
  // The reader reports its own steps once it can; until then the phase is
  // its start and its end.
  report_progress(ProgressPhase::Parsing, 0, bytes.size());
  auto model = spf::parse(bytes);
  if (!model) return parse_failure(model.error());
  report_progress(ProgressPhase::Parsing, bytes.size(), bytes.size());
  // The model moves to its lasting place before planning. The Session is on the heap, so the later
  // insert moves only the pointer, and the model and plan keep their addresses.
  session->model = std::move(*model);
  session->model_logical_bytes = session->model.logical_bytes();
  auto plan = interpret::plan_model(session->model, false, &session->mesh_cache);
  if (!plan) return parse_failure(plan.error());
  session->plan = std::move(*plan);
  // The two counters can overlap. A product with over_depth set and 2 unsupported items adds one
  // to products_over_depth and one, not two, to products_simplified.
  for (const interpret::PlannedProduct& product : session->plan.products) {
    if (product.cuts.over_depth) ++session->products_over_depth;
    if (product.unsupported_items > 0 || product.past_depth) ++session->products_simplified;
  }
  // Counts a subset of over_budget, so this figure can't exceed the products_over_budget that the
  // statistics report from the list's size.
  for (const interpret::OverBudgetProduct& product : session->plan.over_budget) {
    if (product.file_budget) ++session->products_over_file_budget;
  }
  session->plan_logical_bytes = interpret::plan_logical_bytes(session->plan);
  return session_table().insert(std::move(session));
}

// A request changes more than it returns: the session's run record and mesh cache are passed by
// address for build_chunk to work on, which is why the session is not const here.
Result<stream::MeshBufferResult> mesh_chunk_unguarded(uint32_t handle, uint32_t chunk_id, bool with_guid_table) {
  Session* s = session_table().find(handle);
  if (!s) return unknown_handle(handle);
  auto result = stream::build_chunk(s->model, s->plan, handle, chunk_id, s->peak_chunk_working_bytes,
                                    with_guid_table, &s->recent_chunk_runs, &s->mesh_cache);
  // Only a build that succeeded is counted; a failed one leaves the figure as it was.
  if (result) s->chunk_requests = saturating_add(s->chunk_requests, 1);
  return result;
}

Result<std::string> mesh_chunk_styles_unguarded(uint32_t handle, uint32_t chunk_id) {
  Session* s = session_table().find(handle);
  if (!s) return unknown_handle(handle);
  // If building the index runs out of memory the pointer stays null, so the next colour request
  // tries again from the start.
  if (!s->styles) s->styles = std::make_unique<interpret::StyleIndex>(s->model);
  // The record is passed as null when the optional is empty, as when colours are asked for before
  // the session has built a chunk.
  auto styles = stream::chunk_styles(s->model, s->plan, *s->styles, handle, chunk_id,
                                     s->recent_chunk_runs ? &*s->recent_chunk_runs : nullptr);
  // The error is already envelope text, so wrapping it in error_envelope again would nest one JSON
  // object inside another's message.
  if (!styles) return fail(styles.error());
  return stream::chunk_styles_json(*styles);
}

}  // namespace

Result<uint32_t> open_ifc(std::span<const uint8_t> bytes) {
  // T appears only in the return type of guard_memory, so it has to be named here; the lambda
  // types are deduced.
  return guard_memory<uint32_t>(
      [&] { return open_ifc_unguarded(bytes); },
      [] { return std::string("mesh buffer parse error: out of memory while opening the model"); });
}

// Erasing the entry destroys the Session with its model, plan, caches and projections, so a
// Session pointer from an earlier find must not be used afterwards.
void close_ifc(uint32_t handle) { session_table().erase(handle); }

Result<std::string> mesh_manifest(uint32_t handle) {
  const Session* session = session_table().find(handle);
  if (!session) return unknown_handle(handle);
  return interpret::manifest_json(session->plan);
}

// Key order matters, as the tests compare stretches of adjacent keys as text. Each session holds
// one model, so both live counts are the table's size. Three keys, retained_product_mesh_count,
// retained_mesh_bytes and mesh_cache_budget_bytes, are written as a constant 0; what the session's
// cache holds is under mesh_cache_product_count and mesh_cache_bytes.
Result<std::string> mesh_session_stats(uint32_t handle) {
  SessionTable& table = session_table();
  const Session* s = table.find(handle);
  if (!s) return unknown_handle(handle);
  JsonWriter w;
  w.begin_object()
      .key("live_session_count").uinteger(table.size())
      .key("live_model_count").uinteger(table.size())
      .key("live_projection_count").uinteger(s->projections.size())
      .key("retained_product_mesh_count").uinteger(0)
      .key("model_logical_bytes").uinteger(s->model_logical_bytes)
      .key("plan_logical_bytes").uinteger(s->plan_logical_bytes)
      .key("retained_mesh_bytes").uinteger(0)
      .key("retained_logical_bytes").uinteger(saturating_add(s->model_logical_bytes, s->plan_logical_bytes))
      .key("mesh_cache_budget_bytes").uinteger(0)
      .key("chunk_requests").uinteger(s->chunk_requests)
      .key("peak_chunk_working_bytes").uinteger(s->peak_chunk_working_bytes)
      .key("peak_projection_working_bytes").uinteger(s->peak_projection_working_bytes)
      .key("products_over_budget").uinteger(s->plan.over_budget.size())
      .key("products_over_depth").uinteger(s->products_over_depth)
      .key("mesh_cache_product_count").uinteger(s->mesh_cache.product_count())
      .key("mesh_cache_bytes").uinteger(s->mesh_cache.bytes())
      .key("mesh_cache_reuse_count").uinteger(s->mesh_cache.reuse_count())
      .key("input_cut_short").boolean(s->model.cut_short())
      .key("products_over_file_budget").uinteger(s->products_over_file_budget)
      .key("products_left_out").uinteger(s->plan.left_out.size())
      .key("products_simplified").uinteger(s->products_simplified)
      .end_object();
  return w.take();
}

Result<stream::MeshBufferResult> mesh_chunk(uint32_t handle, uint32_t chunk_id) {
  // Both lambdas capture by reference, which is sound because guard_memory runs them before it
  // returns.
  return guard_memory<stream::MeshBufferResult>(
      [&] { return mesh_chunk_unguarded(handle, chunk_id, true); },
      [&] { return "chunk " + std::to_string(chunk_id) + " build failed: out of memory"; });
}

Result<stream::MeshBufferResult> mesh_chunk_lean(uint32_t handle, uint32_t chunk_id) {
  return guard_memory<stream::MeshBufferResult>(
      [&] { return mesh_chunk_unguarded(handle, chunk_id, false); },
      [&] { return "chunk " + std::to_string(chunk_id) + " build failed: out of memory"; });
}

Result<std::string> mesh_guid_table(uint32_t handle) {
  return guard_memory<std::string>(
      [&]() -> Result<std::string> {
        const Session* s = session_table().find(handle);
        if (!s) return unknown_handle(handle);
        std::optional<std::string> table = stream::guid_table_json(s->plan.guid_table);
        if (!table) return fail(error_envelope("guid table serialize failed"));
        // The dereferenced optional is not a plain local name, so without std::move the whole
        // table text would be copied.
        return std::move(*table);
      },
      [] { return std::string("guid table failed: out of memory"); });
}

Result<std::string> mesh_chunk_styles(uint32_t handle, uint32_t chunk_id) {
  return guard_memory<std::string>(
      [&] { return mesh_chunk_styles_unguarded(handle, chunk_id); },
      [&] { return "chunk " + std::to_string(chunk_id) + " styles failed: out of memory"; });
}

Result<stream::MeshBufferResult> mesh_buffer_from_ifc(std::span<const uint8_t> bytes,
                                                      std::string_view options_json) {
  return stream::mesh_buffer_from_ifc(bytes, options_json);
}

namespace {

// Builds the index on first use and keeps it in the session, so the reference is good for as long
// as the session is. Call it inside guard_memory, since the build allocates.
const interpret::RelationIndex& relations_of(Session& s) {
  if (!s.relations)
    s.relations = std::make_unique<interpret::RelationIndex>(interpret::RelationIndex::build(s.model));
  return *s.relations;
}

}  // namespace

Result<std::string> element_info(uint32_t handle, uint32_t instance_index) {
  return guard_memory<std::string>(
      [&]() -> Result<std::string> {
        Session* s = session_table().find(handle);
        if (!s) return unknown_handle(handle);
        // With 3 products, indexes 0 to 2 pass and 3 is refused. Checking before relations_of
        // means a bad index does not trigger the index build.
        if (instance_index >= s->plan.products.size())
          return fail(error_envelope("handle " + std::to_string(handle) + " has no instance " +
                                     std::to_string(instance_index)));
        return interpret::element_info_json(s->model, s->plan, relations_of(*s), instance_index);
      },
      [&] { return "element info of instance " + std::to_string(instance_index) + " failed: out of memory"; });
}

Result<std::string> spatial_tree(uint32_t handle) {
  return guard_memory<std::string>(
      [&]() -> Result<std::string> {
        Session* s = session_table().find(handle);
        if (!s) return unknown_handle(handle);
        return interpret::spatial_tree_json(s->model, s->plan, relations_of(*s));
      },
      [] { return std::string("spatial tree failed: out of memory"); });
}

void set_mesh_cache_budget(uint64_t bytes) { mesh_cache_budget() = bytes; }

uint64_t relation_index_bytes(uint32_t handle) {
  const Session* s = session_table().find(handle);
  // The condition groups as (s && s->relations), so an unknown handle gives 0 just like a session
  // without an index.
  return s && s->relations ? s->relations->memory_bytes() : 0;
}

uint32_t mesh_linear_memory_bytes() {
#if defined(__wasm__)
  // WebAssembly reports its memory in pages of 65536 bytes, so 256 pages give 16777216.
  return static_cast<uint32_t>(__builtin_wasm_memory_size(0) * 65536u);
#else
  return 0;
#endif
}

}  // namespace quarnix::api
