// Element information, the spatial tree and chunk colours through the
// WebAssembly module in Node: per-call median and worst, as the page sees them.
//   node bench/info_wasm.mjs FILE
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import init, {
  open_ifc, close_ifc, mesh_manifest, element_info, spatial_tree, mesh_chunk_styles,
} from '../build/wasm/ifc_mesh_wasm.js';

const file = process.argv[2];
if (!file) {
  console.error('usage: node bench/info_wasm.mjs FILE');
  process.exit(2);
}
await init();
const handle = open_ifc(readFileSync(file));

function figures(all) {
  // The first call builds the session's indexes; it is shown on its own.
  const times = all.slice(1);
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] ?? 0;
  return `first ${(all[0] ?? 0).toFixed(3)} ms, then median ${median.toFixed(3)} ms, worst ${(sorted.at(-1) ?? 0).toFixed(3)} ms over ${times.length} calls`;
}

const tree = [];
for (let r = 0; r < 5; r++) {
  const t0 = performance.now();
  spatial_tree(handle);
  tree.push(performance.now() - t0);
}
const info = [];
for (let i = 0; ; i++) {
  const t0 = performance.now();
  try {
    element_info(handle, i);
  } catch {
    break; // past the last instance
  }
  info.push(performance.now() - t0);
}
const styles = [];
const chunks = JSON.parse(mesh_manifest(handle)).chunks.length;
for (let c = 0; c < chunks; c++) {
  const t0 = performance.now();
  mesh_chunk_styles(handle, c);
  styles.push(performance.now() - t0);
}
close_ifc(handle);
console.log(`file: ${file}`);
console.log(`spatial_tree: ${figures(tree)}`);
console.log(`element_info: ${figures(info)}`);
console.log(`mesh_chunk_styles: ${figures(styles)}`);
