// A small file that places one long outline many times: the whole file's
// allowance draws the first products and reports the rest, natively and in
// WebAssembly alike. How long each operation took is printed, not asserted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import init, { open_ifc, close_ifc, mesh_manifest, mesh_session_stats, mesh_chunk } from '../../build/wasm/ifc_mesh_wasm.js';
import { repeatedOutline } from './generated/repeated-outline.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const cli = join(here, '..', '..', 'build', 'native', 'bin', 'quarnix');
const scratch = mkdtempSync(join(tmpdir(), 'quarnix-budget-'));

await init();

const native = (args) => execFileSync(cli, args, { encoding: 'utf8', maxBuffer: 1 << 28, timeout: 300_000 });
function timed(label, fn) {
  const started = performance.now();
  const value = fn();
  console.log(`figure: ${label}: ${(performance.now() - started).toFixed(0)} ms`);
  return value;
}

test('one long outline placed 200 times in under 1 MiB: drawn up to the file allowance, the rest reported', { timeout: 600_000 }, () => {
  const text = repeatedOutline('comb', 80_000, 200);
  assert.ok(text.length < 1 << 20);
  const path = join(scratch, 'comb.ifc');
  writeFileSync(path, text);
  const manifest = timed('native manifest', () => native(['manifest', path]));
  const lines = timed('native products', () => native(['products', path])).trim().split('\n').map((l) => JSON.parse(l));
  const stats = JSON.parse(timed('native stats --chunks', () => native(['stats', path, '--chunks'])));
  const drawn = lines.filter((l) => l.instance_index !== null);
  const over = lines.filter((l) => l.over_file_budget === true);
  assert.equal(lines.length, 200);
  assert.ok(drawn.length > 0 && over.length > 0, `${drawn.length} drawn, ${over.length} over`);
  assert.equal(drawn.length + over.length, 200);
  assert.equal(stats.products_over_file_budget, over.length);
  assert.equal(stats.products_over_budget, over.length);
  // The first products in the file are the ones drawn.
  assert.ok(Math.max(...drawn.map((l) => l.express_id)) < Math.min(...over.map((l) => l.express_id)));

  const handle = timed('wasm open', () => open_ifc(Buffer.from(text)));
  try {
    assert.equal(`${mesh_manifest(handle)}\n`, manifest);
    timed('wasm every chunk', () => {
      for (const { chunk_id } of JSON.parse(manifest).chunks) mesh_chunk(handle, chunk_id).free();
    });
    assert.equal(JSON.parse(mesh_session_stats(handle)).products_over_file_budget, over.length);
  } finally {
    close_ifc(handle);
  }
});
