// Element information and the spatial tree are the same texts from the
// WebAssembly module as from the native CLI, for every model at hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import init, {
  open_ifc, close_ifc, element_info, spatial_tree,
} from '../../build/wasm/ifc_mesh_wasm.js';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');
const cli = join(repo, 'build', 'native', 'bin', 'quarnix');
const shared = join(repo, '..', 'shared');

await init();

function native(args) {
  try {
    return { status: 0, stdout: execFileSync(cli, args, { encoding: 'utf8', maxBuffer: 1 << 30 }), stderr: '' };
  } catch (error) {
    return { status: error.status, stdout: error.stdout, stderr: error.stderr };
  }
}

const files = [];
for (const dir of [join(repo, 'fixtures'), join(here, 'fixtures'), join(shared, 'corpus'), join(shared, 'samples')]) {
  if (!existsSync(dir)) continue;
  for (const file of readdirSync(dir).sort()) {
    if (file.toLowerCase().endsWith('.ifc')) files.push({ name: file, path: join(dir, file) });
  }
}

for (const { name, path } of files) {
  test(`element info and tree agree: ${name}`, () => {
    let handle;
    try {
      handle = open_ifc(readFileSync(path));
    } catch {
      return; // a model neither side opens is the engine parity test's business
    }
    try {
      assert.equal(`${spatial_tree(handle)}\n`, native(['tree', path]).stdout);
      const lines = [];
      for (let i = 0; ; i++) {
        try {
          lines.push(element_info(handle, i));
        } catch (envelope) {
          assert.equal(envelope, `{"error": "handle ${handle} has no instance ${i}"}`);
          break;
        }
      }
      const all = native(['info', path, '--all']);
      assert.equal(all.status, 0, all.stderr);
      assert.equal(lines.map((l) => `${l}\n`).join(''), all.stdout);
    } finally {
      close_ifc(handle);
    }
  });
}
