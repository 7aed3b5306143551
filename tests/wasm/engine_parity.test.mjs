// The WebAssembly module and the native CLI are the same engine: for every
// input they must give byte-identical texts and the same failure envelopes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import init, {
  open_ifc, close_ifc, mesh_manifest, mesh_session_stats, mesh_linear_memory_bytes, mesh_chunk,
  mesh_chunk_styles, mesh_chunk_lean, mesh_guid_table,
} from '../../build/wasm/ifc_mesh_wasm.js';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');
const cli = join(repo, 'build', 'native', 'bin', 'quarnix');
const shared = join(repo, '..', 'shared');
const scratch = mkdtempSync(join(tmpdir(), 'quarnix-parity-'));

await init();

// Runs the CLI; returns { status, stdout, stderr }.
function native(args) {
  try {
    return { status: 0, stdout: execFileSync(cli, args, { encoding: 'utf8', maxBuffer: 1 << 28 }), stderr: '' };
  } catch (error) {
    return { status: error.status, stdout: error.stdout, stderr: error.stderr };
  }
}

function wasmOpen(bytes) {
  try {
    return { handle: open_ifc(bytes) };
  } catch (envelope) {
    return { envelope };
  }
}

const header = "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');FILE_SCHEMA(('IFC4'));ENDSEC;";
const inline = {
  empty: '',
  'no header semicolon': 'ISO-10303-21 HEADER;',
  'unknown header entity': 'ISO-10303-21;HEADER;FILE_POPULATION((1));',
  'missing endsec': `${header}DATA;#1=IFCX();`,
  'duplicate id': `${header}DATA;#5=IFCWALL();#5=IFCWALL();ENDSEC;END-ISO-10303-21;`,
  'stray double quote': `${header}DATA;#1=IFCX("a");ENDSEC;END-ISO-10303-21;`,
  'line break in a string': `${header}DATA;#1=IFCX('a\nb','c\r\nd');ENDSEC;END-ISO-10303-21;`,
  'line break in a string never closed': "ISO-10303-21;HEADER;FILE_NAME('a\nb",
  'bad escape': `${header}DATA;#1=IFCX('\\X2\\00E\\X0\\');ENDSEC;END-ISO-10303-21;`,
  'bad instance id': `${header}DATA;#0=IFCX();ENDSEC;END-ISO-10303-21;`,
  'byte order mark': `\uFEFF${header}DATA;ENDSEC;END-ISO-10303-21;`,
  'deep nesting': `${header}DATA;#1=IFCX(${'('.repeat(64)}1${')'.repeat(64)});ENDSEC;END-ISO-10303-21;`,
  'placement cycle': `${header}DATA;#1=IFCLOCALPLACEMENT(#2,$);#2=IFCLOCALPLACEMENT(#1,$);ENDSEC;END-ISO-10303-21;`,
  'no products': `${header}DATA;#1=IFCPROJECT('0YvctVUKr0kugbFTf53O9L',$,'p',$,$,$,$,$,$);ENDSEC;END-ISO-10303-21;`,
};

const cases = Object.entries(inline).map(([name, text]) => {
  const path = join(scratch, `${name.replace(/\W+/g, '-')}.ifc`);
  writeFileSync(path, text);
  return { name, path };
});
cases.push({ name: 'invalid UTF-8', path: join(scratch, 'invalid-utf8.ifc') });
writeFileSync(cases.at(-1).path, Buffer.from([0x49, 0x53, 0x4f, 0xc3, 0x28]));
// A real model cut short at several points, as an interrupted download
// leaves it.
const house = join(shared, 'corpus', 'IfcOpenHouse_IFC4.ifc');
if (existsSync(house)) {
  const whole = readFileSync(house);
  for (const percent of [50, 80, 95]) {
    const path = join(scratch, `house-cut-${percent}.ifc`);
    writeFileSync(path, whole.subarray(0, Math.floor((whole.length * percent) / 100)));
    cases.push({ name: `IfcOpenHouse cut at ${percent} %`, path });
  }
}
for (const dir of [join(repo, 'fixtures'), join(here, 'fixtures'), join(shared, 'corpus'), join(shared, 'samples'), join(shared, 'robustness'), join(shared, 'geometry-cases')]) {
  if (!existsSync(dir)) continue;
  for (const file of readdirSync(dir).sort()) {
    if (file.toLowerCase().endsWith('.ifc')) cases.push({ name: file, path: join(dir, file) });
  }
}

for (const { name, path } of cases) {
  test(`wasm and native agree: ${name}`, () => {
    const bytes = readFileSync(path);
    const opened = wasmOpen(bytes);
    const manifest = native(['manifest', path]);
    if (opened.envelope !== undefined) {
      assert.equal(manifest.status, 1, `native opened what wasm refused: ${opened.envelope}`);
      assert.equal(manifest.stderr, `${opened.envelope}\n`);
      JSON.parse(opened.envelope);
      return;
    }
    try {
      assert.equal(manifest.status, 0, manifest.stderr);
      assert.equal(`${mesh_manifest(opened.handle)}\n`, manifest.stdout);
      const stats = native(['stats', path]);
      assert.equal(`${mesh_session_stats(opened.handle)}\n`, stats.stdout);
      const chunks = JSON.parse(manifest.stdout).chunks;
      // The identity table, read once: the CLI's text, and in every full
      // header below after "guid_table":.
      const table = mesh_guid_table(opened.handle);
      const nativeTable = native(['guid-table', path]);
      assert.equal(nativeTable.status, 0, nativeTable.stderr);
      assert.equal(`${table}\n`, nativeTable.stdout);
      for (const { chunk_id } of chunks) {
        const blobPath = join(scratch, 'chunk.bin');
        const header = native(['chunk', path, String(chunk_id), '--blob', blobPath]);
        if (header.status === 2) break; // a CLI without the chunk command yet
        const result = mesh_chunk(opened.handle, chunk_id);
        const lean = mesh_chunk_lean(opened.handle, chunk_id);
        try {
          assert.equal(`${result.header()}\n`, header.stdout);
          assert.ok(Buffer.from(result.blob()).equals(readFileSync(blobPath)), `chunk ${chunk_id} blob differs`);
          // The lean chunk: the same header up to an empty table, the same blob.
          assert.ok(lean.header().endsWith('"guid_table":[]}'), lean.header());
          assert.equal(`${lean.header().slice(0, -3)}${table}}`, result.header());
          assert.ok(Buffer.from(lean.blob()).equals(Buffer.from(result.blob())), `lean chunk ${chunk_id} blob differs`);
          if (chunk_id === 0) {
            const nativeLean = native(['chunk', path, '0', '--lean']);
            assert.equal(`${lean.header()}\n`, nativeLean.stdout);
          }
        } finally {
          result.free();
          lean.free();
        }
        // The colours of the chunk's triangles: the same text both ways.
        const styles = native(['styles', path, String(chunk_id)]);
        assert.equal(styles.status, 0, styles.stderr);
        assert.equal(`${mesh_chunk_styles(opened.handle, chunk_id)}\n`, styles.stdout);
      }
    } finally {
      close_ifc(opened.handle);
    }
  });
}

test('wasm session rules', () => {
  const bytes = readFileSync(cases.find((c) => c.name === 'no products').path);
  const a = open_ifc(bytes);
  const b = open_ifc(bytes);
  assert.equal(b, a + 1);
  assert.equal(JSON.parse(mesh_session_stats(a)).live_session_count, 2);
  close_ifc(b);
  close_ifc(b);
  assert.equal(JSON.parse(mesh_session_stats(a)).live_session_count, 1);
  assert.throws(() => mesh_session_stats(0), (e) => e === '{"error": "unknown or stale handle 0"}');
  assert.throws(() => mesh_manifest(b), (e) => e === `{"error": "unknown or stale handle ${b}"}`);
  assert.throws(() => mesh_chunk(a, 0), (e) => e === `{"error": "handle ${a} has no chunk 0"}`);
  assert.throws(() => mesh_chunk_styles(a, 0), (e) => e === `{"error": "handle ${a} has no chunk 0"}`);
  assert.throws(() => mesh_chunk_styles(b, 0), (e) => e === `{"error": "unknown or stale handle ${b}"}`);
  assert.ok(mesh_linear_memory_bytes() >= 16 * 1024 * 1024);
  close_ifc(a);
});
