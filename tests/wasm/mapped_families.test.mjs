// Mapped items that expand beyond any budget, by fan-out and depth, as a
// diamond and as a loop back to themselves: every operation answers, natively
// and in WebAssembly, with the same text both ways. How long each took is
// printed (a figure, not a limit); a hang ends the test at its timeout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import init, {
  open_ifc, close_ifc, mesh_manifest, mesh_session_stats, mesh_chunk, mesh_chunk_styles, element_info,
  spatial_tree, source_plan_projection_manifest, source_plan_projection_chunk,
} from '../../build/wasm/ifc_mesh_wasm.js';
import { mappedFamily } from './generated/mapped-families.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const cli = join(here, '..', '..', 'build', 'native', 'bin', 'quarnix');
const scratch = mkdtempSync(join(tmpdir(), 'quarnix-mapped-'));

await init();

const OPTIONS = JSON.stringify({
  version: 1, cut_height_mm: 1200, cut_band_mm: 100, view_below_mm: -500, view_above_mm: 3000,
  tolerance_mm: 5, hidden_lines: 'none', include_mep: true, mep_representation: 'centerline',
});

function native(args) {
  return execFileSync(cli, args, { encoding: 'utf8', maxBuffer: 1 << 28, timeout: 120_000 });
}

const figures = [];
function timed(label, fn) {
  const started = performance.now();
  const value = fn();
  figures.push([label, performance.now() - started]);
  return value;
}

for (const kind of ['diamond', 'loop']) {
  for (const fanOut of [2, 7, 50]) {
    for (const depth of [2, 8, 16, 31]) {
      const name = `${kind} fan-out ${fanOut} depth ${depth}`;
      test(`an expanding mapped item answers every operation: ${name}`, { timeout: 300_000 }, () => {
        const text = mappedFamily(kind, fanOut, depth);
        const path = join(scratch, `${kind}-${fanOut}-${depth}.ifc`);
        writeFileSync(path, text);
        const manifest = timed(`${name}: native manifest`, () => native(['manifest', path]));
        const stats = JSON.parse(timed(`${name}: native stats --chunks`, () => native(['stats', path, '--chunks'])));
        const products = timed(`${name}: native products`, () => native(['products', path]));
        timed(`${name}: native info --all`, () => native(['info', path, '--all']));
        timed(`${name}: native tree`, () => native(['tree', path]));
        timed(`${name}: native projection`, () => native(['projection', path, OPTIONS, '0']));
        // The one product is drawn or counted as over a budget; never lost in silence.
        const proxy = JSON.parse(products.split('\n')[0]);
        assert.ok(proxy.instance_index !== null || stats.products_over_budget + stats.products_over_depth === 1, products);

        const handle = timed(`${name}: wasm open`, () => open_ifc(Buffer.from(text)));
        try {
          assert.equal(`${mesh_manifest(handle)}\n`, manifest);
          for (const { chunk_id } of JSON.parse(manifest).chunks) {
            timed(`${name}: wasm chunk ${chunk_id}`, () => mesh_chunk(handle, chunk_id).free());
            timed(`${name}: wasm styles ${chunk_id}`, () => mesh_chunk_styles(handle, chunk_id));
          }
          if (proxy.instance_index !== null) timed(`${name}: wasm element info`, () => element_info(handle, 0));
          timed(`${name}: wasm spatial tree`, () => spatial_tree(handle));
          const projection = JSON.parse(timed(`${name}: wasm projection`, () => source_plan_projection_manifest(handle, OPTIONS)));
          timed(`${name}: wasm projection chunk`, () => source_plan_projection_chunk(handle, projection.projectionId, 0));
          assert.deepEqual(JSON.parse(mesh_session_stats(handle)).products_over_budget, stats.products_over_budget);
        } finally {
          close_ifc(handle);
        }
      });
    }
  }
}

test('figures', () => {
  const slowest = [...figures].sort((a, b) => b[1] - a[1]).slice(0, 8);
  for (const [label, ms] of slowest) console.log(`figure: ${label}: ${ms.toFixed(0)} ms`);
});
