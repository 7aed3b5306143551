// A viewer's whole load through the WebAssembly module in Node: open, the
// manifest and the identity table, then every chunk as the page asks for it
// (the lean chunk and its colours). Prints one JSON line per file with the
// median wall and processor time of each build and their ratio.
//   node bench/wasm_load.mjs [--glue PATH] [--against PATH] [--repeat N] [--warmup N] FILE...
// --glue names the build to measure (default build/wasm), --against another
// build's glue (e.g. an older build kept aside) measured in the same run,
// the two taking turns at going first.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

const args = process.argv.slice(2);
const files = [];
let gluePath = new URL('../build/wasm/ifc_mesh_wasm.js', import.meta.url).pathname;
let againstPath = null;
let repeat = 5;
let warmup = 5;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--glue') gluePath = args[++i];
  else if (args[i] === '--against') againstPath = args[++i];
  else if (args[i] === '--repeat') repeat = Number(args[++i]);
  else if (args[i] === '--warmup') warmup = Number(args[++i]);
  else files.push(args[i]);
}
if (files.length === 0 || !(repeat > 0)) {
  console.error('usage: node bench/wasm_load.mjs [--glue PATH] [--against PATH] [--repeat N] [--warmup N] FILE...');
  process.exit(2);
}

async function load(path) {
  const glue = await import(pathToFileURL(resolve(path)).href);
  await glue.default();
  return glue;
}
const builds = [{ name: 'build', glue: await load(gluePath) }];
if (againstPath) builds.push({ name: 'against', glue: await load(againstPath) });

const cpuMs = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
};

function wholeLoad(glue, bytes) {
  const t0 = performance.now();
  const c0 = cpuMs();
  const handle = glue.open_ifc(bytes);
  const chunks = JSON.parse(glue.mesh_manifest(handle)).chunks;
  glue.mesh_guid_table(handle);
  for (const { chunk_id } of chunks) {
    glue.mesh_chunk_lean(handle, chunk_id).free();
    glue.mesh_chunk_styles(handle, chunk_id);
  }
  glue.close_ifc(handle);
  return { ms: performance.now() - t0, cpu: cpuMs() - c0 };
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const round = (v) => Number(v.toFixed(2));
for (const file of files) {
  const bytes = readFileSync(file);
  const times = builds.map(() => ({ ms: [], cpu: [] }));
  // Loads not counted first: the engine tiers its compiled code up in the
  // background for a while, which would count against whichever build is
  // newest to it.
  for (let w = 0; w < warmup; w++) for (const b of builds) wholeLoad(b.glue, bytes);
  for (let r = 0; r < repeat; r++) {
    const order = r % 2 === 0 ? builds.map((_, i) => i) : builds.map((_, i) => builds.length - 1 - i);
    for (const i of order) {
      const t = wholeLoad(builds[i].glue, bytes);
      times[i].ms.push(t.ms);
      times[i].cpu.push(t.cpu);
    }
  }
  const report = { file, repeat };
  builds.forEach((b, i) => {
    report[`${b.name}_ms`] = round(median(times[i].ms));
    report[`${b.name}_cpu_ms`] = round(median(times[i].cpu));
  });
  if (builds.length > 1) {
    report.ratio = round(median(times[0].ms) / median(times[1].ms));
    report.cpu_ratio = round(median(times[0].cpu) / median(times[1].cpu));
  }
  console.log(JSON.stringify(report));
}
