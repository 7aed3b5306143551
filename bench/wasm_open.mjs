// Opens an IFC file through the WebAssembly module in Node and prints the
// open times, throughput and the module's linear memory afterwards.
//   node bench/wasm_open.mjs FILE [--repeat N] [--chunks] [--lean] [--blob] [--glue PATH]
// The first open runs on a fresh instance (cold: memory not grown yet), the
// later ones on the same instance (warm). --chunks then reads every chunk
// (--lean: through mesh_chunk_lean and one mesh_guid_table, when the glue
// has them); --blob opens through open_ifc_blob; --glue names another build's
// glue (e.g. an older build kept aside) to compare in the same run.
// A synthetic reader text of any size: build/native/bin/spf_reader_bench --write OUT [MB]
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

const args = process.argv.slice(2);
const file = args[0];
if (!file) {
  console.error('usage: node bench/wasm_open.mjs FILE [--repeat N] [--chunks] [--lean] [--blob] [--glue PATH]');
  process.exit(2);
}
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const repeat = Number(option('--repeat') ?? 1);
const withChunks = args.includes('--chunks');
const gluePath = option('--glue') ?? new URL('../build/wasm/ifc_mesh_wasm.js', import.meta.url).pathname;
const glue = await import(pathToFileURL(resolve(gluePath)).href);

const t = performance.now();
await glue.default();
const initMs = performance.now() - t;
const lean = args.includes('--lean') && typeof glue.mesh_chunk_lean === 'function';
const viaBlob = args.includes('--blob') && typeof glue.open_ifc_blob === 'function';
const bytes = readFileSync(file);
const blob = viaBlob ? new Blob([bytes]) : null;
const openMs = [];
const openCpuMs = [];
const chunkMs = [];
const chunkCpuMs = [];
// CPU time of this process (all its threads), which a busy machine disturbs
// less than wall time.
const cpuMs = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
};
let linear = 0;
let chunkCount = 0;
for (let r = 0; r < repeat; r++) {
  const t0 = performance.now();
  const c0 = cpuMs();
  const handle = viaBlob ? await glue.open_ifc_blob(blob) : glue.open_ifc(bytes);
  openMs.push(performance.now() - t0);
  openCpuMs.push(cpuMs() - c0);
  linear = glue.mesh_linear_memory_bytes();
  if (withChunks) {
    const t1 = performance.now();
    const c1 = cpuMs();
    const chunks = JSON.parse(glue.mesh_manifest(handle)).chunks;
    chunkCount = chunks.length;
    if (lean) glue.mesh_guid_table(handle);
    for (const { chunk_id } of chunks) (lean ? glue.mesh_chunk_lean : glue.mesh_chunk)(handle, chunk_id).free();
    chunkMs.push(performance.now() - t1);
    chunkCpuMs.push(cpuMs() - c1);
  }
  glue.close_ifc(handle);
}
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const round = (v) => Number(v.toFixed(1));
const warm = openMs.length > 1 ? median(openMs.slice(1)) : undefined;
const report = {
  file,
  glue: gluePath,
  input_bytes: bytes.length,
  repeat,
  init_ms: round(initMs),
  cold_open_ms: round(openMs[0]),
  cold_open_cpu_ms: round(openCpuMs[0]),
  warm_open_ms: warm === undefined ? null : round(warm),
  open_mb_per_s: round(bytes.length / 1e6 / (openMs[0] / 1e3)),
  linear_memory_bytes_after_open: linear,
  linear_memory_per_input: Number((linear / bytes.length).toFixed(2)),
};
if (withChunks) {
  report.chunk_path = lean ? 'lean' : 'full';
  report.chunk_count = chunkCount;
  report.cold_all_chunks_ms = round(chunkMs[0]);
  report.cold_open_and_chunks_ms = round(openMs[0] + chunkMs[0]);
  report.cold_open_and_chunks_cpu_ms = round(openCpuMs[0] + chunkCpuMs[0]);
}
console.log(JSON.stringify(report));
