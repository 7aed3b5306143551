import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DoubleSide, FrontSide, SRGBColorSpace, ShaderLib, type DataTexture, type MeshLambertMaterial } from 'three';
import {
  FOCUS_PADDING,
  MIN_FOCUS_RADIUS_M,
  MODEL_COLOR,
  MODEL_PROGRAM_CACHE_KEY,
  VISIBILITY_TEXTURE_WIDTH,
  Viewer,
  blobWindow,
  planDrawGroups,
} from './renderer';
import { boxProduct, encodeChunk } from './test-support/mesh-encoder';
import type { Rgba } from './styles';
import type { ChunkHeader } from './types';

// WebGL is not available here: the drawing surface is replaced by a stand-in whose
// frame loop the test drives by hand. Everything else is the real library.
vi.mock('three', async (importOriginal) => {
  const three = await importOriginal<typeof import('three')>();
  class FakeRenderer {
    domElement = document.createElement('canvas');
    loop: (() => void) | null = null;
    disposed = false;
    setPixelRatio() {}
    setClearColor() {}
    setSize() {}
    setAnimationLoop(loop: (() => void) | null) {
      this.loop = loop;
    }
    render() {}
    dispose() {
      this.disposed = true;
    }
  }
  return { ...three, WebGLRenderer: FakeRenderer };
});

interface FakeSurface {
  domElement: HTMLCanvasElement;
  loop: (() => void) | null;
  disposed: boolean;
}

let host: HTMLElement;
let viewer: Viewer;
let clock = 0;

function surface(): FakeSurface {
  return viewer.renderer as unknown as FakeSurface;
}

function frame(atMs: number): void {
  clock = atMs;
  surface().loop?.();
}

beforeEach(() => {
  clock = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
  host = document.createElement('div');
  document.body.appendChild(host);
  viewer = new Viewer(host, { grid: true });
  vi.spyOn(surface().domElement, 'getBoundingClientRect').mockReturnValue({
    left: 0,
    top: 0,
    width: 100,
    height: 100,
    right: 100,
    bottom: 100,
    x: 0,
    y: 0,
    toJSON: () => ({}),
  });
});

afterEach(() => {
  viewer.dispose();
  host.remove();
  vi.restoreAllMocks();
});

/** Points the camera at a world-millimetre point from 1 m south and 2 m above. */
function lookAtMm(x: number, y: number, z: number): void {
  const [cx, cy, cz] = viewer.modelCenter;
  const target = [(x - cx) / 1000, (y - cy) / 1000, (z - cz) / 1000] as const;
  viewer.camera.position.set(target[0], target[1] - 1, target[2] + 2);
  viewer.camera.lookAt(target[0], target[1], target[2]);
  viewer.camera.updateMatrixWorld();
}

/** A 1 m box chunk at a given height (mm), owned by one instance. */
function boxChunk(chunkId: number, instance: number, z0: number) {
  return encodeChunk(chunkId, chunkId + 1, [boxProduct(instance, [0, 0, z0], [1000, 1000, z0 + 1000])]);
}

describe('Viewer chunks', () => {
  it('dequantises through the object transform and picks the world point', () => {
    // One quad at q.z = 6 spanning q (0, 0)..(4000, 8000), origin (1000, 2000, 0), 0.5 mm steps.
    const blob = new Uint8Array(4 * 12 + 6 * 2);
    const view = new DataView(blob.buffer);
    const corners = [
      [0, 0],
      [4000, 0],
      [4000, 8000],
      [0, 8000],
    ];
    corners.forEach(([qx, qy], v) => {
      view.setUint16(v * 12, qx!, true);
      view.setUint16(v * 12 + 2, qy!, true);
      view.setUint16(v * 12 + 4, 6, true);
      view.setUint32(v * 12 + 8, 1, true);
    });
    [0, 1, 2, 0, 2, 3].forEach((i, k) => view.setUint16(48 + k * 2, i, true));
    const header: ChunkHeader = {
      chunk_id: 5,
      storey_level: 2,
      bucket: null,
      quant_origin_mm: [1000, 2000, 0],
      quant_scale_mm: 0.5,
      bbox_mm: [1000, 2000, 3, 3000, 6000, 3],
      vertices: { byte_offset: 0, count: 4 },
      indices: { byte_offset: 48, count: 6, index_type: 'u16' },
      triangle_count: 2,
    };
    viewer.setModelBounds([0, 0, 0, 4000, 8000, 3000], true);
    viewer.setGuidTable(['first', 'second']);
    const chunk = viewer.addChunk(header, blob, {
      chunk_id: 5,
      storey_level: 2,
      storey_name: 'Level 1',
      bbox_mm: header.bbox_mm,
      element_count: 1,
      est_vertex_count: 4,
    });
    expect(chunk.mesh.name).toBe('chunk-5');
    expect(chunk.mesh.position.toArray()).toEqual([-1000, -2000, -1500]);
    expect(chunk.mesh.scale.x).toBe(0.5 * 65535);
    expect(chunk.instanceIndex.buffer).toBe(blob.buffer);

    lookAtMm(1001, 2002, 3);
    const hit = viewer.pick(50, 50);
    expect(hit).toMatchObject({ chunkId: 5, storeyLevel: 2, storeyName: 'Level 1', instanceIndex: 1, identity: 'second' });
    hit!.pointMm.forEach((c, axis) => expect(c).toBeCloseTo([1001, 2002, 3][axis]!, 2));
    expect(viewer.instanceBoundsMm(1, [5])).toEqual([1000, 2000, 3, 3000, 6000, 3]);
    expect(viewer.instanceBoundsMm(0, [5])).toBeNull();
    // The pick went through the chunk's hierarchy, which left its triangles in draw order.
    expect(viewer.picker.hierarchies.has(chunk)).toBe(true);
    expect([...(chunk.mesh.geometry.index!.array as Uint16Array)]).toEqual([0, 1, 2, 0, 2, 3]);
  });

  it('fails a chunk whose range lies outside its blob and leaves the scene unchanged', () => {
    const { header } = encodeChunk(0, 1, [boxProduct(0, [0, 0, 0], [1, 1, 1])]);
    const bad = { ...header, vertices: { byte_offset: 0, count: 10 } };
    expect(() => viewer.addChunk(bad, new Uint8Array(96))).toThrowError(
      'chunk byte range [0, 120) is outside the 96-byte blob',
    );
    expect(viewer.loadedChunks).toEqual([]);
    expect(viewer.modelRoot.children).toEqual([]);
  });

  it('copies a misaligned range and draws the same triangles as an aligned one', () => {
    const aligned = boxChunk(0, 0, 0);
    const shifted = encodeChunk(1, 1, [boxProduct(0, [0, 0, 0], [1000, 1000, 1000])], 2);
    const a = viewer.addChunk(aligned.header, aligned.blob);
    const b = viewer.addChunk(shifted.header, shifted.blob);
    expect(b.vertexU16.buffer).not.toBe(shifted.blob.buffer);
    expect([...b.vertexU16]).toEqual([...a.vertexU16]);
    expect([...b.indexArray]).toEqual([...a.indexArray]);
    expect(viewer.instanceBoundsMm(0, [1])).toEqual(viewer.instanceBoundsMm(0, [0]));
  });
});

describe('blobWindow', () => {
  const blob = new Uint8Array(new ArrayBuffer(32), 4, 24).map((_, i) => i);
  it.each([
    ['an aligned 32-bit range in place', 4, 8, 4, true],
    ['an even but not 4-aligned 32-bit range as a copy', 2, 8, 4, false],
    ['an even 16-bit range in place', 2, 8, 2, true],
  ])('views %s', (_what, offset, length, alignment, inPlace) => {
    const window = blobWindow(blob, offset, length, alignment);
    expect([...window]).toEqual([...blob.subarray(offset, offset + length)]);
    expect(window.buffer === blob.buffer).toBe(inPlace);
    expect(window.byteOffset % alignment).toBe(0);
  });

  it('rejects a negative offset', () => {
    expect(() => blobWindow(blob, -2, 4, 2)).toThrowError('chunk byte range [-2, 2) is outside the 24-byte blob');
  });
});

describe('Viewer picking and selection', () => {
  function stackedStoreys() {
    viewer.setModelBounds([0, 0, 0, 1000, 1000, 3000], true);
    viewer.setGuidTable(['ground', 'upper']);
    for (const [id, instance, z0] of [
      [0, 0, 0],
      [1, 1, 2000],
    ] as const) {
      const c = boxChunk(id, instance, z0);
      viewer.addChunk(c.header, c.blob);
    }
    // Looking down through the upper box onto the ground box.
    const [cx, cy, cz] = viewer.modelCenter;
    viewer.camera.position.set((500 - cx) / 1000, (500 - cy) / 1000 - 0.01, 10);
    viewer.camera.lookAt((500 - cx) / 1000, (500 - cy) / 1000, -cz / 1000);
    viewer.camera.updateMatrixWorld();
  }

  it('picks through hidden storeys to the first visible chunk behind them', () => {
    stackedStoreys();
    expect(viewer.pick(50, 50)?.identity).toBe('upper');
    viewer.setChunksVisible([1, 99], false);
    expect(viewer.pick(50, 50)?.identity).toBe('ground');
    viewer.setChunksVisible([0], false);
    expect(viewer.pick(50, 50)).toBeNull();
    viewer.showAllChunks();
    expect(viewer.pick(50, 50)?.chunkId).toBe(1);
  });

  it('skips instances hidden by the visibility rule when picking, and hides their wash but not their outline', () => {
    stackedStoreys();
    viewer.highlightInstance(1, [1]);
    viewer.setInstanceVisibility((i) => i !== 1);
    expect(viewer.isInstanceVisible(1)).toBe(false);
    expect(viewer.pick(50, 50)?.identity).toBe('ground');
    expect(viewer.highlightVisible).toBe(false);
    expect(viewer.selectionOutlineVisible).toBe(true);
    viewer.setInstanceVisibility(null);
    expect(viewer.pick(50, 50)?.identity).toBe('upper');
    expect(viewer.highlightVisible).toBe(true);
  });

  it('keeps the visibility rule across a new identity table, sizing the texture rows to it', () => {
    viewer.setInstanceVisibility((i) => i % 2 === 0);
    const table = Array.from({ length: VISIBILITY_TEXTURE_WIDTH + 5 }, (_, i) => `g${i}`);
    viewer.setGuidTable(table);
    const texture = (viewer.visibility.uniform as { value: DataTexture }).value;
    expect([texture.image.width, texture.image.height]).toEqual([VISIBILITY_TEXTURE_WIDTH, 2]);
    expect([0, 1, VISIBILITY_TEXTURE_WIDTH + 3, VISIBILITY_TEXTURE_WIDTH + 4].map((i) => viewer.isInstanceVisible(i))).toEqual([
      true,
      false,
      false,
      true,
    ]);
    // Past the table nothing is known to hide.
    expect(viewer.isInstanceVisible(2 * VISIBILITY_TEXTURE_WIDTH + 1)).toBe(true);
    viewer.clear();
    expect(viewer.isInstanceVisible(1)).toBe(true);
  });

  it('returns none on a zero-size canvas', () => {
    stackedStoreys();
    vi.mocked(surface().domElement.getBoundingClientRect).mockReturnValue(new DOMRect(0, 0, 0, 100));
    expect(viewer.pick(50, 50)).toBeNull();
  });

  it('rebuilds the overlay only when the instance or the chunk list changes', () => {
    stackedStoreys();
    expect(viewer.highlightInstance(1, [1, 0])).toBe(true);
    const first = viewer.modelRoot.getObjectByName('selection-overlay');
    expect(viewer.highlightInstance(1, [1, 0])).toBe(true);
    expect(viewer.modelRoot.getObjectByName('selection-overlay')).toBe(first);
    expect(viewer.highlightInstance(1, [0, 1])).toBe(true);
    const second = viewer.modelRoot.getObjectByName('selection-overlay');
    expect(second).not.toBe(first);
    expect(first?.parent).toBeNull();
    // 12 triangles of the box; the outline keeps its 12 edges, not the face diagonals.
    const [fill, edges] = second!.children as [any, any];
    expect(fill.geometry.getAttribute('position').count).toBe(36);
    expect(edges.geometry.getAttribute('position').count).toBe(24);
    expect(fill.renderOrder).toBe(999);
    expect(edges.renderOrder).toBe(1000);
  });

  it('removes the previous overlay when the new element has no loaded triangle', () => {
    stackedStoreys();
    viewer.highlightInstance(1, [1]);
    expect(viewer.highlightInstance(7, [1])).toBe(false);
    expect(viewer.modelRoot.getObjectByName('selection-overlay')).toBeUndefined();
  });

  it('hides the overlay with every chunk of its element and shows it with one', () => {
    stackedStoreys();
    viewer.highlightInstance(1, [1, 0]);
    viewer.setChunksVisible([0], false);
    expect(viewer.highlightVisible).toBe(true);
    viewer.setChunksVisible([1], false);
    expect(viewer.highlightVisible).toBe(false);
    viewer.setChunksVisible([0], true);
    expect(viewer.highlightVisible).toBe(true);
  });

  it('forgets chunks, overlay and identities on clear', () => {
    stackedStoreys();
    viewer.highlightInstance(1, [1]);
    const geometry = viewer.loadedChunks[0]!.mesh.geometry;
    const disposed = vi.fn();
    geometry.addEventListener('dispose', disposed);
    viewer.clear();
    expect(disposed).toHaveBeenCalled();
    expect(viewer.loadedChunks).toEqual([]);
    expect(viewer.modelRoot.children).toEqual([]);
    expect(viewer.pick(50, 50)).toBeNull();
    expect(viewer.modelCenter).toEqual([0, 0, 0]);
    // The identity table went too: a chunk added afterwards picks without an identity.
    const c = boxChunk(1, 1, 2000);
    viewer.setModelBounds([0, 0, 0, 1000, 1000, 3000], false);
    viewer.addChunk(c.header, c.blob);
    lookAtMm(500, 500, 3000);
    expect(viewer.pick(50, 50)).toMatchObject({ instanceIndex: 1, identity: null });
  });
});

describe('Viewer colours', () => {
  const glass: Rgba = [120, 170, 220, 64];
  const grey: Rgba = [204, 204, 204, 255];

  /** Two boxes in one chunk (36 indices each): the first grey, the second glass. */
  function twoBoxChunk(chunkId: number, palette: Rgba[], runs: [number, number, number][]) {
    const c = encodeChunk(chunkId, 1, [
      boxProduct(0, [0, 0, 0], [1000, 1000, 1000]),
      boxProduct(1, [0, 0, 2000], [1000, 1000, 3000]),
    ]);
    viewer.setModelBounds([0, 0, 0, 1000, 1000, 3000], false);
    return viewer.addChunk(c.header, c.blob, null, { chunk_id: chunkId, palette, runs });
  }

  it('turns runs into draw groups over one material per palette entry, shared across chunks', () => {
    const a = twoBoxChunk(0, [grey, glass], [
      [0, 36, 0],
      [36, 36, 1],
    ]);
    const b = twoBoxChunk(1, [glass, grey], [
      [0, 36, 1],
      [36, 36, 0],
    ]);
    expect(a.styled).toBe(true);
    expect(a.mesh.geometry.groups).toEqual([
      { start: 0, count: 36, materialIndex: 0 },
      { start: 36, count: 36, materialIndex: 1 },
    ]);
    const [aGrey, aGlass] = a.mesh.material as MeshLambertMaterial[];
    const [bGlass, bGrey] = b.mesh.material as MeshLambertMaterial[];
    expect(bGlass).toBe(aGlass);
    expect(bGrey).toBe(aGrey);
    expect(viewer.colourMaterialCount).toBe(2);
    expect([aGrey!.transparent, aGrey!.depthWrite, aGrey!.opacity]).toEqual([false, true, 1]);
    expect([aGlass!.transparent, aGlass!.depthWrite, aGlass!.opacity]).toEqual([true, false, 64 / 255]);
    expect(aGlass!.color.getHex(SRGBColorSpace)).toBe(0x78aadc);
    expect(aGlass!.customProgramCacheKey()).toBe(MODEL_PROGRAM_CACHE_KEY);
  });

  it('draws closed solids single-sided and the double-sided ranges apart, one draw per material', () => {
    const chunk = twoBoxChunk(0, [grey, glass], [
      [0, 36, 0],
      [36, 36, 1],
    ]);
    expect((chunk.mesh.material as MeshLambertMaterial[]).every((m) => m.side === DoubleSide)).toBe(true);
    const c = encodeChunk(1, 1, [
      boxProduct(0, [0, 0, 0], [1000, 1000, 1000]),
      boxProduct(1, [0, 0, 2000], [1000, 1000, 3000]),
    ]);
    // Grey box: its first six triangles open (double-sided); the glass box closed.
    const sided = viewer.addChunk(c.header, c.blob, null, {
      chunk_id: 1,
      palette: [grey, glass],
      runs: [
        [0, 36, 0],
        [36, 36, 1],
      ],
      double_sided: [[0, 18]],
    });
    const materials = sided.mesh.material as MeshLambertMaterial[];
    expect(materials.map((m) => m.side)).toEqual([FrontSide, FrontSide, DoubleSide, DoubleSide]);
    expect(sided.mesh.geometry.groups).toEqual([
      { start: 0, count: 18, materialIndex: 0 },
      { start: 18, count: 36, materialIndex: 1 },
      { start: 54, count: 18, materialIndex: 2 },
    ]);
    // A section shows the insides: both sides while it is on, as before once it is off.
    viewer.setClipPlanesMm([{ normal: [0, 0, -1], pointMm: [0, 0, 500] }]);
    expect(materials.every((m) => m.side === DoubleSide)).toBe(true);
    viewer.setClipPlanesMm(null);
    expect(materials.map((m) => m.side)).toEqual([FrontSide, FrontSide, DoubleSide, DoubleSide]);
  });

  it.each([
    ['already in order: the buffer is kept', [[0, 6, 0], [6, 6, 1]], undefined, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], false],
    ['colours interleaved: reordered by colour', [[0, 3, 1], [3, 3, 0], [6, 6, 1]], undefined, [3, 4, 5, 0, 1, 2, 6, 7, 8, 9, 10, 11], false],
    ['an open middle triangle moves last', [[0, 12, 0]], [[3, 3]], [0, 1, 2, 6, 7, 8, 9, 10, 11, 3, 4, 5], true],
    ['overlapping ranges count once', [[0, 12, 0]], [[0, 6], [3, 6]], [9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8], true],
  ] as const)('orders triangles by material: %s', (_name, runs, doubleSided, order, singleSided) => {
    const indices = new Uint16Array(12).map((_, i) => i);
    const plan = planDrawGroups(
      {
        chunk_id: 0,
        palette: [grey, glass],
        runs: runs.map((r) => [...r] as [number, number, number]),
        ...(doubleSided ? { double_sided: doubleSided.map((r) => [...r] as [number, number]) } : {}),
      },
      indices,
    );
    expect([...plan.indices]).toEqual(order);
    expect(plan.singleSided).toBe(singleSided);
    if (order.every((v, i) => v === i)) expect(plan.indices).toBe(indices);
  });

  it('picks on a coloured chunk and draws a chunk without styles in the model colour', () => {
    twoBoxChunk(0, [grey, glass], [
      [0, 36, 0],
      [36, 36, 1],
    ]);
    lookAtMm(500, 500, 3000);
    expect(viewer.pick(50, 50)?.instanceIndex).toBe(1);
    const plain = boxChunk(1, 2, 5000);
    const chunk = viewer.addChunk(plain.header, plain.blob);
    expect(chunk.styled).toBe(false);
    expect((chunk.mesh.material as MeshLambertMaterial).color.getHex()).toBe(MODEL_COLOR);
    expect(chunk.mesh.geometry.groups).toEqual([]);
  });

  it('disposes the colour materials on clear', () => {
    const chunk = twoBoxChunk(0, [grey, glass], [
      [0, 36, 0],
      [36, 36, 1],
    ]);
    const disposed = vi.fn();
    for (const material of chunk.mesh.material as MeshLambertMaterial[]) material.addEventListener('dispose', disposed);
    viewer.clear();
    expect(disposed).toHaveBeenCalledTimes(2);
    expect(viewer.colourMaterialCount).toBe(0);
  });
});

describe('Viewer camera', () => {
  const fit = (r: number, k: number) => (r / Math.sin((50 * Math.PI) / 360)) * k;

  it('frames a 0.1 m cube as a 0.6 m sphere, from the default direction when on the target', () => {
    viewer.setModelBounds([0, 0, 0, 10000, 10000, 10000], true);
    viewer.camera.position.copy(viewer.controls.target);
    viewer.focusBoundsMm([1000, 1000, 1000, 1100, 1100, 1100], 0);
    const offset = viewer.camera.position.clone().sub(viewer.controls.target);
    expect(offset.length()).toBeCloseTo(fit(MIN_FOCUS_RADIUS_M, FOCUS_PADDING), 9);
    const d = offset.clone().normalize();
    const expected = [1, -1, 0.75].map((c) => c / Math.hypot(1, 1, 0.75));
    d.toArray().forEach((c, i) => expect(c).toBeCloseTo(expected[i]!, 9));
    expect(viewer.controls.target.toArray().map((c) => +c.toFixed(9))).toEqual([-3.95, -3.95, -3.95]);
    expect(viewer.camera.near).toBeCloseTo(Math.max(offset.length() / 100, 0.02), 12);
  });

  it('jumps to the whole-model view on new bounds and tweens on reset', () => {
    viewer.setModelBounds([0, 0, 0, 2000, 2000, 1000], true);
    const r = 0.5 * Math.hypot(2, 2, 1);
    expect(viewer.camera.position.length()).toBeCloseTo(fit(r, 1.15), 9);
    expect(viewer.camera.far).toBeCloseTo(8 * fit(r, 1.15) + 8 * r, 9);
    viewer.focusBoundsMm([0, 0, 0, 100, 100, 100], 0);
    const before = viewer.camera.position.clone();
    viewer.resetView(300);
    frame(150);
    expect(viewer.cameraMoving).toBe(true);
    expect(viewer.camera.position.distanceTo(before)).toBeGreaterThan(0);
    frame(300);
    expect(viewer.cameraMoving).toBe(false);
    expect(viewer.camera.position.length()).toBeCloseTo(fit(r, 1.15), 3);
  });

  it('stops a camera move where it is when the user starts a gesture', () => {
    viewer.setModelBounds([0, 0, 0, 2000, 2000, 1000], true);
    viewer.focusBoundsMm([0, 0, 0, 100, 100, 100], 300);
    frame(100);
    viewer.controls.dispatchEvent({ type: 'start' });
    const held = viewer.camera.position.clone();
    frame(200);
    frame(400);
    expect(viewer.cameraMoving).toBe(false);
    expect(viewer.camera.position.distanceTo(held)).toBeLessThan(1e-9);
  });

  it('leaves the camera alone when focusing an element with no loaded vertex', () => {
    viewer.setModelBounds([0, 0, 0, 1000, 1000, 1000], true);
    const before = viewer.camera.position.clone();
    expect(viewer.focusInstance(3, [0, 1], 0)).toBe(false);
    expect(viewer.camera.position.equals(before)).toBe(true);
  });
});

describe('Viewer drawing on demand', () => {
  it('draws quick frames while things change, one still frame once settled, then stops', () => {
    frame(0);
    frame(16);
    expect(surface().loop).not.toBeNull();
    const drawn = viewer.framesDrawn;
    frame(400);
    expect(viewer.framesDrawn).toBe(drawn + 1);
    expect(surface().loop).toBeNull();
    viewer.requestRender();
    expect(surface().loop).not.toBeNull();
  });

  it('draws a streaming model on a time budget, camera moves at once, and ends on one still frame', () => {
    frame(0);
    frame(400);
    expect(surface().loop).toBeNull();
    const endStream = viewer.beginStreaming();
    viewer.requestRender();
    frame(1000);
    const drawn = viewer.framesDrawn;
    // The next display frame comes a second later: that frame cost a second.
    frame(2000);
    expect(viewer.streamFrameIntervalMs).toBe(5000);
    for (let t = 2100; t < 6000; t += 100) {
      viewer.requestRender();
      frame(t);
    }
    expect(viewer.framesDrawn).toBe(drawn);
    frame(6000);
    expect(viewer.framesDrawn).toBe(drawn + 1);
    frame(7000);
    // The user's camera move is not held back by the stream.
    viewer.requestRender();
    viewer.fitAll(300);
    frame(7100);
    expect(viewer.framesDrawn).toBe(drawn + 2);
    frame(7500);
    frame(7700);
    viewer.requestRender();
    frame(7800);
    expect(viewer.framesDrawn).toBe(drawn + 3);
    // More chunks, then the end: one still frame, no quick frame before it.
    viewer.requestRender();
    endStream();
    endStream();
    expect(viewer.streaming).toBe(false);
    frame(7900);
    expect(viewer.framesDrawn).toBe(drawn + 4);
    expect(surface().loop).toBeNull();
  });

  it('keeps spacing frames while any of two overlapping streams goes on', () => {
    const endOld = viewer.beginStreaming();
    const endNew = viewer.beginStreaming();
    endOld();
    expect(viewer.streaming).toBe(true);
    endNew();
    expect(viewer.streaming).toBe(false);
  });

  it('hides single instances over the visibility rule until everything is shown again', () => {
    viewer.setGuidTable(['a', 'b', 'c']);
    viewer.setInstanceVisibility((i) => i !== 2);
    viewer.hideInstances([0]);
    expect([0, 1, 2].map((i) => viewer.isInstanceVisible(i))).toEqual([false, true, false]);
    viewer.showAllChunks();
    expect([0, 1, 2].map((i) => viewer.isInstanceVisible(i))).toEqual([true, true, false]);
  });
});

describe('Viewer lifecycle', () => {
  it('patches the real Lambert vertex stage and keys its program', () => {
    const material = viewer.chunks.modelMaterial;
    const shader = { vertexShader: ShaderLib.lambert.vertexShader, uniforms: {} } as Parameters<
      typeof material.onBeforeCompile
    >[0];
    material.onBeforeCompile(shader, undefined as never);
    expect(shader.vertexShader).not.toContain('#include <beginnormal_vertex>');
    expect(shader.vertexShader).toContain('vec3 objectNormal = ifcDecodeOctNormal(normalOctPacked);');
    // Hidden instances collapse after the library's own projection.
    expect(shader.vertexShader).toContain('#include <project_vertex>\nif (ifcInstanceHidden())');
    expect(shader.uniforms.ifcVisibility?.value).toBeDefined();
    expect(material.customProgramCacheKey()).toBe(MODEL_PROGRAM_CACHE_KEY);
  });

  it('draws the grid only when asked and releases the canvas on dispose', () => {
    viewer.setModelBounds([0, 0, 0, 4000, 1000, 2000], false);
    const grid = viewer.scene.children.find((o) => o.type === 'GridHelper');
    expect(grid?.position.z).toBe(-1);
    viewer.enableGrid(false);
    viewer.setModelBounds([0, 0, 0, 4000, 1000, 2000], false);
    expect(viewer.scene.children.some((o) => o.type === 'GridHelper')).toBe(false);
    const canvas = surface().domElement;
    expect(canvas.parentElement).toBe(host);
    viewer.dispose();
    expect(canvas.parentElement).toBeNull();
    expect(surface().loop).toBeNull();
    expect(surface().disposed).toBe(true);
  });
});
