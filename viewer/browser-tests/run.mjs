// Browser tests of the built page (build/web) in Debian's Chromium, driven by
// playwright-core. Two engines stand behind the page: a stand-in glue serving a small
// synthetic model (always available), and the real WebAssembly engine once it has been
// built with chunk streaming and the sample fixtures exist.
//
// Usage: node browser-tests/run.mjs   (after scripts/build-web.sh)
// Screenshots land in build/test-artifacts/. Exits non-zero when a test fails.

import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
const viewerDir = resolve(here, '..');
const repo = resolve(viewerDir, '..');
const webDir = join(repo, 'build', 'web');
const artifacts = join(repo, 'build', 'test-artifacts');
const CLEAR_RGB = [0x11, 0x15, 0x1b];
const TOWER = 'synthetic-tower-1024p-8s.ifc';
const OFFICE = 'synthetic-office-10018p-16s.ifc';

if (!existsSync(join(webDir, 'index.html'))) {
  console.error('browser tests: build/web/index.html is missing; run scripts/build-web.sh first');
  process.exit(1);
}
mkdirSync(artifacts, { recursive: true });

/** Bundles the test-support modules that run inside the page. */
async function bundleTestSupport() {
  const output = await build({
    configFile: false,
    logLevel: 'warn',
    root: viewerDir,
    build: {
      write: false,
      minify: false,
      lib: {
        entry: {
          'fake-engine': join(viewerDir, 'src/test-support/fake-engine.ts'),
          'gl-probes': join(viewerDir, 'src/test-support/gl-probes.ts'),
        },
        formats: ['es'],
      },
    },
  });
  const files = new Map();
  for (const result of [output].flat()) {
    for (const item of result.output) if (item.type === 'chunk') files.set(item.fileName, item.code);
  }
  return files;
}

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.wasm': 'application/wasm',
  '.css': 'text/css',
  '.ifc': 'application/octet-stream',
  '.md': 'text/markdown; charset=utf-8',
};

/**
 * Serves build/web at "/" (the real engine) and again at "/fake/", where the engine glue
 * is replaced by the stand-in. Test-support bundles are under "/__test/".
 */
function serve(bundles) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname);
    const send = (status, type, body) => {
      response.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
      response.end(body);
    };
    if (path.startsWith('/__test/')) {
      const code = bundles.get(path.slice('/__test/'.length));
      return code ? send(200, MIME['.js'], code) : send(404, 'text/plain', 'not found');
    }
    let relative = path;
    if (path.startsWith('/fake/')) {
      relative = path.slice('/fake'.length);
      if (relative === '/ifc_mesh_wasm.js') return send(200, MIME['.js'], bundles.get('fake-engine.js'));
    }
    if (relative.endsWith('/')) relative += 'index.html';
    const file = resolve(webDir, `.${relative}`);
    if (!file.startsWith(webDir) || !existsSync(file) || !statSync(file).isFile()) {
      return send(404, 'text/plain', 'not found');
    }
    send(200, MIME[extname(file)] ?? 'application/octet-stream', readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

// ---- page helpers (evaluated in the page) ----

/** Renders one frame and counts pixels that differ from the clear colour. */
async function litPixels(page) {
  return page.evaluate((clear) => {
    const { viewer } = window.quarnix;
    viewer.renderer.render(viewer.scene, viewer.camera);
    const gl = viewer.renderer.getContext();
    const w = gl.drawingBufferWidth;
    const h = gl.drawingBufferHeight;
    const px = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
    let lit = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (Math.abs(px[i] - clear[0]) + Math.abs(px[i + 1] - clear[1]) + Math.abs(px[i + 2] - clear[2]) > 6) lit++;
    }
    return { lit, total: w * h };
  }, CLEAR_RGB);
}

/** Picks at the view centre, or spirals outwards until something is hit. */
async function pickNearCentre(page) {
  return page.evaluate(() => {
    const { viewer } = window.quarnix;
    const r = viewer.renderer.domElement.getBoundingClientRect();
    for (let ring = 0; ring < 12; ring++) {
      for (let k = 0; k < Math.max(1, ring * 6); k++) {
        const a = (k / Math.max(1, ring * 6)) * 2 * Math.PI;
        const x = r.left + r.width / 2 + Math.cos(a) * ring * 12;
        const y = r.top + r.height / 2 + Math.sin(a) * ring * 12;
        const hit = viewer.pick(x, y);
        if (hit) return { hit, x, y };
      }
    }
    return null;
  });
}

async function openFixture(page, name) {
  return page.evaluate(async (file) => {
    const response = await fetch(`./${file}`);
    if (!response.ok) throw new Error(`fetch ${file}: ${response.status}`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    return window.quarnix.openBytes(file, bytes);
  }, name);
}

// ---- tiny harness ----

const results = [];
function assert(condition, message) {
  if (!condition) throw new Error(message);
}
async function test(name, body) {
  const start = Date.now();
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`  ✓ ${name} (${Date.now() - start} ms)`);
  } catch (error) {
    results.push({ name, ok: false });
    console.log(`  ✗ ${name}\n    ${error?.stack ?? error}`);
  }
}
function skip(name, why) {
  console.log(`  - ${name}: skipped (${why})`);
}

// ---- run ----

const bundles = await bundleTestSupport();
const server = await serve(bundles);
const origin = `http://127.0.0.1:${server.address().port}`;
const profile = mkdtempSync(join(tmpdir(), 'quarnix-chromium-'));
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
    '--disable-component-update',
    '--disable-sync',
  ],
});

const figures = [];
try {
  console.log('browser tests (Chromium, software WebGL)');
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  // The page must not reach beyond its own origin.
  const foreign = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith('data:') && !request.url().startsWith('blob:')) {
      foreign.push(request.url());
    }
  });

  await page.goto(`${origin}/fake/index.html`);
  await page.waitForFunction(() => 'quarnix' in window);

  await test('octahedral normals decode on the GPU as the engine encodes them', async () => {
    const cases = [
      // [low byte, high byte] -> expected unit normal
      [[0, 127], [0, 1, 0]],
      [[0, 0], [0, 0, 1]],
      [[0x81, 0], [-1, 0, 0]],
      [[127, 0], [1, 0, 0]],
      [[0, 0x81], [0, -1, 0]],
      [[127, 127], [0, 0, -1]],
      [[127, 73], [0.6, 0, -0.8]],
    ];
    const words = cases.map(([[lo, hi]]) => lo + hi * 256);
    const decoded = await page.evaluate(async (w) => {
      const probes = await import('/__test/gl-probes.js');
      return probes.decodeOctNormalsOnGpu(w);
    }, words);
    cases.forEach(([, expected], i) => {
      const got = decoded[i];
      const error = Math.max(...expected.map((c, k) => Math.abs(c - got[k])));
      // One 8-bit colour step of the read-back, plus the encoder's 1/127 quantisation.
      assert(error < 0.02, `word ${words[i]}: expected ${expected}, got ${got.map((c) => c.toFixed(3))}`);
    });
  });

  await test('a synthetic model streams in, picks, hides a storey and highlights', async () => {
    const summary = await page.evaluate(() => window.quarnix.openBytes('fake.ifc', new TextEncoder().encode('ISO-10303-21;')));
    assert(summary.ok, `load failed: ${summary.error}`);
    assert(summary.result.loadedChunks === 3, `loaded ${summary.result.loadedChunks} chunks`);
    assert(summary.result.fullParseHeaders === 1 && summary.result.strippedHeaders === 2, 'identity table parsed more than once');
    const { lit, total } = await litPixels(page);
    assert(lit > total * 0.02, `only ${lit} of ${total} pixels drawn`);

    // Look down at the top storey's first box, through nothing else.
    const target = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      const [cx, cy, cz] = viewer.modelCenter;
      const p = viewer.camera.position.clone().set((1000 - cx) / 1000, (1000 - cy) / 1000, (8800 - cz) / 1000);
      p.project(viewer.camera);
      const r = viewer.renderer.domElement.getBoundingClientRect();
      return { x: r.left + ((p.x + 1) / 2) * r.width, y: r.top + ((1 - p.y) / 2) * r.height };
    });
    const hit = await page.evaluate(({ x, y }) => window.quarnix.viewer.pick(x, y), target);
    assert(hit && hit.identity === 'fake-guid-8' && hit.chunkId === 2, `picked ${JSON.stringify(hit)}`);
    assert(Math.abs(hit.pointMm[2] - 8800) < 1, `hit point ${hit.pointMm}`);

    // A real click on the canvas selects and draws the overlay.
    await page.mouse.click(target.x, target.y);
    const status = await page.textContent('#status');
    assert(status.includes('fake-guid-8'), `status after click: ${status}`);
    assert(await page.evaluate(() => window.quarnix.viewer.highlightVisible), 'overlay not drawn');
    await page.screenshot({ path: join(artifacts, 'fake-model-selected.png') });

    // From straight above the box column, the storey below lies behind the hidden one.
    const behind = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      const [cx, cy, cz] = viewer.modelCenter;
      const x = (1000 - cx) / 1000;
      const y = (1000 - cy) / 1000;
      viewer.controls.target.set(x, y, -cz / 1000);
      viewer.camera.position.set(x, y - 0.01, 30);
      viewer.controls.update();
      viewer.camera.updateMatrixWorld();
      const r = viewer.renderer.domElement.getBoundingClientRect();
      const [px, py] = [r.left + r.width / 2, r.top + r.height / 2];
      const top = viewer.pick(px, py);
      viewer.setChunksVisible([2], false);
      const hidden = viewer.highlightVisible;
      const result = viewer.pick(px, py);
      viewer.showAllChunks();
      return { top, result, hidden };
    });
    assert(behind.top && behind.top.identity === 'fake-guid-8', `from above: ${JSON.stringify(behind.top)}`);
    assert(behind.result && behind.result.chunkId === 1 && behind.result.identity === 'fake-guid-4', `through hidden storey: ${JSON.stringify(behind.result)}`);
    assert(!behind.hidden, 'overlay stayed visible over a hidden storey');

    await page.evaluate(() => window.quarnix.viewer.clearHighlight());
    assert(!(await page.evaluate(() => window.quarnix.viewer.highlightVisible)), 'overlay not cleared');
  });

  await test('an engine failure is reported with its own words and the page keeps working', async () => {
    const summary = await page.evaluate(() => window.quarnix.openBytes('empty.ifc', new Uint8Array()));
    assert(!summary.ok, 'empty input loaded');
    assert(summary.error === "open_ifc: mesh buffer parse error: expected keyword 'ISO-10303-21' at token index 0", summary.error);
    const again = await page.evaluate(() => window.quarnix.openBytes('fake.ifc', new TextEncoder().encode('ISO-10303-21;')));
    assert(again.ok && again.result.loadedChunks === 3, 'reload after a failure');
  });

  await page.close();
  assert(pageErrors.length === 0, `page errors: ${pageErrors.join('; ')}`);

  const glue = join(webDir, 'ifc_mesh_wasm.js');
  const hasEngine = existsSync(glue) && readFileSync(glue, 'utf8').includes('mesh_chunk');
  if (!hasEngine) {
    skip('the real engine streams the synthetic tower', 'build/web has no engine module with mesh_chunk yet');
  } else if (!existsSync(join(webDir, TOWER))) {
    skip('the real engine streams the synthetic tower', `fixtures/${TOWER} does not exist yet`);
  } else {
    await test('the real engine streams the synthetic tower; pick, hide and highlight', async () => {
      const real = await context.newPage();
      real.on('pageerror', (error) => pageErrors.push(String(error)));
      await real.goto(`${origin}/index.html`);
      await real.waitForFunction(() => 'quarnix' in window);
      // Through the page's own file input, as a user would.
      await real.setInputFiles('#file-input', join(webDir, TOWER));
      await real.waitForFunction(() => /読み込み完了|失敗/.test(document.getElementById('status').textContent), null, {
        timeout: 60_000,
      });
      const status = await real.textContent('#status');
      assert(status.startsWith('読み込み完了'), status);
      const loaded = await real.evaluate(() => window.quarnix.viewer.loadedChunks.length);
      assert(loaded === 8, `loaded ${loaded} chunks`);
      const { lit, total } = await litPixels(real);
      assert(lit > total * 0.02, `only ${lit} of ${total} pixels drawn`);
      await real.screenshot({ path: join(artifacts, 'tower.png') });

      const found = await pickNearCentre(real);
      assert(found, 'nothing under the centre of the view');
      const { hit, x, y } = found;
      assert(typeof hit.identity === 'string' && hit.identity.length > 0, `no identity: ${JSON.stringify(hit)}`);
      const drawn = await real.evaluate(
        ({ index, chunk }) => window.quarnix.viewer.highlightInstance(index, [chunk]),
        { index: hit.instanceIndex, chunk: hit.chunkId },
      );
      assert(drawn, 'overlay not drawn');
      await real.screenshot({ path: join(artifacts, 'tower-selected.png') });
      const through = await real.evaluate(
        ({ x, y, chunk }) => {
          const { viewer } = window.quarnix;
          viewer.setChunksVisible([chunk], false);
          const result = viewer.pick(x, y);
          viewer.showAllChunks();
          return result;
        },
        { x, y, chunk: hit.chunkId },
      );
      assert(through === null || through.chunkId !== hit.chunkId, `picked a hidden chunk: ${JSON.stringify(through)}`);
      await real.evaluate(() => window.quarnix.viewer.clearHighlight());
      await real.close();
    });
  }

  if (hasEngine && existsSync(join(webDir, OFFICE))) {
    await test('figures: the synthetic office, bytes to first and last chunk, orbit frame rate', async () => {
      const real = await context.newPage();
      await real.goto(`${origin}/index.html`);
      await real.waitForFunction(() => 'quarnix' in window);
      await real.evaluate(() => window.quarnix.source.preload());
      const summary = await openFixture(real, OFFICE);
      assert(summary.ok, `office failed: ${summary.error}`);
      const fps = await real.evaluate(
        () =>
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
              if (t - first < 3000) requestAnimationFrame(step);
              else done((frames - 1) / ((t - first) / 1000));
            };
            requestAnimationFrame(step);
          }),
      );
      await real.screenshot({ path: join(artifacts, 'office.png') });
      figures.push(
        `office: ${summary.result.loadedChunks} chunks, ${summary.result.realVertices} vertices, ${summary.result.triangles} triangles`,
        `office: first chunk on screen ${summary.firstChunkMs.toFixed(1)} ms after the bytes, last ${summary.totalMs.toFixed(1)} ms`,
        `office: orbit ${fps.toFixed(1)} frames/s (software WebGL, 1100x720)`,
      );
      await real.close();
    });
  }

  assert(foreign.length === 0, `requests beyond the page's origin: ${foreign.join(', ')}`);
} catch (error) {
  results.push({ name: 'harness', ok: false });
  console.log(`  ✗ harness: ${error?.stack ?? error}`);
} finally {
  await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}

for (const line of figures) console.log(`  figure: ${line}`);
const failed = results.filter((r) => !r.ok).length;
console.log(`${results.length - failed} passed, ${failed} failed; screenshots in ${artifacts}`);
process.exit(failed === 0 ? 0 : 1);
