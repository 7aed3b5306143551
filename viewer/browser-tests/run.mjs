// Browser tests of the built page (build/web) in Debian's Chromium, driven by
// playwright-core. Two engines stand behind the page: a stand-in glue serving a small
// synthetic model (always available), and the real WebAssembly engine once it has been
// built with chunk streaming and the sample fixtures exist.
//
// Usage: node browser-tests/run.mjs [--figures]   (after scripts/build-web.sh)
// With --figures it also times the synthetic office and a scripted orbit and prints them.
// Screenshots land in build/test-artifacts/. Exits non-zero when a test fails.

import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, existsSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { assert, results, test } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const viewerDir = resolve(here, '..');
const repo = resolve(viewerDir, '..');
const webDir = join(repo, 'build', 'web');
const artifacts = join(repo, 'build', 'test-artifacts');
// Pictures of what changed, for the people who review it (kept apart from the artifacts).
const shots = process.env.QUARNIX_SHOTS ?? join(artifacts, 'shots');
// The shared corpus beside the repository, opened for figures when present.
const corpusDir = resolve(repo, '..', 'shared', 'corpus');
const CLEAR_RGB = [0x11, 0x15, 0x1b];
const TOWER = 'synthetic-tower-1024p-8s.ifc';
const OFFICE = 'synthetic-office-10018p-16s.ifc';
const measure = process.argv.includes('--figures');

if (!existsSync(join(webDir, 'index.html'))) {
  console.error('browser tests: build/web/index.html is missing; run scripts/build-web.sh first');
  process.exit(1);
}
const CHROMIUM = '/usr/bin/chromium';
if (!existsSync(CHROMIUM)) {
  console.error(`browser tests: ${CHROMIUM} is missing; install Debian's chromium package (apt-get install chromium)`);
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
          'fake-engine-legacy': join(viewerDir, 'src/test-support/fake-engine-legacy.ts'),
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
 * is replaced by the stand-in, and at "/fake-legacy/", where it is replaced by the
 * stand-in without the later operations. Test-support bundles are under "/__test/".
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
    if (path.startsWith('/corpus/') && existsSync(corpusDir)) {
      const file = resolve(corpusDir, `.${path.slice('/corpus'.length)}`);
      if (file.startsWith(corpusDir) && existsSync(file) && statSync(file).isFile()) {
        return send(200, 'application/octet-stream', readFileSync(file));
      }
      return send(404, 'text/plain', 'not found');
    }
    let relative = path;
    for (const [prefix, glue] of [
      ['/fake/', 'fake-engine.js'],
      ['/fake-legacy/', 'fake-engine-legacy.js'],
    ]) {
      if (!path.startsWith(prefix)) continue;
      relative = path.slice(prefix.length - 1);
      if (relative === '/ifc_mesh_wasm.js') return send(200, MIME['.js'], bundles.get(glue));
      // A stand-in glue's own imports resolve next to it.
      const code = bundles.get(relative.slice(1));
      if (code) return send(200, MIME['.js'], code);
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

/**
 * Points the camera straight down at a plan point (world millimetres), draws one frame
 * and returns the colour at the view centre with what a pick there finds.
 */
async function lookDownAt(page, xMm, yMm) {
  return page.evaluate(
    ({ xMm, yMm }) => {
      const { viewer } = window.quarnix;
      const [cx, cy, cz] = viewer.modelCenter;
      const x = (xMm - cx) / 1000;
      const y = (yMm - cy) / 1000;
      viewer.controls.target.set(x, y, -cz / 1000);
      viewer.camera.position.set(x, y - 0.01, 30);
      viewer.controls.update();
      viewer.camera.updateMatrixWorld();
      viewer.renderer.render(viewer.scene, viewer.camera);
      const gl = viewer.renderer.getContext();
      const px = new Uint8Array(4);
      gl.readPixels(gl.drawingBufferWidth >> 1, gl.drawingBufferHeight >> 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      const r = viewer.renderer.domElement.getBoundingClientRect();
      const hit = viewer.pick(r.left + r.width / 2, r.top + r.height / 2);
      return { rgb: [px[0], px[1], px[2]], identity: hit ? hit.identity : null };
    },
    { xMm, yMm },
  );
}

/** Opens the stand-in's model through the controller and waits for the end of the load. */
async function openFake(page) {
  await page.evaluate(() => window.quarnix.app.openBytes('fake.ifc', new TextEncoder().encode('ISO-10303-21;')));
  assert((await text(page, 'status')) === '読み込み完了', await text(page, 'status'));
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

/** Fetches a packaged file in the page and opens it through the controller, timing it. */
async function openFixtureTimed(page, name) {
  return page.evaluate(async (file) => {
    const { app, viewer } = window.quarnix;
    const response = await fetch(`./${file}`);
    if (!response.ok) throw new Error(`fetch ${file}: ${response.status}`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    // Timed from the moment the bytes are handed over to the first chunk on screen.
    let firstChunkMs = null;
    const addChunk = viewer.addChunk.bind(viewer);
    const started = performance.now();
    viewer.addChunk = (...args) => {
      const chunk = addChunk(...args);
      firstChunkMs ??= performance.now() - started;
      return chunk;
    };
    try {
      await app.openBytes(file, bytes);
    } finally {
      viewer.addChunk = addChunk;
    }
    return { firstChunkMs, totalMs: performance.now() - started, status: document.getElementById('status').textContent };
  }, name);
}

const text = (page, id) => page.textContent(`#${id}`);

/** Drops one file on the window as a user's drag and drop would. */
async function dropFile(page, name, bytes) {
  await page.evaluate(
    ({ name, bytes }) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], name));
      window.dispatchEvent(new DragEvent('dragenter', { dataTransfer: data, cancelable: true }));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
    },
    { name, bytes },
  );
}

async function waitForStatus(page, pattern, timeout = 30_000) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('status').textContent), pattern.source, {
    timeout,
  });
  return text(page, 'status');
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
  executablePath: CHROMIUM,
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

  await test('the page starts on its start screen with every value empty', async () => {
    assert((await text(page, 'status')) === '待機中', 'status at load');
    assert(await page.isVisible('#splash'), 'start screen hidden at load');
    assert(!(await page.isVisible('#drop-overlay')), 'drop overlay shown at load');
    assert((await text(page, 'diag-shell')) === 'web-wasm', 'shell label');
    assert((await text(page, 'pick-identity')) === '—', 'pick row at load');
    assert(await page.isDisabled('#focus-selection'), 'focus button enabled at load');
    const selectable = await page.evaluate(() =>
      ['#status', '#diag-shell', '#error', 'h1'].map((q) => getComputedStyle(document.querySelector(q)).userSelect),
    );
    assert(JSON.stringify(selectable) === '["none","text","text","none"]', `user-select ${selectable}`);
    await page.screenshot({ path: join(artifacts, 'page-start.png') });
  });

  await test('both open buttons bring up the file picker and open the chosen file', async () => {
    for (const button of ['#splash-open', '#open-button']) {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(button)]);
      await chooser.setFiles({ name: 'picked.ifc', mimeType: 'application/octet-stream', buffer: Buffer.from('ISO-10303-21;') });
      await page.waitForFunction(() => document.getElementById('diag-input').textContent === 'picked.ifc — 13 B');
      await waitForStatus(page, /読み込み完了/);
    }
    assert((await page.inputValue('#fixture-select')) === '', 'sample picker not cleared');
  });

  await test('a model streams in; click selects, the tree hides a storey, reset and focus work', async () => {
    await page.evaluate(() => window.quarnix.app.openBytes('fake.ifc', new TextEncoder().encode('ISO-10303-21;')));
    assert((await text(page, 'status')) === '読み込み完了', await text(page, 'status'));
    assert(!(await page.isVisible('#splash')), 'start screen still up after an open');
    assert((await text(page, 'diag-chunks')) === '3 / 3 loaded', await text(page, 'diag-chunks'));
    assert((await text(page, 'diag-guid-parse')) === '2 stripped / 1 full parse', await text(page, 'diag-guid-parse'));
    assert((await text(page, 'diag-linear-bytes')) === '1.00 MiB', await text(page, 'diag-linear-bytes'));
    const { lit, total } = await litPixels(page);
    assert(lit > total * 0.02, `only ${lit} of ${total} pixels drawn`);

    // The top of the top storey's first box, projected to the page.
    const target = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      const [cx, cy, cz] = viewer.modelCenter;
      const p = viewer.camera.position.clone().set((1000 - cx) / 1000, (1000 - cy) / 1000, (8800 - cz) / 1000);
      p.project(viewer.camera);
      const r = viewer.renderer.domElement.getBoundingClientRect();
      return { x: r.left + ((p.x + 1) / 2) * r.width, y: r.top + ((1 - p.y) / 2) * r.height };
    });
    await page.mouse.click(target.x, target.y);
    assert((await text(page, 'pick-identity')) === 'fake-guid-8', `identity ${await text(page, 'pick-identity')}`);
    assert((await text(page, 'pick-storey')) === '3 (Fake 2)', await text(page, 'pick-storey'));
    assert((await text(page, 'pick-chunk')) === '2', await text(page, 'pick-chunk'));
    assert(await page.evaluate(() => window.quarnix.viewer.highlightVisible), 'overlay not drawn');
    assert(!(await page.isDisabled('#focus-selection')), 'focus button disabled with a selection');
    assert(
      (await page.textContent('.tree-element.is-selected .tree-element-id')) === 'Glass pane (IfcWindow)',
      'tree row not marked',
    );
    await page.screenshot({ path: join(artifacts, 'page-selected.png') });

    // Hide the top storey from the tree: the overlay goes and picks pass through it.
    const topLabel = page.locator('.tree-storey-label').nth(2);
    await topLabel.click();
    assert((await topLabel.getAttribute('aria-pressed')) === 'false', 'storey label still pressed');
    assert(!(await page.evaluate(() => window.quarnix.viewer.highlightVisible)), 'overlay over a hidden storey');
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
      return viewer.pick(r.left + r.width / 2, r.top + r.height / 2);
    });
    assert(behind && behind.identity === 'fake-guid-4', `through hidden storey: ${JSON.stringify(behind)}`);
    await page.screenshot({ path: join(artifacts, 'page-storey-hidden.png') });

    await page.click('#view-reset');
    assert((await topLabel.getAttribute('aria-pressed')) === 'true', 'reset did not re-mark the storey');
    assert(await page.evaluate(() => window.quarnix.viewer.highlightVisible), 'overlay not back after reset');
    // Focus flies to the selected box: once the move ends, the camera looks at its centre.
    await page.click('#focus-selection');
    await page.waitForFunction(() => !window.quarnix.viewer.cameraMoving);
    const focused = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      const [cx, cy, cz] = viewer.modelCenter;
      return viewer.controls.target.toArray().map((c, i) => c * 1000 + [cx, cy, cz][i]);
    });
    assert(focused.every((c, i) => Math.abs(c - [1000, 1000, 7400][i]) < 1), `focus target ${focused}`);
  });

  await test('colours: every chunk draws its palette, one shared material per colour, and glass is see-through', async () => {
    await openFake(page);
    const styled = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      return { all: viewer.loadedChunks.every((c) => c.styled), materials: viewer.colourMaterialCount };
    });
    assert(styled.all, 'a chunk was drawn without its colours');
    assert(styled.materials === 4, `${styled.materials} colour materials for 4 palette colours`);
    // The glass pane of the top storey stands over a red wall two storeys down.
    const { rgb } = await lookDownAt(page, 1000, 1000);
    // Opaque, the pane would be light blue (blue well above red).
    assert(rgb[0] > rgb[2] + 15, `glass hides the red wall behind it: ${rgb}`);
    await page.screenshot({ path: join(artifacts, 'page-colours.png') });
    // Seen from where nothing stands behind it, the same glass is bluish.
    const alone = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      viewer.setInstanceVisibility((i) => i === 8);
      viewer.renderer.render(viewer.scene, viewer.camera);
      const gl = viewer.renderer.getContext();
      const px = new Uint8Array(4);
      gl.readPixels(gl.drawingBufferWidth >> 1, gl.drawingBufferHeight >> 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      viewer.setInstanceVisibility(null);
      return [px[0], px[1], px[2]];
    });
    assert(alone[2] > alone[0], `glass alone ${alone}`);
  });

  await test('the tree shows "Name (IfcClass)" and the search filters it by name, class or GUID', async () => {
    await openFake(page);
    const storeys = await page.$$eval('.spatial-tree .tree-storey-name', (nodes) => nodes.map((n) => n.textContent));
    assert(
      JSON.stringify(storeys) === JSON.stringify(['Fake 0 (IfcBuildingStorey)', 'Fake 1 (IfcBuildingStorey)', 'Fake 2 (IfcBuildingStorey)']),
      `storeys ${storeys}`,
    );
    const groups = await page.$$eval('.tree-element.is-group .tree-element-id', (nodes) => nodes.map((n) => n.textContent));
    assert(groups.slice(0, 3).join('|') === 'Fake project (IfcProject)|Fake site (IfcSite)|Fake building (IfcBuilding)', `${groups}`);
    // Rows of a storey are built when it is opened.
    assert((await page.$$('.spatial-tree .tree-element:not(.is-group)')).length === 0, 'storey rows built before opening');
    await page.locator('.tree-twisty[aria-label^="Fake 2 "]').click();
    const glass = page.locator('.tree-element', { hasText: 'Glass pane (IfcWindow)' });
    assert((await glass.getAttribute('title')) === 'GUID: fake-guid-8', `tooltip ${await glass.getAttribute('title')}`);

    const leaves = () => page.$$eval('.spatial-tree .tree-element:not(.is-group) .tree-element-id', (n) => n.map((e) => e.textContent));
    for (const [query, expected] of [
      ['glass', ['Glass pane (IfcWindow)']],
      ['IFCSTAIRFLIGHT', ['Flight 2 (IfcStairFlight)', 'Flight 6 (IfcStairFlight)', 'Flight 10 (IfcStairFlight)']],
      ['fake-guid-5', ['Slab 5 (IfcSlab)']],
    ]) {
      await page.fill('.tree-search', query);
      const shown = await leaves();
      assert(JSON.stringify(shown) === JSON.stringify(expected), `search ${query}: ${shown}`);
    }
    // A long name gives way to the class: the class stays inside the row.
    await page.fill('.tree-search', 'IfcWall');
    const fits = await page.evaluate(() => {
      const row = [...document.querySelectorAll('.spatial-tree .tree-element:not(.is-group)')].find((r) => r.offsetParent !== null);
      row.querySelector('.tree-element-name').textContent = 'A very long element name that no sidebar can hold '.repeat(4);
      const cls = row.querySelector('.tree-element-class').getBoundingClientRect();
      const box = row.getBoundingClientRect();
      return { fits: cls.width > 0 && cls.right <= box.right + 0.5, cls: [cls.left, cls.right], row: [box.left, box.right] };
    });
    assert(fits.fits, `the class is cut off a long name: ${JSON.stringify(fits)}`);
    await page.fill('.tree-search', 'no such thing');
    assert((await page.textContent('#hierarchy .hint')) === '一致する要素はありません。/ Nothing matches.', 'no-match hint');
    await page.fill('.tree-search', '');
    assert((await page.$$('.spatial-tree .tree-storey-label')).length === 3, 'storeys back after clearing the search');
  });

  await test('the properties panel shows the picked element, its sets and formatted values', async () => {
    const target = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      viewer.resetView(0);
      const [cx, cy, cz] = viewer.modelCenter;
      const p = viewer.camera.position.clone().set((1000 - cx) / 1000, (1000 - cy) / 1000, (8800 - cz) / 1000);
      p.project(viewer.camera);
      const r = viewer.renderer.domElement.getBoundingClientRect();
      return { x: r.left + ((p.x + 1) / 2) * r.width, y: r.top + ((1 - p.y) / 2) * r.height };
    });
    await page.mouse.click(target.x, target.y);
    await page.waitForSelector('#properties .prop-fields');
    // Beside the view: the first rows are in sight without scrolling anything.
    const placed = await page.evaluate(() => {
      const first = document.querySelector('#properties .prop-row').getBoundingClientRect();
      const view = document.getElementById('canvas-host').getBoundingClientRect();
      return { top: first.top, bottom: first.bottom, left: first.left, viewRight: view.right, height: innerHeight, scrolled: document.getElementById('inspector').scrollTop };
    });
    assert(placed.top >= 0 && placed.bottom <= placed.height && placed.scrolled === 0, `properties out of sight: ${JSON.stringify(placed)}`);
    assert(placed.left >= placed.viewRight, `properties not beside the view: ${JSON.stringify(placed)}`);
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'properties-beside-view.png') });
    const rows = await page.$$eval('#properties .prop-row', (all) =>
      all.map((r) => [r.querySelector('dt').textContent, r.querySelector('.prop-value').textContent]),
    );
    const value = (name) => rows.find(([k]) => k === name)?.[1];
    for (const [name, expected] of [
      ['Name', 'Glass pane'],
      ['GlobalId', 'fake-guid-8'],
      ['storey', 'Fake 2 (IfcBuildingStorey)'],
      ['IsExternal', 'true'],
      ['Status', 'NEW, EXISTING'],
      ['Length', '4500 mm'],
      ['NetSideArea', '12.346 m²'],
      ['Range', '1 – 2.5 m'],
    ]) {
      assert(value(name) === expected, `${name}: ${value(name)}`);
    }
    const sets = await page.$$eval('#properties details.prop-set summary', (all) => all.map((s) => s.textContent));
    assert(sets.join('|') === 'Pset_Common|BaseQuantitiesqto|Pset_TypeCommontype', `sets ${sets}`);
    // One click copies; without clipboard access the button says so instead of failing.
    const copy = page.locator('#properties .prop-row', { hasText: 'GlobalId' }).locator('.copy-button');
    await copy.click();
    await page.waitForFunction(() =>
      ['✓', '×'].includes(
        [...document.querySelectorAll('#properties .prop-row')].find((r) => r.textContent.includes('GlobalId'))
          .querySelector('.copy-button').textContent,
      ),
    );
    await page.locator('#properties').screenshot({ path: join(artifacts, 'page-properties.png') });
  });

  await test('class visibility: spaces start hidden, a class hides and shows, isolate and show all', async () => {
    await openFake(page);
    const classes = await page.$$eval('#class-filter .class-row', (all) =>
      all.map((r) => `${r.querySelector('.class-name').textContent} ${r.querySelector('.class-count').textContent} ${r.querySelector('input').checked}`),
    );
    assert(
      classes.join('|') === 'IfcSlab 3 true|IfcSpace 3 false|IfcStair 3 true|IfcStairFlight 3 true|IfcWall 2 true|IfcWindow 1 true',
      `classes ${classes}`,
    );
    await page.locator('#class-filter').screenshot({ path: join(artifacts, 'page-classes.png') });
    const isGreen = ([r, g, b]) => g > r + 30 && g > b + 30;
    // The rooms stand where nothing else does.
    assert(!isGreen((await lookDownAt(page, 4000, 4000)).rgb), 'a room drawn while spaces are hidden');
    await page.check('#class-filter input[data-class="IfcSpace"]');
    const room = await lookDownAt(page, 4000, 4000);
    assert(isGreen(room.rgb) && room.identity === 'fake-guid-11', `room shown: ${JSON.stringify(room)}`);

    await page.uncheck('#class-filter input[data-class="IfcWindow"]');
    const wall = await lookDownAt(page, 1000, 1000);
    assert(wall.identity === 'fake-guid-4', `under the hidden glass: ${JSON.stringify(wall)}`);
    await page.uncheck('#class-filter input[data-class="IfcWall"]');
    const none = await lookDownAt(page, 1000, 1000);
    assert(none.identity === null && none.rgb[0] < 100, `walls hidden: ${JSON.stringify(none)}`);

    await page.click('#show-all');
    assert(await page.isChecked('#class-filter input[data-class="IfcWall"]'), 'show all left a class unchecked');
    assert((await lookDownAt(page, 1000, 1000)).identity === 'fake-guid-8', 'glass back after show all');
    // Isolating the wall of the middle storey leaves nothing standing over the room corner.
    await page.evaluate(() => {
      const { app } = window.quarnix;
      app.select({ instanceIndex: 4, identity: 'fake-guid-4', storeyLevel: 2, storeyName: 'Fake 1', chunkIds: [1] }, false);
    });
    await page.click('#isolate-selection');
    assert((await lookDownAt(page, 1000, 1000)).identity === 'fake-guid-4', 'isolated wall not on top');
    assert(!isGreen((await lookDownAt(page, 4000, 4000)).rgb), 'room drawn beside an isolated wall');
    await page.click('#show-all');
    assert(isGreen((await lookDownAt(page, 4000, 4000)).rgb), 'room not back after show all');
  });

  await test('an engine module that lacks operations the page calls is refused by name', async () => {
    const legacy = await context.newPage();
    legacy.on('pageerror', (error) => pageErrors.push(String(error)));
    await legacy.goto(`${origin}/fake-legacy/index.html`);
    await legacy.waitForFunction(() => 'quarnix' in window);
    await waitForStatus(legacy, /^失敗しました$/);
    const error = await text(legacy, 'error');
    assert(/^wasm_init: the engine module lacks mesh_chunk_styles, element_info, spatial_tree/.test(error), `error: ${error}`);
    await legacy.close();
  });

  await test('dropped files: a zip and an empty file are refused in words, a good one opens', async () => {
    await dropFile(page, 'model.ifczip', [0x50, 0x4b, 0x03, 0x04, 0x14, 0]);
    await waitForStatus(page, /失敗しました/);
    const zip = await text(page, 'error');
    assert(zip.startsWith('これは ZIP 形式です'), zip);
    assert((await text(page, 'diag-input-check')) === 'rejected — zip archive (PK\\x03\\x04)', await text(page, 'diag-input-check'));
    await dropFile(page, 'empty.ifc', []);
    await page.waitForFunction(() => document.getElementById('diag-input').textContent.startsWith('empty.ifc'));
    const empty = await text(page, 'error');
    assert(empty.startsWith('ファイルが空です（0 バイト）。'), empty);
    await dropFile(page, 'dropped.ifc', [...Buffer.from('ISO-10303-21;')]);
    await waitForStatus(page, /読み込み完了/);
    assert(!(await page.isVisible('#error')), 'error box still shown');
    assert((await page.textContent('#attribution .attr-empty')) !== null, 'user-file notice');
  });

  await test('an engine failure shows the engine words verbatim', async () => {
    await page.evaluate(() => window.quarnix.app.openBytes('broken.ifc', new TextEncoder().encode('ISO-10303-21; BROKEN')));
    const error = await text(page, 'error');
    assert(
      error === 'open_ifc: mesh buffer parse error: unexpected character "B"\n\n{"error": "mesh buffer parse error: unexpected character \\"B\\""}',
      error,
    );
    assert((await text(page, 'status')) === '失敗しました', 'status');
  });

  await test('the engine works in a worker: frames keep coming while a slow open parses, with its phase shown', async () => {
    const seen = await page.evaluate(async () => {
      const { app } = window.quarnix;
      const phases = new Set();
      const watch = new MutationObserver(() => phases.add(document.getElementById('progress-text').textContent.split(' ')[0]));
      watch.observe(document.getElementById('progress'), { subtree: true, childList: true, characterData: true });
      let frames = 0;
      let longest = 0;
      let last = performance.now();
      let open = true;
      // While loading, the cancel button stays inside the sidebar.
      let outside = null;
      const layout = new MutationObserver(() => {
        const button = document.getElementById('cancel-open');
        if (button.hidden) return;
        const b = button.getBoundingClientRect();
        const side = document.getElementById('sidebar').getBoundingClientRect();
        if (b.right > side.right || b.left < side.left) outside = [b.left, b.right, side.left, side.right];
      });
      layout.observe(document.getElementById('progress'), { subtree: true, childList: true, characterData: true, attributes: true });
      const tick = (t) => {
        frames += 1;
        longest = Math.max(longest, t - last);
        last = t;
        if (open) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      await app.openBytes('slow.ifc', new TextEncoder().encode('ISO-10303-21; SLOW=2500'));
      open = false;
      watch.disconnect();
      layout.disconnect();
      return { frames, longest, phases: [...phases], outside, status: document.getElementById('status').textContent };
    });
    assert(seen.outside === null, `the cancel button left the sidebar: ${seen.outside}`);
    assert(seen.status === '読み込み完了', seen.status);
    // On the page's thread the busy open would have stopped every frame for its 2.5 s.
    assert(seen.frames >= 10, `only ${seen.frames} frames while the engine worked (${JSON.stringify(seen)})`);
    assert(seen.phases.includes('解析') && seen.phases.includes('メッシュ'), `phases ${seen.phases}`);
    assert(!(await page.isVisible('#progress')), 'progress left up after the load');
    figures.push(`slow open in the worker: ${seen.frames} frames, longest gap ${seen.longest.toFixed(0)} ms`);
  });

  await test('cancel ends the open and its worker; the model on screen stays, selection and all', async () => {
    await openFake(page);
    await page.evaluate(() =>
      window.quarnix.app.select({ instanceIndex: 4, identity: 'fake-guid-4', storeyLevel: 2, storeyName: 'Fake 1', chunkIds: [1] }, false),
    );
    const before = await page.evaluate(() => ({
      input: document.getElementById('diag-input').textContent,
      chunks: document.getElementById('diag-chunks').textContent,
      workers: window.quarnix.source.workerCount,
    }));
    await page.evaluate(() => void window.quarnix.app.openBytes('slow.ifc', new TextEncoder().encode('ISO-10303-21; SLOW=20000')));
    await page.waitForSelector('#cancel-open', { state: 'visible' });
    assert((await page.evaluate(() => window.quarnix.source.workerCount)) === before.workers + 1, 'no worker for the open');
    await page.click('#cancel-open');
    assert((await text(page, 'status')) === '読み込み完了', await text(page, 'status'));
    assert(!(await page.isVisible('#progress')), 'progress still up');
    assert((await text(page, 'diag-input')) === before.input, await text(page, 'diag-input'));
    assert((await text(page, 'diag-chunks')) === before.chunks, await text(page, 'diag-chunks'));
    assert((await text(page, 'pick-identity')) === 'fake-guid-4', 'selection lost');
    assert((await page.evaluate(() => window.quarnix.viewer.loadedChunks.length)) === 3, 'model gone');
    assert((await page.evaluate(() => window.quarnix.source.workerCount)) === before.workers, 'cancelled worker still alive');
  });

  await test('cancel after the first chunk is on screen brings the model before back, as it was', async () => {
    await openFake(page);
    await page.evaluate(() => window.quarnix.app.select(null, false));
    const before = await page.evaluate(() => {
      const { viewer, app } = window.quarnix;
      return { chunks: viewer.loadedChunks.length, identities: viewer.identities.length, status: document.getElementById('status').textContent, loading: app.loading };
    });
    // A different model (five boxes a storey) whose chunks come slowly.
    const opening = page.evaluate(() =>
      window.quarnix.app.openBytes('slow-chunks.ifc', new TextEncoder().encode('ISO-10303-21; BOXES=5 CHUNK_DELAY=1500')),
    );
    await page.waitForFunction(() => window.quarnix.viewer.identities.length === 15 && window.quarnix.viewer.loadedChunks.length >= 1, null, { timeout: 20_000 });
    assert(await page.isVisible('#cancel-open'), 'no Cancel once the first chunk is on screen');
    await page.click('#cancel-open');
    await opening;
    await page.waitForFunction(
      (n) => window.quarnix.viewer.loadedChunks.length === n && document.querySelectorAll('#hierarchy .tree-storey-label').length > 0,
      before.chunks,
      { timeout: 20_000 },
    );
    const after = await page.evaluate(() => {
      const { viewer, app } = window.quarnix;
      return { chunks: viewer.loadedChunks.length, identities: viewer.identities.length, status: document.getElementById('status').textContent, loading: app.loading };
    });
    assert(JSON.stringify(after) === JSON.stringify(before), `after the cancel ${JSON.stringify(after)}, before ${JSON.stringify(before)}`);
    assert(!(await page.isVisible('#progress')), 'progress left up after the cancel');
    // The model brought back is whole: a click selects in it.
    assert((await pickNearCentre(page)) !== null, 'nothing to pick in the model brought back');
  });

  await test('a failed open keeps the model on screen with its tree and selection, and resets the diagnostics', async () => {
    await openFake(page);
    await page.evaluate(() =>
      window.quarnix.app.select({ instanceIndex: 8, identity: 'fake-guid-8', storeyLevel: 3, storeyName: 'Fake 2', chunkIds: [2] }, false),
    );
    await page.evaluate(() => window.quarnix.app.openBytes('broken.ifc', new TextEncoder().encode('ISO-10303-21; BROKEN')));
    assert((await text(page, 'status')) === '失敗しました', await text(page, 'status'));
    assert((await page.evaluate(() => window.quarnix.viewer.loadedChunks.length)) === 3, 'model gone');
    assert((await text(page, 'pick-identity')) === 'fake-guid-8', 'selection lost');
    assert((await page.$$('.spatial-tree .tree-storey-label')).length === 3, 'tree gone');
    for (const id of ['diag-open', 'diag-chunks', 'diag-model-bytes', 'diag-linear-bytes']) {
      assert((await text(page, id)) === '—', `${id} kept: ${await text(page, id)}`);
    }
  });

  await test('storeys the budget left out are listed, framed out, and load on request', async () => {
    // Each fake chunk claims 3 million vertices: two fit the page's 8 million, the third does not.
    await page.evaluate(() => window.quarnix.app.openBytes('big.ifc', new TextEncoder().encode('ISO-10303-21; ESTIMATE=3000000')));
    const status = await text(page, 'status');
    assert(status === '表示予算に達したため 1 chunk を省略しました（2 / 3 階を表示 / 2 of 3 storeys shown）', status);
    assert((await page.evaluate(() => window.quarnix.viewer.loadedChunks.length)) === 2, 'loaded chunks');
    // The camera frames the two storeys on screen, not the whole building.
    const centreZ = await page.evaluate(() => window.quarnix.viewer.modelCenter[2]);
    assert(centreZ === 2900, `framed centre z ${centreZ}`);
    assert((await text(page, 'skipped-storeys')).includes('Fake 2 — 未読込 / not loaded'), await text(page, 'skipped-storeys'));
    const marked = await page.$$eval('.tree-storey-label.is-not-loaded .tree-storey-name', (n) => n.map((e) => e.textContent));
    assert(JSON.stringify(marked) === '["Fake 2 (IfcBuildingStorey)"]', `marked ${marked}`);
    assert(await page.isVisible('#load-all-storeys'), 'no load-all within the on-demand allowance');
    await page.click('.skipped-storey .load-storey');
    await waitForStatus(page, /^読み込み完了$/);
    assert((await page.evaluate(() => window.quarnix.viewer.loadedChunks.length)) === 3, 'storey not loaded');
    assert((await page.$('#skipped-storeys')) === null, 'skipped list left behind');
    assert((await page.$$('.tree-storey-label.is-not-loaded')).length === 0, 'marker left behind');
    assert((await text(page, 'diag-chunks')) === '3 / 3 loaded', await text(page, 'diag-chunks'));
  });

  await test('running out of memory fails that open alone: the next open works', async () => {
    await openFake(page);
    for (const arrange of ['memory', 'abort']) {
      await page.evaluate(async (how) => {
        const { app, source } = window.quarnix;
        const bytes = new TextEncoder().encode(how === 'abort' ? 'ISO-10303-21; ABORT' : 'ISO-10303-21;');
        // A cap smaller than the model needs, handed through the worker to the glue's init.
        if (how === 'memory') source.glueOptions = { maximumMemoryBytes: 16 * 1024 * 1024 };
        try {
          await app.openBytes('oom.ifc', bytes);
        } finally {
          source.glueOptions = undefined;
        }
      }, arrange);
      assert((await text(page, 'status')) === '失敗しました', `${arrange}: ${await text(page, 'status')}`);
      const error = await text(page, 'error');
      assert(error.startsWith('メモリが足りません'), `${arrange}: ${error}`);
      assert(await page.$('#error details.error-raw'), 'engine text not kept');
      assert((await page.evaluate(() => window.quarnix.viewer.loadedChunks.length)) === 3, 'model on screen lost');
      await openFake(page);
    }
  });

  await test('a truncated file is reported in plain words, the engine text folded behind them', async () => {
    await page.evaluate(() =>
      window.quarnix.app.openBytes('cut.ifc', new TextEncoder().encode('ISO-10303-21;HEADER;ENDSEC;DATA;#1=IFCWALL(')),
    );
    const error = await text(page, 'error');
    assert(error.startsWith('ファイルが途中で切れています。'), error);
    assert(error.includes('The file ends early.'), error);
    assert(error.includes("expected 'specific token' at token index"), `raw text missing: ${error}`);
    assert(!(await page.isVisible('#error details.error-raw > span')), 'engine text not folded');
  });

  await test('the stair sample opens from the picker with its notice and the no-geometry status', async () => {
    const option = await page.$('#fixture-select option[value="ifc43-stair"]');
    assert(option && !(await option.isDisabled()), 'stair sample not packaged');
    await page.selectOption('#fixture-select', 'ifc43-stair');
    const status = await waitForStatus(page, /ジオメトリ|失敗/);
    assert(status.startsWith('このモデルには描画可能なジオメトリがありません'), status);
    assert((await text(page, 'diag-stream')) === 'no renderable geometry', 'stream row');
    assert((await page.textContent('#attribution .attr-required')) !== null, 'obligation paragraph missing');
    assert((await page.textContent('#attribution dd')) === 'pass-blt003-IfcStair-aggregating-IfcStairFlight.ifc', 'title');
    await page.screenshot({ path: join(artifacts, 'page-stair.png') });
    await page.locator('#attribution').screenshot({ path: join(artifacts, 'page-stair-notice.png') });
    // The diagnostics are folded away by default; opened for the picture.
    await page.evaluate(() => (document.getElementById('diagnostics-panel').open = true));
    await page.locator('#diagnostics').screenshot({ path: join(artifacts, 'page-stair-diagnostics.png') });
    await page.evaluate(() => (document.getElementById('diagnostics-panel').open = false));
  });

  await test('at 900 px or less the sidebar sits above the view and takes at most 45 % of the height', async () => {
    await page.setViewportSize({ width: 880, height: 700 });
    const [sidebar, view] = await Promise.all([page.locator('#sidebar').boundingBox(), page.locator('#canvas-host').boundingBox()]);
    assert(sidebar.y + sidebar.height <= view.y + 1, `sidebar ${JSON.stringify(sidebar)} view ${JSON.stringify(view)}`);
    assert(sidebar.height <= 0.45 * 700 + 1, `sidebar height ${sidebar.height}`);
    assert(view.height > 300, `view height ${view.height}`);
    await page.screenshot({ path: join(artifacts, 'page-narrow.png') });
    await page.setViewportSize({ width: 1100, height: 720 });
  });

  await page.close();
  assert(pageErrors.length === 0, `page errors: ${pageErrors.join('; ')}`);

  const glue = join(webDir, 'ifc_mesh_wasm.js');
  const hasModule = existsSync(glue) && existsSync(join(webDir, 'ifc_mesh_wasm_bg.wasm'));
  const hasEngine = hasModule && readFileSync(glue, 'utf8').includes('mesh_chunk');
  if (!hasEngine) {
    const why = hasModule ? 'the engine module has no mesh_chunk yet' : 'build/web has no engine module (build/wasm is empty)';
    skip('the real engine streams the synthetic tower', why);
  } else if (!existsSync(join(webDir, TOWER))) {
    skip('the real engine streams the synthetic tower', `fixtures/${TOWER} does not exist yet`);
  } else {
    await test('the real engine streams the synthetic tower; pick, hide and highlight', async () => {
      const real = await context.newPage();
      real.on('pageerror', (error) => pageErrors.push(String(error)));
      await real.goto(`${origin}/index.html`);
      await real.waitForFunction(() => 'quarnix' in window);
      await real.selectOption('#fixture-select', 'synthetic-tower');
      const status = await waitForStatus(real, /読み込み完了|失敗|省略/, 60_000);
      assert(status === '読み込み完了', `${status}: ${await text(real, 'error')} ${await text(real, 'diag-failed')}`);
      assert((await text(real, 'diag-chunks')) === '8 / 8 loaded', await text(real, 'diag-chunks'));
      assert((await text(real, 'diag-guid-parse')) === '7 stripped / 1 full parse', await text(real, 'diag-guid-parse'));
      const { lit, total } = await litPixels(real);
      assert(lit > total * 0.02, `only ${lit} of ${total} pixels drawn`);

      const found = await pickNearCentre(real);
      assert(found, 'nothing under the centre of the view');
      const { hit, x, y } = found;
      assert(typeof hit.identity === 'string' && hit.identity.length > 0, `no identity: ${JSON.stringify(hit)}`);
      await real.mouse.click(x, y);
      assert((await text(real, 'pick-identity')) === hit.identity, `pick row ${await text(real, 'pick-identity')}`);
      assert(await real.evaluate(() => window.quarnix.viewer.highlightVisible), 'overlay not drawn');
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
      await real.close();
    });
  }

  if (hasEngine && existsSync(join(webDir, TOWER))) {
    const capped = readFileSync(glue, 'utf8').includes('maximumMemoryBytes');
    await test(`the real engine in its worker: a truncated file in plain words${capped ? ', and out of memory fails that open alone' : ''}`, async () => {
      const real = await context.newPage();
      real.on('pageerror', (error) => pageErrors.push(String(error)));
      await real.goto(`${origin}/index.html`);
      await real.waitForFunction(() => 'quarnix' in window);
      // Cut in its header, a file cannot open and says so in words; cut in its data, it
      // opens with what it held before the cut, and the status says that too.
      await real.evaluate(async (file) => {
        const bytes = new Uint8Array(await (await fetch(`./${file}`)).arrayBuffer());
        await window.quarnix.app.openBlob('cut.ifc', new Blob([bytes.subarray(0, 120)]));
      }, TOWER);
      const cut = await text(real, 'error');
      assert(cut.startsWith('ファイルが途中で切れています。'), cut);
      // The architecture sample's first half holds drawable products; the tower's
      // shared shapes are at its end.
      const halved = existsSync(join(webDir, 'Building-Architecture.ifc')) ? 'Building-Architecture.ifc' : TOWER;
      await real.evaluate(async (file) => {
        const bytes = new Uint8Array(await (await fetch(`./${file}`)).arrayBuffer());
        await window.quarnix.app.openBlob('cut.ifc', new Blob([bytes.subarray(0, bytes.length >> 1)]));
      }, halved);
      const half = await waitForStatus(real, /ファイルが途中で切れています。読めた部分だけを表示しています|失敗/, 60_000);
      assert(half.includes('ファイルが途中で切れています。読めた部分だけを表示しています'), `half a file: ${half} ${await text(real, 'error')}`);
      const pile = resolve(repo, '..', 'shared', 'bcf', 'cases', 'v2.1', 'Markup', 'MaximumInformation', 'unzipped', 'IfcPile_01.ifc');
      if (existsSync(pile)) {
        // A header string wrapped over two lines, as some writers still write.
        await real.evaluate(async (bytes) => {
          await window.quarnix.app.openBlob('IfcPile_01.ifc', new Blob([new Uint8Array(bytes)]));
        }, [...readFileSync(pile)]);
        const piles = await waitForStatus(real, /読み込み完了|失敗|省略/, 60_000);
        assert(piles === '読み込み完了', `the pile model: ${piles} ${await text(real, 'error')}`);
      }
      if (capped) {
        await real.evaluate(async (file) => {
          const { app, source } = window.quarnix;
          source.glueOptions = { maximumMemoryBytes: 17 * 1024 * 1024 };
          try {
            await app.openBlob(file, await (await fetch(`./${file}`)).blob());
          } finally {
            source.glueOptions = undefined;
          }
        }, existsSync(join(webDir, OFFICE)) ? OFFICE : TOWER);
        assert((await text(real, 'status')) === '失敗しました', `capped open: ${await text(real, 'status')}`);
        figures.push(`a sample under a 17 MiB cap: ${(await text(real, 'error')).split('\n')[0]}`);
      }
      await real.selectOption('#fixture-select', 'synthetic-tower');
      const status = await waitForStatus(real, /読み込み完了|失敗|省略/, 60_000);
      assert(status === '読み込み完了', `after the failures: ${status} ${await text(real, 'error')}`);
      await real.close();
    });
  }

  if (!measure) {
    skip('figures: picking', 'run with --figures to measure');
  } else {
    await test('figures: picking, a ray against every triangle before and through the chunk hierarchies after', async () => {
      // Boxes of 12 triangles, three storeys: about 150,000 and 1,500,000 triangles.
      for (const boxes of [4167, 41667]) {
        const page = await context.newPage();
        await page.goto(`${origin}/fake/index.html`);
        await page.waitForFunction(() => 'quarnix' in window);
        await page.evaluate(
          (n) => window.quarnix.app.openBytes('boxes.ifc', new TextEncoder().encode(`ISO-10303-21; BOXES=${n}`)),
          boxes,
        );
        await waitForStatus(page, /^読み込み完了$/, 120_000);
        const figure = await page.evaluate(() => {
          const { viewer } = window.quarnix;
          const r = viewer.renderer.domElement.getBoundingClientRect();
          let seed = 7;
          const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
          const points = Array.from({ length: 40 }, () => [r.left + r.width * (0.1 + 0.8 * random()), r.top + r.height * (0.1 + 0.8 * random())]);
          const triangles = viewer.loadedChunks.reduce((sum, c) => sum + c.triangleCount, 0);
          const idleBuilt = viewer.loadedChunks.filter((c) => viewer.picker.hierarchies.has(c)).length;
          let t = performance.now();
          viewer.pickSurface(points[0][0], points[0][1]);
          const firstPickMs = performance.now() - t;
          const { raycaster } = viewer.picker;
          t = performance.now();
          let bruteHits = 0;
          for (const [x, y] of points) {
            raycaster.setFromCamera(viewer.picker.toNdc(x, y), viewer.viewCamera);
            if (raycaster.intersectObjects(viewer.modelRoot.children, false).length > 0) bruteHits++;
          }
          const bruteMs = (performance.now() - t) / points.length;
          const rounds = 10;
          let hits = 0;
          t = performance.now();
          for (let k = 0; k < rounds; k++) for (const [x, y] of points) if (viewer.pickSurface(x, y)) hits++;
          const bvhMs = (performance.now() - t) / (points.length * rounds);
          return {
            triangles,
            chunks: viewer.loadedChunks.length,
            idleBuilt,
            buildMs: viewer.picker.hierarchies.buildMs,
            firstPickMs,
            bruteMs,
            bvhMs,
            bruteHits,
            hits: hits / rounds,
          };
        });
        figures.push(
          `picking at ${figure.triangles.toLocaleString('en')} triangles: brute force ${figure.bruteMs.toFixed(2)} ms a ray, hierarchy ${figure.bvhMs.toFixed(3)} ms a ray ` +
            `(${figure.hits}/${figure.bruteHits} of 40 rays hit; hierarchies ${figure.buildMs.toFixed(0)} ms to build, ${figure.idleBuilt}/${figure.chunks} built while idle before the first pick, first pick ${figure.firstPickMs.toFixed(1)} ms)`,
        );
        await page.close();
      }
    });
  }

  if (!measure) {
    skip('figures: the synthetic office', 'run with --figures to measure');
  } else if (hasEngine && existsSync(join(webDir, OFFICE))) {
    await test('figures: the synthetic office, bytes to first and last chunk, orbit frame rate', async () => {
      const real = await context.newPage();
      await real.goto(`${origin}/index.html`);
      await real.waitForFunction(() => 'quarnix' in window);
      await real.evaluate(() => window.quarnix.source.preload());
      const timing = await openFixtureTimed(real, OFFICE);
      assert(timing.status === '読み込み完了', `office: ${timing.status}`);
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
        `office: ${await text(real, 'diag-chunks')}, vertices ${await text(real, 'diag-vertices')}, triangles ${await text(real, 'diag-triangles')}`,
        `office: first chunk on screen ${timing.firstChunkMs.toFixed(1)} ms after the bytes (open_ifc ${await text(real, 'diag-open')}), last ${timing.totalMs.toFixed(1)} ms`,
        `office: orbit ${fps.toFixed(1)} frames/s (software WebGL, 1100x720)`,
        `office: wasm linear memory ${await text(real, 'diag-linear-bytes')}, model ${await text(real, 'diag-model-bytes')}, plan ${await text(real, 'diag-plan-bytes')}`,
      );
      await real.close();
    });
  }

  if (hasEngine) {
    await test('every packaged sample and corpus file ends in a final page state', async () => {
      const real = await context.newPage();
      real.on('pageerror', (error) => pageErrors.push(String(error)));
      await real.goto(`${origin}/index.html`);
      await real.waitForFunction(() => 'quarnix' in window);
      const samples = await real.evaluate(() =>
        [...document.querySelectorAll('#fixture-select option')].filter((o) => o.value && !o.disabled).map((o) => o.value),
      );
      const corpus = existsSync(corpusDir) ? readdirSync(corpusDir).filter((f) => /\.ifc$/i.test(f)).sort() : [];
      const finalState = /^(読み込み完了|表示予算に達したため|このモデルには描画可能なジオメトリがありません|失敗しました)/;
      for (const item of [...samples.map((id) => ({ id })), ...corpus.map((file) => ({ file }))]) {
        const started = Date.now();
        if (item.id) {
          await real.selectOption('#fixture-select', item.id);
        } else {
          await real.evaluate(async (file) => {
            const bytes = new Uint8Array(await (await fetch(`/corpus/${file}`)).arrayBuffer());
            await window.quarnix.app.openBytes(file, bytes);
          }, item.file);
        }
        const status = await waitForStatus(real, finalState, 120_000);
        const name = item.id ?? `corpus/${item.file}`;
        if (status === '失敗しました') assert((await text(real, 'error')).length > 0, `${name}: failure without words`);
        if (item.id === 'ifc43-stair') assert(status.startsWith('このモデルには描画可能なジオメトリがありません'), `stair: ${status}`);
        if (status !== '失敗しました') {
          // A finished load fills the session diagnostics, with or without geometry.
          for (const id of ['diag-open', 'diag-model-bytes', 'diag-plan-bytes', 'diag-peak-bytes']) {
            assert((await text(real, id)) !== '—', `${name}: ${id} left empty`);
          }
          assert(/ (KiB|MiB|GiB)$/.test(await text(real, 'diag-linear-bytes')), `${name}: linear memory row`);
        }
        figures.push(
          `${name}: ${status.slice(0, 24)} — chunks ${await text(real, 'diag-chunks')}, failed ${(await text(real, 'diag-failed')).slice(0, 80)}, open_ifc ${await text(real, 'diag-open')}, ${Date.now() - started} ms`,
        );
        if (item.id === 'ifc43-building' || item.file === 'duplex.ifc') {
          await real.screenshot({ path: join(artifacts, `${name.replace(/[^a-z0-9.-]+/gi, '_')}.png`) });
        }
      }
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
