// The module's memory boundary: a heap past 2 GiB (pointers that look
// negative as signed numbers), a Blob copied in slice by slice with progress,
// inputs refused before anything is copied, and a trap that leaves the
// instance unusable instead of silently wrong.
//
// Each part runs on an instance of its own: importing the glue under another
// URL gives a fresh module state.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');
const glueUrl = pathToFileURL(join(repo, 'build', 'wasm', 'ifc_mesh_wasm.js')).href;
const wasmUrl = new URL('ifc_mesh_wasm_bg.wasm', glueUrl);
const tower = readFileSync(join(repo, 'fixtures', 'synthetic-tower-1024p-8s.ifc'));
const office = readFileSync(join(repo, 'fixtures', 'synthetic-office-10018p-16s.ifc'));
const OUT_OF_MEMORY = '{"error": "mesh buffer parse error: out of memory while opening the model"}';

async function instance(name, options) {
  const glue = await import(`${glueUrl}?${name}`);
  await glue.default(wasmUrl, options);
  return glue;
}

// Everything a viewer reads from a model: manifest, table, every chunk full
// and lean with its colours.
function readModel(glue, handle) {
  const out = { manifest: glue.mesh_manifest(handle), table: glue.mesh_guid_table(handle), chunks: [] };
  for (const { chunk_id } of JSON.parse(out.manifest).chunks) {
    const full = glue.mesh_chunk(handle, chunk_id);
    const lean = glue.mesh_chunk_lean(handle, chunk_id);
    out.chunks.push({
      header: full.header(),
      blob: Buffer.from(full.blob()),
      lean: lean.header(),
      leanBlob: Buffer.from(lean.blob()),
      styles: glue.mesh_chunk_styles(handle, chunk_id),
    });
    full.free();
    lean.free();
  }
  return out;
}

test('a heap past 2 GiB serves every chunk as a small heap does', async () => {
  const reference = await instance('reference');
  const expected = readModel(reference, reference.open_ifc(tower));

  const high = await instance('high');
  // Two large allocations through the module's own allocator (one block
  // may not pass 2 GiB: the heap grows by signed 32-bit steps).
  const fillers = [high._testing.alloc(1100 << 20), high._testing.alloc(1100 << 20)];
  assert.ok(fillers.every((p) => p > 0), 'a filler allocation failed');
  assert.ok(high._testing.heapEnd() > 2 ** 31);
  const handle = await high.open_ifc_blob(new Blob([tower]));
  assert.ok(high.mesh_linear_memory_bytes() > 2 ** 31);
  const got = readModel(high, handle);
  assert.equal(got.manifest, expected.manifest);
  assert.equal(got.table, expected.table);
  assert.equal(got.chunks.length, expected.chunks.length);
  for (let i = 0; i < got.chunks.length; i++) {
    assert.equal(got.chunks[i].header, expected.chunks[i].header, `chunk ${i}`);
    assert.ok(got.chunks[i].blob.equals(expected.chunks[i].blob), `chunk ${i} blob`);
    assert.equal(got.chunks[i].lean, expected.chunks[i].lean, `lean chunk ${i}`);
    assert.ok(got.chunks[i].leanBlob.equals(expected.chunks[i].blob), `lean chunk ${i} blob`);
    assert.equal(got.chunks[i].styles, expected.chunks[i].styles, `chunk ${i} styles`);
  }
  // Bytes copied in above 2 GiB read back whole, and so do opens of bytes.
  const again = high.open_ifc(tower);
  assert.equal(high.mesh_manifest(again), expected.manifest);
  high.close_ifc(again);
  high.close_ifc(handle);
  for (const p of fillers) high._testing.free(p);
});

test('open_ifc_blob reports reading, parsing and planning, each ending at its total', async () => {
  const glue = await instance('progress');
  const calls = [];
  glue.set_progress_handler((phase, done, total) => calls.push({ phase, done, total }));
  const handle = await glue.open_ifc_blob(new Blob([office]));
  glue.set_progress_handler(null);
  const phases = [...new Set(calls.map((c) => c.phase))];
  assert.deepEqual(phases, ['reading', 'parsing', 'planning']);
  for (const phase of phases) {
    const steps = calls.filter((c) => c.phase === phase);
    assert.ok(steps.length <= 202, `${phase}: ${steps.length} calls`);
    const last = steps.at(-1);
    assert.equal(last.done, last.total, phase);
    for (let i = 1; i < steps.length; i++) assert.ok(steps[i].done > steps[i - 1].done, phase);
  }
  assert.equal(calls.find((c) => c.phase === 'reading').total, office.length);
  assert.equal(calls.find((c) => c.phase === 'parsing').total, office.length);
  // The same model as open_ifc opens from bytes.
  const direct = glue.open_ifc(office);
  assert.equal(glue.mesh_manifest(handle), glue.mesh_manifest(direct));
  const before = calls.length;
  glue.close_ifc(direct);
  glue.open_ifc(tower); // no handler, no calls
  assert.equal(calls.length, before);
});

test('an input that cannot fit under the memory cap is refused before anything is copied', async () => {
  const glue = await instance('capped', { maximumMemoryBytes: 32 * 1024 * 1024 });
  const heapEnd = glue._testing.heapEnd();
  const memory = glue._testing.memoryBytes();
  for (const open of [(b) => glue.open_ifc(b), (b) => glue.open_ifc_blob(new Blob([b]))]) {
    // 12 MB of input: the open needs more than the 32 MiB the module may use.
    const big = Buffer.alloc(12_000_000, 0x20);
    await assert.rejects(async () => open(big), (e) => e === OUT_OF_MEMORY);
    assert.equal(glue._testing.heapEnd(), heapEnd);
    assert.equal(glue._testing.memoryBytes(), memory);
  }
  // Refused is not broken: the instance opens what fits.
  const handle = glue.open_ifc(tower);
  assert.ok(JSON.parse(glue.mesh_manifest(handle)).chunks.length > 0);
});

// The small wall with its rectangle swapped for a wavy outline of `points`
// points: ear clipping it needs memory in proportion to the outline.
function wavyWall(points) {
  const wall = readFileSync(join(repo, 'fixtures', 'minimal_wall_u1_2026-07.ifc'), 'latin1');
  const lines = [];
  const refs = [];
  for (let i = 0; i < points; i += 1) {
    const a = (2 * Math.PI * i) / points;
    const r = 1000 + 50 * Math.sin(a * 97);
    lines.push(`#${100000 + i}=IFCCARTESIANPOINT((${(r * Math.cos(a)).toFixed(3)},${(r * Math.sin(a)).toFixed(3)}));`);
    refs.push(`#${100000 + i}`);
  }
  refs.push('#100000');
  lines.push(`#99999=IFCPOLYLINE((${refs.join(',')}));`);
  const profile = "#32=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,'wavy',#99999);";
  return Buffer.from(
    wall.replace(/^#32=.*$/m, `${profile}\n${lines.join('\n')}`),
    'latin1',
  );
}

test('a trap inside the module leaves the instance unusable, saying so on every call', async () => {
  // Under a small cap an open either works, is refused with the envelope, or
  // runs out of memory where the engine cannot catch it and traps. Which cap
  // and which model trap depends on the build, so caps are tried over two
  // models until one traps.
  let trapped = null;
  for (const model of [office, wavyWall(50000)]) {
    for (let quarters = 72; quarters <= 160 && !trapped; quarters += 1) {
      const glue = await instance(`trap${model.length}-${quarters}`, { maximumMemoryBytes: quarters << 18 });
      try {
        glue.close_ifc(glue.open_ifc(model));
        break; // it fits: larger caps will not trap either
      } catch (error) {
        if (typeof error === 'string') continue;
        assert.ok(error instanceof Error, String(error));
        trapped = glue;
      }
    }
    if (trapped) break;
  }
  assert.ok(trapped, 'no cap made the open trap');
  const unusable = /engine instance is unusable after a failure; open the model again/;
  assert.throws(() => trapped.open_ifc(tower), unusable);
  assert.throws(() => trapped.mesh_manifest(1), unusable);
  await assert.rejects(trapped.open_ifc_blob(new Blob([tower])), unusable);
  // A fresh instance is not affected.
  const fresh = await instance('after-trap');
  assert.ok(fresh.open_ifc(tower) > 0);
});
