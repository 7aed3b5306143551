// Compares this build with an older one kept aside, in one run: native open
// (quarnix manifest under /usr/bin/time), WebAssembly cold and warm opens, and open + every chunk
// (this build through the lean chunks, the old one through full chunks), each
// in a fresh Node process so every first open is a cold one.
//   node bench/lean_compare.mjs --old /work/wt-old FILE...
// Prints one JSON line per file with the figures and the ratios old/new.
import { execFileSync, spawnSync } from 'node:child_process';
import { statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const oldAt = args.indexOf('--old');
if (oldAt < 0 || args.length < 3) {
  console.error('usage: node bench/lean_compare.mjs --old OLD_WORKTREE FILE...');
  process.exit(2);
}
const old = args[oldAt + 1];
const files = args.filter((_, i) => i !== oldAt && i !== oldAt + 1);

function wasm(glue, file, extra) {
  const out = execFileSync(
    process.execPath,
    ['--max-old-space-size=8192', join(repo, 'bench', 'wasm_open.mjs'), file, '--glue', glue, ...extra],
    { encoding: 'utf8', maxBuffer: 1 << 26 },
  );
  return JSON.parse(out.trim().split('\n').at(-1));
}

// The native open: wall and CPU time of a whole `quarnix manifest` (read,
// parse, plan) from /usr/bin/time.
function native(root, file) {
  const bin = join(root, 'build', 'native', 'bin', 'quarnix');
  const timed = spawnSync('/usr/bin/time', ['-f', '%e %U %S', bin, 'manifest', file], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  const [wall, user, system] = timed.stderr.trim().split('\n').at(-1).split(' ').map(Number);
  return { open_ms: Math.round(wall * 1000), open_cpu_ms: Math.round((user + system) * 1000) };
}

const ratio = (a, b) => (a && b ? Number((a / b).toFixed(2)) : null);
const newGlue = join(repo, 'build', 'wasm', 'ifc_mesh_wasm.js');
const oldGlue = join(old, 'build', 'wasm', 'ifc_mesh_wasm.js');
for (const file of files) {
  const nat = native(repo, file);
  const opensNew = wasm(newGlue, file, ['--repeat', '3']);
  const opensOld = wasm(oldGlue, file, ['--repeat', '3']);
  const chunksNew = wasm(newGlue, file, ['--chunks', '--lean']);
  const chunksOld = wasm(oldGlue, file, ['--chunks']);
  console.log(
    JSON.stringify({
      file,
      input_bytes: statSync(file).size,
      chunk_count: chunksNew.chunk_count,
      native_open_ms: nat.open_ms,
      wasm_cold_open_ms: opensNew.cold_open_ms,
      wasm_warm_open_ms: opensNew.warm_open_ms,
      wasm_cold_over_native: ratio(opensNew.cold_open_ms, nat.open_ms),
      native_open_cpu_ms: nat.open_cpu_ms,
      wasm_cold_open_cpu_ms: opensNew.cold_open_cpu_ms,
      wasm_cold_over_native_cpu: ratio(opensNew.cold_open_cpu_ms, nat.open_cpu_ms),
      old_wasm_cold_open_cpu_ms: opensOld.cold_open_cpu_ms,
      old_wasm_cold_open_ms: opensOld.cold_open_ms,
      old_wasm_warm_open_ms: opensOld.warm_open_ms,
      wasm_open_and_lean_chunks_ms: chunksNew.cold_open_and_chunks_ms,
      old_wasm_open_and_full_chunks_ms: chunksOld.cold_open_and_chunks_ms,
      open_and_chunks_old_over_new: ratio(chunksOld.cold_open_and_chunks_ms, chunksNew.cold_open_and_chunks_ms),
      open_and_chunks_cpu_old_over_new: ratio(
        chunksOld.cold_open_and_chunks_cpu_ms,
        chunksNew.cold_open_and_chunks_cpu_ms,
      ),
      cold_open_old_over_new: ratio(opensOld.cold_open_ms, opensNew.cold_open_ms),
      linear_memory_per_input: opensNew.linear_memory_per_input,
    }),
  );
}
