// Browser tests of the view's tools on the built page (build/web) with the real engine,
// in Debian's Chromium with software WebGL: drawing on demand, the section plane,
// measurement, the storey plan and the keyboard shortcuts.
//
// Usage: node browser-tests/tools.mjs [--docs]   (after scripts/build-web.sh)
// With --docs it also writes the documentation pictures (docs/images/section.png,
// measure.png, plan-view.png) from the shared corpus's duplex model.

import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { assert, results, test } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..', '..');
const webDir = join(repo, 'build', 'web');
const artifacts = join(repo, 'build', 'test-artifacts');
// Pictures of what changed, for the people who review it (kept apart from the artifacts).
const shots = process.env.QUARNIX_SHOTS ?? join(artifacts, 'shots');
const corpusDir = resolve(repo, '..', 'shared', 'corpus');
const docsImages = join(repo, 'docs', 'images');
const TOWER = 'synthetic-tower-1024p-8s.ifc';
const siteAndSpace = join(repo, 'tests', 'wasm', 'fixtures', 'site-and-space.ifc');
const CLEAR_RGB = [0x11, 0x15, 0x1b];
const writeDocs = process.argv.includes('--docs');
const CHROMIUM = '/usr/bin/chromium';

if (!existsSync(join(webDir, 'index.html')) || !existsSync(join(webDir, 'ifc_mesh_wasm.js'))) {
  console.log('tool tests: build/web with the engine module is missing; run scripts/build-web.sh after the wasm build');
  console.log('0 passed, 0 failed');
  process.exit(0);
}
if (!existsSync(CHROMIUM)) {
  console.error(`tool tests: ${CHROMIUM} is missing; install Debian's chromium package`);
  process.exit(1);
}
mkdirSync(artifacts, { recursive: true });
mkdirSync(shots, { recursive: true });

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.css': 'text/css',
};

function serve() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname);
    const send = (status, type, body) => {
      response.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
      response.end(body);
    };
    const [root, relative] = path.startsWith('/corpus/') ? [corpusDir, path.slice('/corpus'.length)] : [webDir, path];
    const file = resolve(root, `.${relative.endsWith('/') ? `${relative}index.html` : relative}`);
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) return send(404, 'text/plain', 'not found');
    send(200, MIME[extname(file)] ?? 'application/octet-stream', readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

/** Opens a file served at `url` through the controller and waits for the end of the load. */
async function openModel(page, url) {
  const status = await page.evaluate(async (u) => {
    const bytes = new Uint8Array(await (await fetch(u)).arrayBuffer());
    await window.quarnix.app.openBytes(u.split('/').pop(), bytes);
    return document.getElementById('status').textContent;
  }, url);
  assert(status === '読み込み完了', `open ${url}: ${status}`);
}

/**
 * Draws a still frame and counts the pixels that differ from the background, per
 * horizontal half; the cut faces of a section (its caps, the insides seen through it)
 * are counted apart (topCut, bottomCut), being the cut rather than geometry kept.
 */
async function litPixels(page) {
  return page.evaluate((clear) => {
    const { viewer } = window.quarnix;
    viewer.drawStill();
    const gl = viewer.renderer.getContext();
    const w = gl.drawingBufferWidth;
    const h = gl.drawingBufferHeight;
    const px = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
    let top = 0;
    let bottom = 0;
    let topCut = 0;
    let bottomCut = 0;
    for (let i = 0; i < px.length; i += 4) {
      const lit = Math.abs(px[i] - clear[0]) + Math.abs(px[i + 1] - clear[1]) + Math.abs(px[i + 2] - clear[2]) > 12;
      const cut = px[i] > 90 && px[i] > 1.6 * px[i + 1] && px[i] > 1.6 * px[i + 2];
      if (!lit) continue;
      // Rows are read bottom up.
      const upper = i / 4 / w >= h / 2;
      if (cut && upper) topCut++;
      else if (cut) bottomCut++;
      else if (upper) top++;
      else bottom++;
    }
    return { top, bottom, topCut, bottomCut };
  }, CLEAR_RGB);
}

/**
 * A page position near (fx, fy) (fractions of the view) where something is drawn,
 * searched in rings outwards, with what a pick there finds.
 */
async function findHit(page, fx, fy) {
  return page.evaluate(
    ({ fx, fy }) => {
      const { viewer } = window.quarnix;
      const r = viewer.renderer.domElement.getBoundingClientRect();
      for (let ring = 0; ring < 30; ring++) {
        const steps = Math.max(1, ring * 6);
        for (let k = 0; k < steps; k++) {
          const a = (k / steps) * 2 * Math.PI;
          const x = r.left + r.width * fx + Math.cos(a) * ring * 8;
          const y = r.top + r.height * fy + Math.sin(a) * ring * 8;
          const surface = viewer.pickSurface(x, y);
          if (surface) return { x, y, surface };
        }
      }
      return null;
    },
    { fx, fy },
  );
}

/** Jumps straight to a preset view (no camera move) and waits for the view to settle. */
async function presetView(page, view) {
  await page.evaluate((v) => {
    const { viewer } = window.quarnix;
    viewer.setPresetView(v, 0);
    viewer.setOrthographic(false);
  }, view);
}

const server = await serve();
const origin = `http://127.0.0.1:${server.address().port}`;
const profile = mkdtempSync(join(tmpdir(), 'quarnix-tools-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM,
  headless: true,
  viewport: { width: 1100, height: 720 },
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu', '--no-first-run'],
});

try {
  console.log('tool tests (Chromium, software WebGL, real engine)');
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => window.quarnix && window.quarnix.benchmark);
  await openModel(page, `./${TOWER}`);

  await test('drawing on demand: no frames while idle, every frame of the benchmark orbit', async () => {
    await page.waitForTimeout(400);
    const idle = await page.evaluate(
      () =>
        new Promise((done) => {
          const { viewer } = window.quarnix;
          const before = viewer.framesDrawn;
          setTimeout(() => done(viewer.framesDrawn - before), 1000);
        }),
    );
    assert(idle === 0, `${idle} frames drawn while idle`);
    const orbit = await page.evaluate(async () => {
      const { viewer, benchmark } = window.quarnix;
      const before = viewer.framesDrawn;
      const result = await benchmark.orbit(2000);
      return { ...result, drawn: viewer.framesDrawn - before };
    });
    assert(orbit.frames >= 3 && orbit.drawn >= orbit.frames, `orbit ${JSON.stringify(orbit)}`);
    // A selection asks for a frame too.
    const afterSelect = await page.evaluate(
      () =>
        new Promise((done) => {
          const { viewer } = window.quarnix;
          setTimeout(() => {
            const before = viewer.framesDrawn;
            viewer.highlightInstance(0, viewer.loadedChunks.map((c) => c.chunkId));
            requestAnimationFrame(() => requestAnimationFrame(() => done(viewer.framesDrawn - before)));
          }, 300);
        }),
    );
    assert(afterSelect >= 1, 'no frame after a selection');
    await page.evaluate(() => window.quarnix.viewer.clearHighlight());
  });

  await test('section plane: geometry beyond the plane is cut away, and flipping keeps the other side', async () => {
    await presetView(page, 'front');
    const whole = await litPixels(page);
    assert(whole.top > 1000 && whole.bottom > 1000, `front view ${JSON.stringify(whole)}`);
    await page.click('#tool-section');
    await page.click('#section-axis-z');
    await page.evaluate(() => window.quarnix.tools.setSection({ fraction: 0.5, flip: false }));
    const below = await litPixels(page);
    await page.evaluate(() => window.quarnix.tools.setSection({ flip: true }));
    const above = await litPixels(page);
    assert(below.top < whole.top * 0.2, `upper half still drawn with the top cut away: ${JSON.stringify({ whole, below })}`);
    // What is kept shows, its cut faces included (drawn closed now, a few thin edges of
    // the kept half read a shade apart from the whole view's, hence the margin).
    assert(below.bottom + below.bottomCut > whole.bottom * 0.7, `lower half lost: ${JSON.stringify({ whole, below })}`);
    assert(above.bottom < whole.bottom * 0.2 && above.top + above.topCut > whole.top * 0.8, `flipped: ${JSON.stringify({ whole, above })}`);
    // Nothing cut away can be picked.
    const picked = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      const r = viewer.renderer.domElement.getBoundingClientRect();
      const hit = viewer.pick(r.left + r.width / 2, r.top + r.height * 0.7);
      return hit ? hit.pointMm[2] : null;
    });
    const cutAtMm = await page.evaluate(() => {
      const b = window.quarnix.viewer.modelBoundsMm;
      return (b[2] + b[5]) / 2;
    });
    assert(picked === null || picked >= cutAtMm - 1, `picked at z ${picked} below the kept half from ${cutAtMm}`);
    await page.click('#tool-section');
    assert(await page.evaluate(() => window.quarnix.viewer.clipPlaneCount === 0), 'section left on');
  });

  await test('a section through the walls draws their cut closed: a top view shows the cap where the walls are', async () => {
    await presetView(page, 'top');
    await page.evaluate(() => window.quarnix.viewer.setOrthographic(true));
    // Through the lowest storey, so what stands on its floor is cut. The insides seen
    // through the cut are painted the background colour here, so that only the caps can
    // show the cut solids (without them, cut solids vanish from a top view).
    await page.evaluate(() => {
      const { viewer, tools } = window.quarnix;
      viewer.clipping.cutColourUniform.value.setHex(0x11151b);
      tools.setSection({ axis: 'z', fraction: 0.06, flip: false });
    });
    // The cap colour is what litPixels counts as the cut, in either half.
    const capPixels = async () => {
      const { topCut, bottomCut } = await litPixels(page);
      return { cap: topCut + bottomCut, caps: await page.evaluate(() => window.quarnix.viewer.caps.count) };
    };
    const capped = await capPixels();
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'section-cap.png') });
    // The same cut without its caps: only the insides seen through it are coloured.
    await page.evaluate(() => {
      window.quarnix.viewer.caps.clear();
    });
    const open = await capPixels();
    assert(capped.caps === 1, `caps ${capped.caps}`);
    assert(capped.cap > 500 && open.cap < capped.cap / 5, `cap pixels ${JSON.stringify({ capped, open })}`);
    await page.evaluate(() => window.quarnix.viewer.clipping.cutColourUniform.value.setHex(0xd9534f));
    await page.click('#tool-section');
    // A box around a selected element: one cap per face of the box, each cut by the others.
    await presetView(page, 'iso');
    const hit = await findHit(page, 0.5, 0.5);
    assert(hit !== null, 'nothing to select for the box');
    await page.evaluate((i) => window.quarnix.app.select({ instanceIndex: i.instanceIndex, identity: i.identity, storeyLevel: i.storeyLevel, storeyName: i.storeyName, chunkIds: [i.chunkId] }, false), hit.surface.hit);
    await page.click('#tool-section-box');
    const boxed = await capPixels();
    await page.screenshot({ path: join(artifacts, 'section-box-caps.png') });
    assert(boxed.caps === 6, `box caps ${boxed.caps}`);
    await page.click('#tool-section-box');
    await page.evaluate(() => window.quarnix.app.select(null, false));
    assert(await page.evaluate(() => window.quarnix.viewer.caps.count === 0), 'caps left after the box');
    await page.evaluate(() => window.quarnix.viewer.setOrthographic(false));
  });

  await test('measurement between two vertices reads their distance in metres', async () => {
    await presetView(page, 'top');
    // The top corners of a wall of the top storey: nothing stands above them.
    const corners = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      const top = viewer.loadedChunks.reduce((a, b) => (b.storeyLevel > a.storeyLevel ? b : a));
      const instance = top.instanceIndex[2];
      const [x0, y0, , x1, y1, z1] = viewer.instanceBoundsMm(instance, [top.chunkId]);
      const p = [x0, y0, z1];
      const q = x1 - x0 >= y1 - y0 ? [x1, y0, z1] : [x0, y1, z1];
      return { p, q, sp: viewer.projectMm(p), sq: viewer.projectMm(q) };
    });
    const inward = [Math.sign(corners.sq[0] - corners.sp[0]) * 2, Math.sign(corners.sq[1] - corners.sp[1]) * 2];
    await page.click('#tool-measure');
    // A few pixels off each corner: the click snaps onto it.
    await page.mouse.click(corners.sp[0] + inward[0], corners.sp[1] + inward[1]);
    await page.mouse.click(corners.sq[0] - inward[0], corners.sq[1] - inward[1]);
    const expected = Math.hypot(...corners.p.map((c, k) => c - corners.q[k]));
    const readout = await page.textContent('#measure-readout');
    const shown = `${(expected / 1000).toFixed(3)} m`;
    assert(readout.startsWith(shown), `readout "${readout}", expected ${shown}`);
    assert((await page.textContent('#pick-identity')) === '—', 'a measuring click selected an element');
    await page.keyboard.press('Escape');
    assert(await page.isHidden('#measure-readout'), 'Escape left the measurement up');
  });

  await test('the plan of the first storey draws its walls, and a click on one selects it in 3D', async () => {
    await page.click('#tool-plan');
    await page.waitForFunction(() => document.querySelectorAll('#plan-canvas polygon.plan-cut').length > 0, null, {
      timeout: 30_000,
    });
    const storey = await page.$eval('#plan-storey', (s) => s.selectedOptions[0].textContent);
    assert(storey.startsWith('Level 0'), `storey ${storey}`);
    const walls = await page.$$('#plan-canvas polygon.plan-cut');
    assert(walls.length >= 100, `${walls.length} cut outlines`);
    const wall = walls[5];
    const guid = await wall.getAttribute('data-guid');
    const box = await wall.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    assert((await page.textContent('#pick-identity')) === guid, `3D selection ${await page.textContent('#pick-identity')} for ${guid}`);
    assert(await page.evaluate(() => window.quarnix.viewer.highlightVisible), 'no selection overlay in 3D');
    assert((await wall.getAttribute('class')).includes('plan-selected'), 'outline not marked');
    const svg = await page.evaluate(() => window.quarnix.tools.planSvg());
    assert(svg.startsWith('<svg xmlns="http://www.w3.org/2000/svg"') && svg.includes(guid), 'exported SVG');
    await page.screenshot({ path: join(artifacts, 'tools-plan.png') });
    await page.click('#plan-close');
  });

  await test('shortcuts: hide, show all, isolate, fit without unhiding, Escape; never while typing', async () => {
    const selected = await page.evaluate(() => {
      const { app } = window.quarnix;
      return app.currentSelection?.instanceIndex ?? null;
    });
    assert(selected !== null, 'no selection to work on');
    const visible = (i) => page.evaluate((k) => window.quarnix.viewer.isInstanceVisible(k), i);
    const other = selected === 0 ? 1 : 0;

    // Typing in the tree's search box is typing.
    const search = await page.$('#hierarchy input');
    if (search) {
      await search.focus();
      await page.keyboard.press('h');
      assert(await visible(selected), 'a key typed in a field hid the selection');
      await search.evaluate((input) => {
        input.value = '';
        input.dispatchEvent(new Event('input', { bubbles: true }));
        input.blur();
      });
    }
    await page.locator('#canvas-host canvas').focus().catch(() => {});
    await page.evaluate(() => document.activeElement?.blur?.());
    await page.keyboard.press('h');
    assert(!(await visible(selected)), 'h did not hide the selection');
    assert(await page.evaluate(() => window.quarnix.viewer.selectionOutlineVisible), 'hidden selection lost its outline');
    await page.keyboard.press('f');
    await page.waitForFunction(() => !window.quarnix.viewer.cameraMoving);
    assert(!(await visible(selected)), 'fit brought the hidden element back');
    await page.keyboard.press('a');
    assert(await visible(selected), 'a did not show all');
    await page.keyboard.press('i');
    assert((await visible(selected)) && !(await visible(other)), 'i did not isolate');
    await page.keyboard.press('Shift+H');
    assert(await visible(other), 'shift+h did not show all');
    await page.keyboard.press('?');
    assert(await page.isVisible('#shortcut-help'), 'no help');
    await page.keyboard.press('Escape');
    assert(await page.isHidden('#shortcut-help'), 'Escape left the help up');
    await page.keyboard.press('Escape');
    assert((await page.textContent('#pick-identity')) === '—', 'Escape kept the selection');
    await page.keyboard.press('5');
    assert(await page.evaluate(() => window.quarnix.viewer.isOrthographic), '5 did not switch to orthographic');
    await page.keyboard.press('p');
    assert(!(await page.evaluate(() => window.quarnix.viewer.isOrthographic)), 'p did not switch back');
  });

  await test('zoom about the cursor keeps the point under it, and the distance stays within reach', async () => {
    await presetView(page, 'iso');
    const found = await findHit(page, 0.35, 0.6);
    assert(found, 'nothing drawn near the cursor');
    const r = { x: found.x, y: found.y, point: found.surface.hit.pointMm };
    await page.mouse.move(r.x, r.y);
    await page.mouse.wheel(0, -300);
    const after = await page.evaluate((p) => window.quarnix.viewer.projectMm(p), r.point);
    assert(Math.hypot(after[0] - r.x, after[1] - r.y) < 2, `point moved to ${after} from ${r.x},${r.y}`);
    for (let i = 0; i < 40; i++) await page.mouse.wheel(0, 500);
    const far = await page.evaluate(() => {
      const { viewer } = window.quarnix;
      const b = viewer.modelBoundsMm;
      const diagonal = Math.hypot(b[3] - b[0], b[4] - b[1], b[5] - b[2]) / 1000;
      return viewer.camera.position.distanceTo(viewer.controls.target) / diagonal;
    });
    assert(far <= 6.0001, `zoomed out to ${far} diagonals`);
  });

  await test('site and rooms: the terrain shows, a room is hidden until the class panel shows it, and picking it gives its area', async () => {
    const bytes = [...readFileSync(siteAndSpace)];
    const status = await page.evaluate(async (b) => {
      await window.quarnix.app.openBytes('site-and-space.ifc', new Uint8Array(b));
      return document.getElementById('status').textContent;
    }, bytes);
    assert(status === '読み込み完了', `open the site fixture: ${status}`);
    const shown = (cls) => page.isChecked(`#class-filter input[data-class="${cls}"]`);
    const states = [await shown('IfcSite'), await shown('IfcSpace'), await shown('IfcSpatialZone'), await shown('IfcWall')];
    assert(JSON.stringify(states) === '[true,false,false,true]', `site, space, zone, wall shown: ${states}`);

    // Where a model point (millimetres) falls on the page, and what a pick there finds, in
    // one step once the view has settled (a class change or a preset view may draw first).
    const probe = async (mm) => {
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      return page.evaluate((m) => {
        const { viewer } = window.quarnix;
        const [cx, cy, cz] = viewer.modelCenter;
        const p = viewer.camera.position.clone().set((m[0] - cx) / 1000, (m[1] - cy) / 1000, (m[2] - cz) / 1000);
        p.project(viewer.camera);
        const r = viewer.renderer.domElement.getBoundingClientRect();
        const x = r.left + ((p.x + 1) / 2) * r.width;
        const y = r.top + ((1 - p.y) / 2) * r.height;
        return { x, y, picked: viewer.pick(x, y)?.instanceIndex ?? null };
      }, mm);
    };
    // Instances in #id order: the site 0, the slab 1, the room 2, the zone 3, the walls 4-6.
    await presetView(page, 'top');
    const terrain = await probe([-9000, 11000, 1000]);
    assert(terrain.picked === 0, `the terrain is not drawn: ${JSON.stringify(terrain)}`);
    const hidden = await probe([3000, 2000, 2800]);
    assert(hidden.picked === 1, `with rooms hidden the floor is under the pointer: ${JSON.stringify(hidden)}`);

    await presetView(page, 'iso');
    await page.evaluate(() => window.quarnix.viewer.drawStill());
    await page.screenshot({ path: join(shots, 'site-terrain.png') });

    await page.check('#class-filter input[data-class="IfcSpace"]');
    await presetView(page, 'top');
    const room = await probe([3000, 2000, 2800]);
    assert(room.picked === 2, `the shown room is not picked: ${JSON.stringify(room)}`);
    await page.mouse.click(room.x, room.y);
    await page.waitForFunction(() => document.querySelector('#properties .prop-fields')?.textContent.includes('IfcSpace'));
    const rows = await page.$$eval('#properties .prop-row', (all) =>
      all.map((r) => [r.querySelector('dt').textContent, r.querySelector('.prop-value').textContent]),
    );
    const value = (name) => rows.find(([k]) => k === name)?.[1];
    for (const [name, expected] of [
      ['Name', 'R1'],
      ['storey', 'Ground floor (IfcBuildingStorey)'],
      ['NetFloorArea', '24 m²'],
      ['GrossVolume', '67.2 m³'],
    ]) {
      assert(value(name) === expected, `${name}: ${value(name)}`);
    }
    // The picked room, see-through, brought close, with its quantities in sight beside the view.
    await presetView(page, 'iso');
    await page.click('#focus-selection');
    await page.waitForTimeout(1200);
    await page.locator('#properties .prop-row', { hasText: 'GrossVolume' }).scrollIntoViewIfNeeded();
    await page.evaluate(() => window.quarnix.viewer.drawStill());
    await page.screenshot({ path: join(shots, 'space-picked.png') });
  });

  if (writeDocs && existsSync(join(corpusDir, 'duplex.ifc'))) {
    await test('documentation pictures of the duplex model', async () => {
      mkdirSync(docsImages, { recursive: true });
      await openModel(page, '/corpus/duplex.ifc');
      await presetView(page, 'iso');
      await page.evaluate(() => window.quarnix.tools.setSection({ axis: 'z', fraction: 0.45, flip: false }));
      await page.evaluate(() => window.quarnix.viewer.drawStill());
      await page.locator('#canvas-host').screenshot({ path: join(docsImages, 'section.png') });
      await page.click('#tool-section');

      await presetView(page, 'front');
      await page.click('#tool-measure');
      const ends = await page.evaluate(() => {
        const { viewer } = window.quarnix;
        const b = viewer.modelBoundsMm;
        const r = viewer.renderer.domElement.getBoundingClientRect();
        const y = r.top + r.height * 0.55;
        let left = null;
        let right = null;
        for (let x = r.left + 10; x < r.right - 10; x += 4) {
          if (viewer.pick(x, y)) {
            left ??= x;
            right = x;
          }
        }
        return { left, right, y, b };
      });
      await page.mouse.click(ends.left + 2, ends.y);
      await page.mouse.click(ends.right - 2, ends.y);
      await page.evaluate(() => window.quarnix.viewer.drawStill());
      await page.locator('#canvas-host').screenshot({ path: join(docsImages, 'measure.png') });
      await page.keyboard.press('Escape');

      await page.click('#tool-plan');
      await page.waitForFunction(() => document.querySelectorAll('#plan-canvas [data-guid]').length > 0, null, { timeout: 30_000 });
      // The ground floor shows more than the foundation storey listed first.
      const level1 = await page.$$eval('#plan-storey option', (options) => options.find((o) => o.textContent.startsWith('Level 1'))?.value);
      if (level1 !== undefined) {
        await page.selectOption('#plan-storey', level1);
        await page.waitForFunction(() => document.getElementById('plan-status').textContent.endsWith('lines'));
      }
      const wall = await page.$('#plan-canvas polygon.plan-cut');
      if (wall) {
        const box = await wall.boundingBox();
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      }
      await page.screenshot({ path: join(docsImages, 'plan-view.png') });
    });
  }
  if (errors.length > 0) {
    results.push({ name: 'harness', ok: false });
    console.log(`  ✗ page errors: ${errors.join('; ')}`);
  }
} catch (error) {
  results.push({ name: 'harness', ok: false });
  console.log(`  ✗ harness: ${error?.stack ?? error}`);
} finally {
  await context.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}

const failed = results.filter((r) => !r.ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
