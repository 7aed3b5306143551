// Viewer load profile: where the page's time goes while a large model streams in.
// Opens a model in a built page (Debian's Chromium, software WebGL, the browser tests'
// flags), records a CPU profile of the page's thread for the first N seconds of the
// load, and times each chunk from the page: the wait for the engine's chunk and its
// colours (the worker's share, round trip included), the renderer's addChunk, the
// loader's callbacks and the rest (frames, yields). Prints the top self-time functions
// and the per-chunk times in groups of chunks, so a cost that grows with the model
// shows as a rising column. Prints figures only; nothing is asserted.
//
// Usage: node bench/viewer_profile.mjs WEB_DIR MODEL.ifc [--seconds N] [--top N] [--group N]
//   e.g. node bench/viewer_profile.mjs build/web /tmp/m100.ifc --seconds 90

import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = await import(pathToFileURL(join(repo, 'viewer', 'node_modules', 'playwright-core', 'index.mjs')).href);

const args = process.argv.slice(2);
function option(name, fallback) {
  const at = args.indexOf(name);
  return at >= 0 ? Number(args.splice(at, 2)[1]) : fallback;
}
const seconds = option('--seconds', 90);
const top = option('--top', 25);
const group = option('--group', 20);
// --no-draw: the renderer draws nothing during the load (tells drawing costs from the rest).
// --switch: after the load, open the packaged wall sample in its place and report what memory stays.
const switchAt = args.indexOf('--switch');
const switchModel = switchAt >= 0 && args.splice(switchAt, 1).length > 0;
const noDrawAt = args.indexOf('--no-draw');
const noDraw = noDrawAt >= 0 && args.splice(noDrawAt, 1).length > 0;
const [webDir, model] = args;
if (!webDir || !model) {
  console.error('usage: node bench/viewer_profile.mjs WEB_DIR MODEL.ifc [--seconds N] [--top N] [--group N]');
  process.exit(2);
}
const MIME = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };

const root = resolve(webDir);
const server = createServer((request, response) => {
  let path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname);
  if (path.endsWith('/')) path += 'index.html';
  const file = path === '/model.ifc' ? resolve(model) : resolve(root, `.${path}`);
  if ((path !== '/model.ifc' && !file.startsWith(root)) || !existsSync(file) || !statSync(file).isFile()) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
  response.end(readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

const profileDir = mkdtempSync(join(tmpdir(), 'quarnix-profile-'));
const context = await chromium.launchPersistentContext(profileDir, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1100, height: 720 },
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking'],
});

/** Resident memory (MiB) of the browser started with this profile folder and all its children, by process type. */
function browserRss() {
  const procs = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const ppid = Number(/PPid:\s+(\d+)/.exec(status)?.[1]);
      const rss = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024;
      procs.push({ pid: Number(pid), ppid, rss, cmd });
    } catch {
      // gone meanwhile
    }
  }
  const ours = new Set(procs.filter((p) => p.cmd.includes(profileDir)).map((p) => p.pid));
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of procs) if (!ours.has(p.pid) && ours.has(p.ppid)) (ours.add(p.pid), (grew = true));
  }
  const byType = {};
  for (const p of procs) {
    if (!ours.has(p.pid)) continue;
    const type = /--type=([a-z-]+)/.exec(p.cmd)?.[1] ?? 'browser';
    byType[type] = (byType[type] ?? 0) + p.rss;
  }
  return Object.entries(byType).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ') + ' MiB';
}

/** Self time per function (name, file, line) of a CDP profile, largest first. */
function selfTimes(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const hits = new Map();
  const dt = profile.timeDeltas;
  for (let i = 0; i < profile.samples.length; i++) {
    const node = byId.get(profile.samples[i]);
    const f = node.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    hits.set(key, (hits.get(key) ?? 0) + (dt[i + 1] ?? 0));
  }
  const total = [...hits.values()].reduce((a, b) => a + b, 0);
  return { total, rows: [...hits.entries()].sort((a, b) => b[1] - a[1]) };
}

try {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  // Each engine worker times its own calls: from the call's arrival to its answer.
  const workers = [];
  page.on('worker', (worker) => {
    workers.push(worker);
    worker
      .evaluate(() => {
        const calls = new Map();
        const totals = {};
        self.__callTimes = totals;
        const post = self.postMessage.bind(self);
        self.postMessage = (message, transfer) => {
          const call = message && calls.get(message.id);
          if (call) {
            calls.delete(message.id);
            const row = (totals[call.method] ??= { count: 0, ms: [] });
            row.count += 1;
            row.ms.push(performance.now() - call.at);
          }
          return post(message, transfer);
        };
        const receive = self.onmessage;
        self.onmessage = (event) => {
          if (event.data?.kind === 'call') calls.set(event.data.id, { method: event.data.method, at: performance.now() });
          return receive(event);
        };
      })
      .catch(() => undefined);
  });
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => 'quarnix' in window);
  await page.evaluate(() => window.quarnix.source.preload());
  if (switchModel) console.log(`idle page: processes: ${browserRss()}`);
  // The page fetches the model before the clock starts, as a user's file is already there.
  await page.evaluate(async () => {
    window.__model = await (await fetch('/model.ifc')).blob();
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  await cdp.send('Profiler.start');

  // Per-chunk times, measured from the page around the source and the renderer.
  if (noDraw) await page.evaluate(() => (window.quarnix.viewer.renderer.render = () => undefined));
  await page.evaluate(() => {
    const { app, viewer, source } = window.quarnix;
    const t = { started: performance.now(), chunks: [], current: null, done: null };
    window.__times = t;
    const now = () => performance.now();
    const wrap = (obj, name, onTime) => {
      const f = obj[name].bind(obj);
      obj[name] = (...a) => {
        const s = now();
        const r = f(...a);
        if (r && typeof r.then === 'function') return r.then((v) => (onTime(now() - s), v));
        onTime(now() - s);
        return r;
      };
    };
    const open = () => {
      if (t.current) t.chunks.push(t.current);
      t.current = { at: now() - t.started, source: 0, styles: 0, add: 0 };
    };
    wrap(source, 'chunk', (ms) => {
      open();
      t.current.source += ms;
    });
    wrap(source, 'chunkStyles', (ms) => t.current && (t.current.styles += ms));
    wrap(viewer, 'addChunk', (ms) => t.current && (t.current.add += ms));
    // The steps after the stream, and the frames, timed by name (private methods included).
    t.steps = {};
    const step = (obj, name) => {
      if (typeof obj[name] !== 'function') return;
      wrap(obj, name, (ms) => {
        const row = (t.steps[name] ??= { count: 0, ms: 0, last: 0 });
        row.count += 1;
        row.ms += ms;
        row.last = now() - t.started;
      });
    };
    for (const name of ['renderTree', 'renderClassPanel', 'refreshSessionDiagnostics', 'renderProgress', 'writeLoadedStatus']) step(app, name);
    for (const name of ['drawMoving', 'drawStill', 'setGuidTable', 'setModelBounds', 'clear']) step(viewer, name);
    app.openBlob('model.ifc', window.__model).then(() => {
      if (t.current) t.chunks.push(t.current);
      t.current = null;
      t.done = now() - t.started;
    });
  });

  const deadline = Date.now() + seconds * 1000;
  while (Date.now() < deadline) {
    await page.waitForTimeout(1000);
    if (await page.evaluate(() => window.__times.done !== null)) break;
  }
  const { profile } = await cdp.send('Profiler.stop');
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const times = await page.evaluate(() => {
    const t = window.__times;
    return {
      chunks: t.current ? [...t.chunks, t.current] : t.chunks,
      done: t.done,
      elapsed: performance.now() - t.started,
      diag: document.getElementById('diag-chunks').textContent,
      status: document.getElementById('status').textContent,
      steps: t.steps,
    };
  });

  console.log(`model ${model}: ${times.done !== null ? `loaded in ${(times.done / 1000).toFixed(1)} s` : `still loading after ${(times.elapsed / 1000).toFixed(1)} s`}`);
  console.log(`status: ${times.status}; chunks ${times.diag}`);
  const first = times.chunks[0];
  if (first) console.log(`first chunk asked at ${(first.at / 1000).toFixed(1)} s (open, manifest and tree before it)`);
  console.log(`JS heap used ${(metrics.JSHeapUsedSize / 2 ** 20).toFixed(0)} MiB of ${(metrics.JSHeapTotalSize / 2 ** 20).toFixed(0)} MiB; DOM nodes ${metrics.Nodes}`);

  console.log('\nsteps (calls, total ms inside the call, last ended at s):');
  for (const [name, row] of Object.entries(times.steps)) console.log(`  ${name.padEnd(26)} ${String(row.count).padStart(5)} ${row.ms.toFixed(0).padStart(8)} ms  ${(row.last / 1000).toFixed(1)} s`);
  const last = times.chunks.at(-1);
  if (last) console.log(`last chunk asked at ${(last.at / 1000).toFixed(1)} s`);
  console.log(`\nper chunk, mean ms over each group of ${group} chunks (engine = chunk + colours round trip; other = the rest of the gap to the next chunk):`);
  console.log('chunks      engine  colours   add   other   total');
  const rows = times.chunks;
  for (let g = 0; g < rows.length; g += group) {
    const part = rows.slice(g, g + group);
    const next = rows[g + part.length];
    const span = (next ? next.at : times.done ?? times.elapsed) - part[0].at;
    const mean = (k) => part.reduce((s, r) => s + r[k], 0) / part.length;
    const total = span / part.length;
    const other = total - mean('source') - mean('styles') - mean('add');
    console.log(
      `${String(g).padStart(4)}-${String(g + part.length - 1).padEnd(5)} ${mean('source').toFixed(0).padStart(7)} ${mean('styles').toFixed(0).padStart(8)} ${mean('add').toFixed(0).padStart(5)} ${other.toFixed(0).padStart(7)} ${total.toFixed(0).padStart(7)}`,
    );
  }

  for (const worker of workers) {
    const calls = await worker.evaluate(() => self.__callTimes).catch(() => null);
    if (!calls || !calls.chunk) continue;
    console.log('\nin the worker, from arrival to answer (queue wait included), mean ms per group:');
    for (const method of ['chunk', 'chunkStyles']) {
      const ms = calls[method]?.ms ?? [];
      const means = [];
      for (let g = 0; g < ms.length; g += group) {
        const part = ms.slice(g, g + group);
        means.push((part.reduce((a, b) => a + b, 0) / part.length).toFixed(0));
      }
      console.log(`${method.padEnd(12)} ${means.join(' ')}`);
    }
    for (const [method, row] of Object.entries(calls)) {
      if (method === 'chunk' || method === 'chunkStyles') continue;
      console.log(`${method.padEnd(12)} ${row.ms.map((ms) => ms.toFixed(0)).join(' ')} ms`);
    }
  }

  const { total, rows: hot } = selfTimes(profile);
  console.log(`\npage thread profile: ${(total / 1e6).toFixed(1)} s sampled; top self time:`);
  for (const [key, us] of hot.slice(0, top)) console.log(`${(us / 1000).toFixed(0).padStart(8)} ms ${((100 * us) / total).toFixed(1).padStart(5)} %  ${key}`);
  if (times.done !== null) {
    // What one frame of the loaded model costs, to the end of its drawing (a one-pixel
    // read waits for it): at the moving frames' scale, at full scale, and the still frame.
    const frames = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      const r = viewer.renderer;
      const gl = r.getContext();
      const px = new Uint8Array(4);
      const timed = (draw) => {
        const s = performance.now();
        draw();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
        return performance.now() - s;
      };
      const ratio = r.getPixelRatio();
      const out = {};
      out.sync = timed(() => undefined);
      r.setPixelRatio(ratio * 0.5);
      out.half = timed(() => r.render(viewer.scene, viewer.camera));
      r.setPixelRatio(ratio);
      out.full = timed(() => r.render(viewer.scene, viewer.camera));
      out.still = timed(() => viewer.drawStill());
      return out;
    });
    console.log(`one frame of the loaded model: ${Object.entries(frames).map(([k, v]) => `${k} ${v.toFixed(0)} ms`).join(', ')}`);
  }
  if (switchModel) {
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const m = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((x) => [x.name, x.value]));
      return `JS heap used ${(m.JSHeapUsedSize / 2 ** 20).toFixed(0)} MiB; processes: ${browserRss()}`;
    };
    console.log(`\nafter the load: ${await heap()}`);
    const status = await page.evaluate(async () => {
      delete window.__model;
      const bytes = new Uint8Array(await (await fetch('./wall-with-opening-and-window.ifc')).arrayBuffer());
      await window.quarnix.app.openBytes('wall.ifc', bytes);
      await new Promise((r) => setTimeout(r, 2000));
      return `${document.getElementById('status').textContent}, engine workers ${window.quarnix.source.workerCount}`;
    });
    console.log(`after switching to the wall sample (${status}): ${await heap()}`);
  }
  await page.close();
} finally {
  await context.close();
  server.close();
  rmSync(profileDir, { recursive: true, force: true });
}
