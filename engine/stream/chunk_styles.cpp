#include "stream/chunk_styles.h"

#include <algorithm>
#include <span>

#include "common/json_writer.h"
#include "stream/chunk_builder.h"

namespace quarnix::stream {

void add_style_run(ChunkStyles& styles, uint32_t count, const interpret::Rgba& colour) {
  if (count == 0) return;
  uint32_t first = styles.runs.empty() ? 0 : styles.runs.back().first_index + styles.runs.back().index_count;
  // Palettes hold a handful of colours, so a linear search is the cheap one.
  auto at = std::find(styles.palette.begin(), styles.palette.end(), colour);
  uint32_t entry = static_cast<uint32_t>(at - styles.palette.begin());
  if (at == styles.palette.end()) styles.palette.push_back(colour);
  if (!styles.runs.empty() && styles.runs.back().palette_index == entry) {
    styles.runs.back().index_count += count;
    return;
  }
  styles.runs.push_back({first, count, entry});
}

void add_double_sided(ChunkStyles& styles, uint32_t first_index, uint32_t count) {
  if (count == 0) return;
  if (!styles.double_sided.empty()) {
    IndexSpan& last = styles.double_sided.back();
    if (last.first_index + last.index_count == first_index) {
      last.index_count += count;
      return;
    }
  }
  styles.double_sided.push_back({first_index, count});
}

void ChunkRunRecord::add(uint64_t instance_id, const geometry::ProductMesh& mesh) {
  Product p;
  p.instance_id = instance_id;
  p.index_count = static_cast<uint32_t>(mesh.index_count());
  p.first_run = static_cast<uint32_t>(runs.size());
  p.run_count = static_cast<uint32_t>(mesh.item_runs.size());
  products.push_back(p);
  runs.insert(runs.end(), mesh.item_runs.begin(), mesh.item_runs.end());
}

namespace {

// Colours one product's `total` indices, which start at `base` in the
// chunk's buffer, by its item runs.
void colour_product(ChunkStyles& styles, const interpret::StyleIndex& index, uint64_t instance_id,
                    uint32_t base, uint32_t total, std::span<const geometry::ItemRun> item_runs) {
  // Runs are recorded ascending from 0; anything before the first one or
  // out of order is coloured as the product (never skipped, so the runs
  // always cover the whole buffer) and, not known to be closed, drawn
  // double-sided.
  uint32_t done = 0;
  for (size_t i = 0; i < item_runs.size() && done < total; ++i) {
    const geometry::ItemRun& run = item_runs[i];
    uint32_t end = i + 1 < item_runs.size() ? item_runs[i + 1].first_index : total;
    end = std::min(end, total);
    uint32_t begin = std::max(run.first_index, done);
    if (begin > done) {
      add_style_run(styles, std::min(begin, total) - done, index.product_colour(instance_id));
      add_double_sided(styles, base + done, std::min(begin, total) - done);
      done = std::min(begin, total);
    }
    if (end <= done) continue;
    add_style_run(styles, end - done, index.run_colour(instance_id, run));
    if (!run.closed) add_double_sided(styles, base + done, end - done);
    done = end;
  }
  if (done < total) {
    add_style_run(styles, total - done, index.product_colour(instance_id));
    add_double_sided(styles, base + done, total - done);
  }
}

}  // namespace

Result<ChunkStyles> chunk_styles(const spf::SpfModel& model, const interpret::MeshPlan& plan,
                                 const interpret::StyleIndex& index, uint32_t handle,
                                 uint32_t chunk_id, const ChunkRunRecord* recorded) {
  ChunkStyles styles;
  styles.chunk_id = chunk_id;
  uint32_t base = 0;  // the product's first index in the chunk's buffer
  // Notes come only from a successful build, but a chunk the plan does not
  // have must fail as the chunk itself does whatever is handed in.
  if (recorded && recorded->chunk_id == chunk_id && chunk_id < plan.chunks.size()) {
    for (const ChunkRunRecord::Product& p : recorded->products) {
      colour_product(styles, index, p.instance_id, base, p.index_count,
                     std::span<const geometry::ItemRun>(recorded->runs).subspan(p.first_run, p.run_count));
      base += p.index_count;
    }
    return styles;
  }
  geometry::PlacementCache cache;
  Status remeshed = remesh_chunk(
      model, plan, handle, chunk_id, cache,
      [&](geometry::ProductMesh&& mesh, const interpret::PlannedProduct& product) {
        const uint32_t total = static_cast<uint32_t>(mesh.index_count());
        colour_product(styles, index, product.instance_id, base, total, mesh.item_runs);
        base += total;
      });
  if (!remeshed) return fail(remeshed.error());
  return styles;
}

std::string chunk_styles_json(const ChunkStyles& styles) {
  JsonWriter w;
  w.begin_object();
  w.key("chunk_id").uinteger(styles.chunk_id);
  w.key("palette").begin_array();
  for (const interpret::Rgba& c : styles.palette) {
    w.begin_array().uinteger(c.r).uinteger(c.g).uinteger(c.b).uinteger(c.a).end_array();
  }
  w.end_array();
  w.key("runs").begin_array();
  for (const StyleRun& r : styles.runs) {
    w.begin_array().uinteger(r.first_index).uinteger(r.index_count).uinteger(r.palette_index).end_array();
  }
  w.end_array();
  w.key("double_sided").begin_array();
  for (const IndexSpan& r : styles.double_sided) {
    w.begin_array().uinteger(r.first_index).uinteger(r.index_count).end_array();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace quarnix::stream
