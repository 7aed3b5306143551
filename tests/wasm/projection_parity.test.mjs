// Plan projections from the WebAssembly module and from the native CLI are
// the same engine: identical manifests, chunk headers, point blobs and
// failure envelopes. Also checks how the glue passes 64-bit projection ids.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import init, {
  open_ifc, close_ifc, mesh_session_stats,
  source_plan_projection_manifest, source_plan_projection_chunk, close_source_plan_projection,
} from '../../build/wasm/ifc_mesh_wasm.js';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');
const cli = join(repo, 'build', 'native', 'bin', 'quarnix');
const shared = join(repo, '..', 'shared');
const scratch = mkdtempSync(join(tmpdir(), 'quarnix-projection-'));

await init();

const OPTIONS = JSON.stringify({
  version: 1, cut_height_mm: 1200, cut_band_mm: 100, view_below_mm: -500, view_above_mm: 3000,
  tolerance_mm: 5, hidden_lines: 'none', include_mep: true, mep_representation: 'centerline',
});

function native(args) {
  try {
    return { status: 0, stdout: execFileSync(cli, args, { encoding: 'utf8', maxBuffer: 1 << 28 }), stderr: '' };
  } catch (error) {
    return { status: error.status, stdout: error.stdout, stderr: error.stderr };
  }
}

function attempt(fn) {
  try {
    return { value: fn() };
  } catch (thrown) {
    return { thrown };
  }
}

const files = [];
for (const dir of [join(repo, 'fixtures'), join(here, 'fixtures'), join(shared, 'corpus'), join(shared, 'samples'), join(shared, 'robustness')]) {
  if (!existsSync(dir)) continue;
  for (const file of readdirSync(dir).sort()) {
    if (file.toLowerCase().endsWith('.ifc')) files.push({ name: file, path: join(dir, file) });
  }
}

for (const { name, path } of files) {
  test(`projection: wasm and native agree on ${name}`, () => {
    const handle = open_ifc(readFileSync(path));
    try {
      const manifest = attempt(() => source_plan_projection_manifest(handle, OPTIONS));
      const cliManifest = native(['projection', path, OPTIONS]);
      if (manifest.thrown !== undefined) {
        assert.equal(cliManifest.status, 1);
        assert.equal(cliManifest.stderr, `${manifest.thrown}\n`);
        return;
      }
      assert.equal(cliManifest.status, 0, cliManifest.stderr);
      assert.equal(`${manifest.value}\n`, cliManifest.stdout);
      const { projectionId, chunks } = JSON.parse(manifest.value);
      for (const { chunkId } of chunks) {
        const blobPath = join(scratch, 'chunk.bin');
        const header = native(['projection', path, OPTIONS, String(chunkId), '--blob', blobPath]);
        const result = source_plan_projection_chunk(handle, projectionId, chunkId);
        try {
          assert.equal(header.status, 0, header.stderr);
          assert.equal(`${result.header()}\n`, header.stdout);
          assert.ok(Buffer.from(result.blob()).equals(readFileSync(blobPath)), `chunk ${chunkId} blob differs`);
        } finally {
          result.free();
        }
      }
    } finally {
      close_ifc(handle);
    }
  });
}

test('projection: failures travel the same way', () => {
  const tower = join(repo, 'fixtures', 'synthetic-tower-1024p-8s.ifc');
  const handle = open_ifc(readFileSync(tower));
  try {
    for (const options of ['', '{"version":1,"foo":2}', '[2,0,0,0,0,0,"none",false,""]']) {
      const thrown = attempt(() => source_plan_projection_manifest(handle, options)).thrown;
      assert.match(thrown, /^\{"error": "mesh buffer encode error: /);
      assert.equal(native(['projection', tower, options]).stderr, `${thrown}\n`);
    }
    const id = JSON.parse(source_plan_projection_manifest(handle, OPTIONS)).projectionId;
    const thrown = attempt(() => source_plan_projection_chunk(handle, id, 8)).thrown;
    assert.equal(thrown, '{"error": "mesh buffer encode error: projection has no chunk 8"}');
    assert.equal(native(['projection', tower, OPTIONS, '8']).stderr, `${thrown}\n`);
    assert.equal(native(['projection', tower]).status, 2);
    assert.equal(native(['projection', tower, OPTIONS, 'x']).status, 2);
    const missing = native(['projection', join(scratch, 'missing.ifc'), OPTIONS]);
    assert.equal(missing.status, 1);
    assert.match(missing.stderr, /missing\.ifc/);
  } finally {
    close_ifc(handle);
  }
});

test('projection: ids as numbers or BigInts', () => {
  const handle = open_ifc(readFileSync(join(repo, 'fixtures', 'synthetic-tower-1024p-8s.ifc')));
  const live = () => JSON.parse(mesh_session_stats(handle)).live_projection_count;
  try {
    assert.equal(JSON.parse(source_plan_projection_manifest(handle, OPTIONS)).projectionId, 1);
    const byNumber = source_plan_projection_chunk(handle, 1, 0);
    const byBigInt = source_plan_projection_chunk(handle, 1n, 0);
    assert.equal(byNumber.header(), byBigInt.header());
    assert.deepEqual(byNumber.blob(), byBigInt.blob());
    assert.equal(byNumber.blob().length, 4096);
    // The working figure is the header plus the blob's reserved bytes, the
    // same in every build because the blob grows by explicit doubling.
    const stats = JSON.parse(mesh_session_stats(handle));
    assert.equal(stats.peak_projection_working_bytes, byNumber.header().length + 4096);
    byNumber.free();
    byBigInt.free();

    // Ids past 32 bits reach the engine whole.
    for (const [id, text] of [
      [2 ** 32 + 1, '4294967297'],
      [Number.MAX_SAFE_INTEGER, '9007199254740991'],
      [2n ** 53n + 1n, '9007199254740993'],
      [2n ** 64n - 1n, '18446744073709551615'],
    ]) {
      assert.equal(attempt(() => source_plan_projection_chunk(handle, id, 0)).thrown,
        `{"error": "unknown or stale projection ${text}"}`);
    }
    for (const bad of [2 ** 53, -1, 1.5, -1n, 2n ** 64n, '1']) {
      assert.throws(() => source_plan_projection_chunk(handle, bad, 0), TypeError);
    }
    close_source_plan_projection(handle, 2n ** 32n + 1n);
    assert.equal(live(), 1);
    close_source_plan_projection(handle, 1n);
    close_source_plan_projection(handle, 1);
    assert.equal(live(), 0);
  } finally {
    close_ifc(handle);
  }
  // Closing on a closed session never fails.
  close_source_plan_projection(handle, 1);
});
