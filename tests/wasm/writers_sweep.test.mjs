// What other writers make of the same model must open as the same model:
// every real file the team holds, rewritten the ways writers differ (line
// ends, a byte order mark, comments, wrapped and very long strings, letter
// case, unset header lists, one long line, a lost last line), gives the same
// manifest, products and tree, natively and in WebAssembly from the same
// bytes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import init, { open_ifc, close_ifc, mesh_manifest } from '../../build/wasm/ifc_mesh_wasm.js';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');
const cli = join(repo, 'build', 'native', 'bin', 'quarnix');
const shared = join(repo, '..', 'shared');
const scratch = mkdtempSync(join(tmpdir(), 'quarnix-writers-'));

await init();

function native(args) {
  return execFileSync(cli, args, { encoding: 'utf8', maxBuffer: 1 << 28 });
}

// The text as single bytes: the rewrites only touch ASCII structure, and
// every other byte goes back out exactly as it came in.
const latin1 = (buffer) => buffer.toString('latin1');

// The file cut into strings, comments, blanks and other tokens.
function segments(text) {
  const out = [];
  const n = text.length;
  let i = 0;
  while (i < n) {
    const c = text[i];
    let j = i + 1;
    let kind = 'token';
    if (c === "'") {
      kind = 'string';
      while (j < n && !(text[j] === "'" && text[j + 1] !== "'")) j += text[j] === "'" ? 2 : 1;
      j = Math.min(n, j + 1);
    } else if (c === '"') {
      j = text.indexOf('"', i + 1);
      j = j < 0 ? n : j + 1;
    } else if (c === '/' && text[i + 1] === '*') {
      kind = 'comment';
      j = text.indexOf('*/', i + 2);
      j = j < 0 ? n : j + 2;
    } else if (/\s/.test(c)) {
      kind = 'space';
      while (j < n && /\s/.test(text[j])) j++;
    } else if (/[\w.#+-]/.test(c)) {
      while (j < n && /[\w.#+-]/.test(text[j])) j++;
    }
    out.push({ kind, text: text.slice(i, j) });
    i = j;
  }
  return out;
}

const join_ = (parts) => parts.map((p) => p.text).join('');

// A literal with a line break at every position a writer could wrap it: after
// each character, except inside an apostrophe pair.
function wrapEverywhere(literal) {
  const breaks = ['\n', '\r\n', '\r'];
  let out = "'";
  let k = 0;
  for (let i = 1; i < literal.length - 1; i++) {
    out += breaks[k++ % 3] + literal[i];
    if (literal[i] === "'") out += literal[++i];
  }
  return `${out}${breaks[k % 3]}'`;
}

const header = (text) => text.slice(0, text.search(/\bDATA\s*;/));
const lastInstanceEnd = (text) => text.lastIndexOf(';', text.search(/ENDSEC\s*;\s*END-ISO-10303-21/));

// A property with a string of a few megabytes, with escapes and apostrophe
// pairs along it, added after the last instance: nothing refers to it.
function withVeryLongString(text) {
  const ids = [...text.matchAll(/^#(\d+)\s*=/gm)].map((m) => Number(m[1]));
  const next = ids.reduce((a, b) => Math.max(a, b), 0) + 1;
  const piece = `${'x'.repeat(4000)}\\X2\\00E9\\X0\\''`;
  const long = `#${next}=IFCPROPERTYSINGLEVALUE('Long',$,IFCTEXT('${piece.repeat(800)}'),$);\n`;
  const at = lastInstanceEnd(text) + 1;
  return `${text.slice(0, at)}\n${long}${text.slice(at)}`;
}

const variants = {
  'CRLF line ends': (t) => t.replace(/\r?\n/g, '\r\n'),
  'CR line ends': (t) => t.replace(/\r?\n/g, '\r'),
  'a byte order mark': (t) => `\xEF\xBB\xBF${t}`,
  'comments between all tokens': (t) =>
    segments(t)
      .map((p) => (p.kind === 'token' || p.kind === 'string' ? `${p.text}/* ${p.text.length} */` : p.text))
      .join(''),
  'strings wrapped at every position': (t) =>
    join_(segments(t).map((p) => (p.kind === 'string' ? { text: wrapEverywhere(p.text) } : p))),
  'lower-case keywords and enumerations': (t) =>
    join_(segments(t).map((p) => (p.kind === 'token' && /^\.?[A-Za-z]/.test(p.text) ? { text: p.text.toLowerCase() } : p))),
  'header lists left unset': (t) => {
    const schema = header(t).match(/FILE_SCHEMA\s*\(\s*\(([^)]*)\)/)[1];
    const unset = `HEADER;\nFILE_DESCRIPTION($,'2;1');\nFILE_NAME($,$,$,($),$,$,$);\nFILE_SCHEMA(($,${schema}));\nENDSEC;\n`;
    return t.replace(/HEADER\s*;[\s\S]*?ENDSEC\s*;\s*/, unset);
  },
  'one long line': (t) => join_(segments(t).map((p) => (p.kind === 'space' && /[\r\n]/.test(p.text) ? { text: ' ' } : p))),
  'a very long string': withVeryLongString,
  'no closing lines': (t) => t.slice(0, lastInstanceEnd(t) + 1),
};

// The files writers made: one of each, whatever folder holds it.
function sources() {
  const found = [];
  const seen = new Set();
  const walk = (dir) => {
    if (!existsSync(dir)) return;
    for (const entry of readdirSync(dir).sort()) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) walk(path);
      else if (entry.toLowerCase().endsWith('.ifc')) {
        const bytes = readFileSync(path);
        const digest = createHash('sha256').update(bytes).digest('hex');
        if (!seen.has(digest)) {
          seen.add(digest);
          found.push({ name: path.slice(shared.length + 1), path, bytes });
        }
      }
    }
  };
  for (const dir of ['corpus', 'samples', join('bcf', 'models'), join('bcf', 'cases')]) walk(join(shared, dir));
  return found;
}

function wasmManifest(bytes) {
  const handle = open_ifc(bytes);
  try {
    return mesh_manifest(handle);
  } finally {
    close_ifc(handle);
  }
}

for (const source of sources()) {
  const manifest = native(['manifest', source.path]);
  const products = native(['products', source.path]);
  const tree = native(['tree', source.path]);
  const text = latin1(source.bytes);
  test(`written other ways, the same model: ${source.name}`, () => {
    for (const [name, rewrite] of Object.entries(variants)) {
      const bytes = Buffer.from(rewrite(text), 'latin1');
      const path = join(scratch, 'variant.ifc');
      writeFileSync(path, bytes);
      let nativeManifest;
      try {
        nativeManifest = native(['manifest', path]);
      } catch (error) {
        assert.fail(`${name}: ${error.stderr}`);
      }
      assert.equal(nativeManifest, manifest, `${name}: a different manifest`);
      assert.equal(native(['products', path]), products, `${name}: different products`);
      assert.equal(native(['tree', path]), tree, `${name}: different names or tree`);
      assert.equal(`${wasmManifest(bytes)}\n`, manifest, `${name}: WebAssembly differs`);
    }
  });
}

test('an empty data section opens as a model with nothing to draw', () => {
  const source = sources()[0];
  const text = latin1(source.bytes);
  const empty = `${header(text)}DATA;\nENDSEC;\nEND-ISO-10303-21;\n`;
  const path = join(scratch, 'empty.ifc');
  writeFileSync(path, Buffer.from(empty, 'latin1'));
  const manifest = native(['manifest', path]);
  assert.deepEqual(JSON.parse(manifest).chunks, []);
  assert.equal(`${wasmManifest(Buffer.from(empty, 'latin1'))}\n`, manifest);
});
