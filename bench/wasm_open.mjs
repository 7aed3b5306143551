// Opens an IFC file through the WebAssembly module in Node and prints the
// open time, throughput and the module's linear memory afterwards.
//   node bench/wasm_open.mjs FILE [--repeat N] [--chunks]
// A synthetic reader text of any size: build/native/bin/spf_reader_bench --write OUT [MB]
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import init, {
  open_ifc, close_ifc, mesh_manifest, mesh_chunk, mesh_linear_memory_bytes,
} from '../build/wasm/ifc_mesh_wasm.js';

const args = process.argv.slice(2);
const file = args[0];
if (!file) {
  console.error('usage: node bench/wasm_open.mjs FILE [--repeat N] [--chunks]');
  process.exit(2);
}
const repeatAt = args.indexOf('--repeat');
const repeat = repeatAt >= 0 ? Number(args[repeatAt + 1]) : 1;
const withChunks = args.includes('--chunks');

await init();
const bytes = readFileSync(file);
const openMs = [];
const chunkMs = [];
let linear = 0;
let chunkCount = 0;
for (let r = 0; r < repeat; r++) {
  const t0 = performance.now();
  const handle = open_ifc(bytes);
  openMs.push(performance.now() - t0);
  linear = mesh_linear_memory_bytes();
  if (withChunks) {
    const chunks = JSON.parse(mesh_manifest(handle)).chunks;
    chunkCount = chunks.length;
    const t1 = performance.now();
    for (const { chunk_id } of chunks) mesh_chunk(handle, chunk_id).free();
    chunkMs.push(performance.now() - t1);
  }
  close_ifc(handle);
}
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const open = median(openMs);
const report = {
  file,
  input_bytes: bytes.length,
  repeat,
  open_ms: Number(open.toFixed(2)),
  open_mb_per_s: Number((bytes.length / 1e6 / (open / 1e3)).toFixed(1)),
  linear_memory_bytes_after_open: linear,
  linear_memory_per_input: Number((linear / bytes.length).toFixed(2)),
};
if (withChunks) {
  report.chunk_count = chunkCount;
  report.all_chunks_ms = Number(median(chunkMs).toFixed(2));
}
console.log(JSON.stringify(report));
