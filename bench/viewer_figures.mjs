// Viewer figures: time to the first and the last chunk on screen and the frame rate of
// an orbit, for two builds of the page measured side by side in one run, in Debian's
// Chromium with software WebGL (the browser tests' flags, 1100x720).
//
// Usage: node bench/viewer_figures.mjs BEFORE_WEB_DIR AFTER_WEB_DIR [LARGE_MODEL.ifc] [--orbit-ms N] [--load-limit-s N] [--after-only]
//   e.g. node bench/viewer_figures.mjs /path/to/old/build/web build/web /tmp/big.ifc
// The large model (~100 MB) is made with
//   quarnix-samplegen building --storeys 100 --bays-x 21 --bays-y 21 /tmp/big.ifc
// Every page opens the synthetic office packaged in its folder, then the large model.
// A page with the benchmark hook (window.quarnix.benchmark.orbit) orbits through it; a
// page without it is orbited by turning its camera each animation frame and counting
// the frames, so an older page is measured the same way it always was. A load that has not
// ended within the limit (default 600 s) is reported as such and its orbit skipped.
// Prints figures only; nothing is asserted.

import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = await import(pathToFileURL(join(repo, 'viewer', 'node_modules', 'playwright-core', 'index.mjs')).href);

const args = process.argv.slice(2);
const orbitFlag = args.indexOf('--orbit-ms');
const orbitMs = orbitFlag >= 0 ? Number(args.splice(orbitFlag, 2)[1]) : 5000;
// --after-only measures the second folder alone (an old page may take far too long on a large model).
const afterOnlyFlag = args.indexOf('--after-only');
const afterOnly = afterOnlyFlag >= 0 && args.splice(afterOnlyFlag, 1).length > 0;
const limitFlag = args.indexOf('--load-limit-s');
const loadLimitMs = (limitFlag >= 0 ? Number(args.splice(limitFlag, 2)[1]) : 600) * 1000;
const [beforeDir, afterDir, largeModel] = args;
if (!beforeDir || !afterDir) {
  console.error('usage: node bench/viewer_figures.mjs BEFORE_WEB_DIR AFTER_WEB_DIR [LARGE_MODEL.ifc] [--orbit-ms N]');
  process.exit(2);
}
const OFFICE = 'synthetic-office-10018p-16s.ifc';
const MIME = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };

/** Serves one page folder at "/" and the large model at "/large.ifc". */
function serve(webDir) {
  const root = resolve(webDir);
  const server = createServer((request, response) => {
    let path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname);
    if (path.endsWith('/')) path += 'index.html';
    const file = path === '/large.ifc' && largeModel ? resolve(largeModel) : resolve(root, `.${path}`);
    if ((file !== resolve(largeModel ?? '') && !file.startsWith(root)) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    response.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

/** Opens a served file through the controller: ms to the first and the last chunk after the bytes. */
async function openTimed(page, url) {
  return page.evaluate(async (u) => {
    const { app, viewer } = window.quarnix;
    const bytes = new Uint8Array(await (await fetch(u)).arrayBuffer());
    let firstChunkMs = null;
    const addChunk = viewer.addChunk.bind(viewer);
    const started = performance.now();
    viewer.addChunk = (...a) => {
      const chunk = addChunk(...a);
      firstChunkMs ??= performance.now() - started;
      return chunk;
    };
    try {
      await app.openBytes(u.split('/').pop(), bytes);
    } finally {
      viewer.addChunk = addChunk;
    }
    return {
      firstChunkMs,
      lastChunkMs: performance.now() - started,
      status: document.getElementById('status').textContent,
      chunks: document.getElementById('diag-chunks').textContent,
      triangles: document.getElementById('diag-triangles').textContent,
    };
  }, url);
}

async function orbit(page, durationMs) {
  const hooked = await page.evaluate(() => typeof window.quarnix?.benchmark?.orbit === 'function');
  if (hooked) return { how: 'hook', ...(await page.evaluate((ms) => window.quarnix.benchmark.orbit(ms), durationMs)) };
  const result = await page.evaluate(
    (ms) =>
      new Promise((done) => {
        const { viewer } = window.quarnix;
        let frames = 0;
        let first = 0;
        const step = (t) => {
          if (!first) first = t;
          frames++;
          const p = viewer.camera.position;
          const a = 0.02;
          p.set(p.x * Math.cos(a) - p.y * Math.sin(a), p.x * Math.sin(a) + p.y * Math.cos(a), p.z);
          if (t - first < ms) requestAnimationFrame(step);
          else done({ frames, fps: (frames - 1) / ((t - first) / 1000) });
        };
        requestAnimationFrame(step);
      }),
    durationMs,
  );
  return { how: 'animation frames', ...result };
}

const profile = mkdtempSync(join(tmpdir(), 'quarnix-bench-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1100, height: 720 },
  args: [
    '--no-sandbox',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
  ],
});

const figures = [];
try {
  const sides = [
    ['before', beforeDir],
    ['after', afterDir],
  ];
  for (const [label, dir] of afterOnly ? sides.slice(1) : sides) {
    const server = await serve(dir);
    const origin = `http://127.0.0.1:${server.address().port}`;
    const models = [[`./${OFFICE}`, 'office']];
    if (largeModel) models.push(['/large.ifc', basename(largeModel)]);
    for (const [url, name] of models) {
      // A fresh page per model, so one model's memory does not weigh on the next.
      const page = await context.newPage();
      await page.goto(`${origin}/index.html`);
      await page.waitForFunction(() => 'quarnix' in window);
      await page.evaluate(() => window.quarnix.source.preload());
      const open = await Promise.race([
        openTimed(page, url),
        new Promise((done) => setTimeout(() => done(null), loadLimitMs)),
      ]);
      if (open === null) {
        const chunks = await page.evaluate(() => document.getElementById('diag-chunks').textContent).catch(() => '?');
        console.log(`${label} ${name}: the load had not ended after ${loadLimitMs / 1000} s (chunks ${chunks})`);
        await page.close();
        continue;
      }
      // Let the last still frame land before the orbit starts.
      await page.waitForTimeout(1500);
      const spin = await orbit(page, orbitMs);
      const line =
        `${label} ${name}: ${open.status}; chunks ${open.chunks}, triangles ${open.triangles}; ` +
        `first chunk ${open.firstChunkMs?.toFixed(0)} ms, last ${open.lastChunkMs.toFixed(0)} ms after the bytes; ` +
        `orbit ${spin.fps.toFixed(1)} frames/s (${spin.frames} frames in ${orbitMs} ms, ${spin.how})`;
      console.log(line);
      figures.push({ label, name, fps: spin.fps });
      await page.close();
    }
    server.close();
  }
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}

for (const name of new Set(figures.map((f) => f.name))) {
  const before = figures.find((f) => f.name === name && f.label === 'before');
  const after = figures.find((f) => f.name === name && f.label === 'after');
  if (before && after && before.fps > 0) console.log(`${name}: orbit ${(after.fps / before.fps).toFixed(1)}x the frame rate before`);
}
