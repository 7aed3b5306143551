import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CUT_SHORT_STATUS, ViewerApp, formatBytes, formatChunkIds } from './viewer-app';
import { MODEL_ATTRIBUTIONS } from './attribution';
import { toEngineError, type MeshSource, type RawChunk, type SessionHandle } from './mesh-source';
import { leftOutWords } from './diagnostics-panel';
import { completeSource } from './test-support/complete-engine';
import { boxProduct, encodeChunk, headerJson } from './test-support/mesh-encoder';
import type { MeshManifest, SessionStats } from './types';

vi.mock('three', async (importOriginal) => {
  const three = await importOriginal<typeof import('three')>();
  class FakeRenderer {
    domElement = document.createElement('canvas');
    setPixelRatio() {}
    setClearColor() {}
    setSize() {}
    setAnimationLoop() {}
    render() {}
    dispose() {}
  }
  return { ...three, WebGLRenderer: FakeRenderer };
});

const PAGE = readFileSync(join(import.meta.dirname, '..', 'index.html'), 'utf8');
const SPF = new TextEncoder().encode('ISO-10303-21;\nHEADER;ENDSEC;DATA;ENDSEC;END-ISO-10303-21;');

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function manifestWith(chunkCount: number): MeshManifest {
  return {
    manifest_version: 1,
    units: 'mm',
    determinism: 'stable',
    model_bbox_mm: [0, 0, 0, 1000, 1000, 1000],
    georef: {} as MeshManifest['georef'],
    chunks: Array.from({ length: chunkCount }, (_, id) => ({
      chunk_id: id,
      storey_level: id + 1,
      storey_name: `L${id}`,
      bbox_mm: [0, 0, 0, 1000, 1000, 1000] as MeshManifest['model_bbox_mm'],
      element_count: 1,
      est_vertex_count: 24,
    })),
  };
}

const STATS: SessionStats = {
  live_session_count: 1,
  live_model_count: 1,
  live_projection_count: 0,
  retained_product_mesh_count: 0,
  model_logical_bytes: 1536,
  plan_logical_bytes: 100,
  retained_mesh_bytes: 0,
  retained_logical_bytes: 1636,
  mesh_cache_budget_bytes: 0,
  chunk_requests: 2,
  peak_chunk_working_bytes: 102_754_831,
  peak_projection_working_bytes: 0,
  products_over_budget: 0,
  products_over_depth: 0,
  input_cut_short: false,
  products_over_file_budget: 0,
  products_left_out: 0,
  products_simplified: 0,
};

/** A scriptable source: each hook can hold or fail a call; every call is recorded. */
function fakeSource() {
  let next = 1;
  const calls: string[] = [];
  const hooks: {
    open?: () => Promise<void>;
    chunk?: (id: number) => Promise<void>;
    manifest?: MeshManifest | (() => never);
    stats?: SessionStats;
  } = {};
  const source: MeshSource = completeSource({
    shell: 'web-wasm',
    async open() {
      const handle = next++ as SessionHandle;
      calls.push(`open:${handle}`);
      await hooks.open?.();
      return handle;
    },
    async manifest(handle) {
      calls.push(`manifest:${handle}`);
      const m = hooks.manifest;
      return typeof m === 'function' ? m() : (m ?? manifestWith(2));
    },
    async chunk(handle, id): Promise<RawChunk> {
      calls.push(`chunk:${handle}:${id}`);
      await hooks.chunk?.(id);
      const { header, blob } = encodeChunk(id, id + 1, [boxProduct(id, [0, 0, id * 100], [100, 100, id * 100 + 100])]);
      return { header: headerJson([header], ['guid-0', 'guid-1']), blob };
    },
    async stats() {
      return hooks.stats ?? STATS;
    },
    async linearMemoryBytes() {
      return 0;
    },
    async close(handle) {
      calls.push(`close:${handle}`);
    },
  });
  return { source, calls, hooks };
}

const text = (id: string) => document.getElementById(id)!.textContent;

let app: ViewerApp;

beforeEach(() => {
  document.body.innerHTML = /<body>([\s\S]*)<\/body>/.exec(PAGE)![1]!;
});

afterEach(() => {
  app?.dispose();
  vi.restoreAllMocks();
});

describe('ViewerApp', () => {
  it('refuses to start when a page element is missing', () => {
    document.getElementById('diag-open')!.remove();
    expect(() => new ViewerApp({ source: fakeSource().source })).toThrowError('missing element #diag-open');
  });

  it('fills the sample picker, marking samples that were not packaged', () => {
    app = new ViewerApp({ source: fakeSource().source });
    const options = [...document.querySelectorAll<HTMLOptionElement>('#fixture-select option')];
    expect(options[0]).toMatchObject({ value: '', textContent: '選択してください' });
    expect(options.slice(1).map((o) => o.value)).toEqual(MODEL_ATTRIBUTIONS.map((a) => a.id));
    options.slice(1).forEach((option, i) => {
      const packaged = MODEL_ATTRIBUTIONS[i]!.fixturePath !== null;
      expect(option.disabled).toBe(!packaged);
      expect(option.textContent!.endsWith('（未同梱）')).toBe(!packaged);
    });
    expect(text('diag-shell')).toBe('web-wasm');
    expect(document.querySelector('#hierarchy .hint')!.textContent).toBe(
      'モデルを開くと階層が表示されます。/ Open a model to see its hierarchy.',
    );
    expect(document.querySelector('#attribution .attr-empty')).not.toBeNull();
  });

  it('loads a model, writes every diagnostic and builds the tree', async () => {
    const { source, calls } = fakeSource();
    const started = vi.fn();
    app = new ViewerApp({ source, onOpenStarted: started });
    await app.openBytes('a.ifc', SPF);
    expect(started).toHaveBeenCalledTimes(1);
    expect(calls).toEqual(['open:1', 'manifest:1', 'chunk:1:0', 'chunk:1:1']);
    expect(text('status')).toBe('読み込み完了');
    expect(text('diag-input')).toBe(`a.ifc — ${SPF.length} B`);
    expect(text('diag-input-check')).toBe('ok');
    expect(text('diag-open')).toMatch(/^\d+\.\d ms$/);
    expect(text('diag-chunks')).toBe('2 / 2 loaded');
    expect(text('diag-vertices')).toBe('48 / 48');
    expect(text('diag-triangles')).toBe('24');
    expect(text('diag-failed')).toBe('0');
    expect(text('diag-guid-parse')).toBe('1 stripped / 1 full parse');
    expect(text('diag-stream')).toBe('complete');
    expect(text('diag-model-bytes')).toBe('1.50 KiB');
    expect(text('diag-peak-bytes')).toBe('98.0 MiB');
    expect(text('diag-linear-bytes')).toBe('n/a (no wasm linear memory)');
    expect(text('diag-left-out')).toBe('なし / none');
    expect(document.querySelectorAll('#hierarchy .tree-storey-label').length).toBe(2);
  });

  it('lists in plain words what the engine left out or drew only in part', () => {
    const cases: [Partial<SessionStats>, string[]][] = [
      [{}, ['なし / none']],
      [{ products_over_budget: 1 }, ['1 element was too complex to draw']],
      [
        { products_over_budget: 5, products_over_file_budget: 3 },
        ['2 elements were too complex to draw', "3 elements were left out: the file's drawing budget was spent"],
      ],
      [{ products_simplified: 2, products_over_depth: 1 }, ['3 elements were too complex to draw completely']],
      [{ products_left_out: 1 }, ['1 element has no shape the viewer can draw']],
    ];
    for (const [figures, english] of cases) {
      const lines = leftOutWords({ ...STATS, ...figures }).split('\n');
      expect(lines.map((line) => line.split(' / ').at(-1))).toEqual(english.map((e) => e.split(' / ').at(-1)));
    }
  });

  it('says in words that a file cut short shows only what it held, with or without geometry', async () => {
    const { source, hooks } = fakeSource();
    hooks.stats = { ...STATS, input_cut_short: true };
    app = new ViewerApp({ source });
    await app.openBytes('cut.ifc', SPF);
    expect(text('status')).toBe(`読み込み完了／${CUT_SHORT_STATUS}`);
    hooks.manifest = manifestWith(0);
    await app.openBytes('cut-early.ifc', SPF);
    expect(text('status')).toContain(CUT_SHORT_STATUS);
    hooks.stats = undefined;
    hooks.manifest = undefined;
    await app.openBytes('whole.ifc', SPF);
    expect(text('status')).toBe('読み込み完了');
  });

  it('lets a newer open win over a stream in progress; the older load writes nothing', async () => {
    const { source, calls, hooks } = fakeSource();
    app = new ViewerApp({ source });
    const held = deferred<void>();
    hooks.chunk = (id) => (id === 1 && calls.filter((c) => c.startsWith('chunk:1:')).length ? held.promise : Promise.resolve());
    const first = app.openBytes('first.ifc', SPF);
    await vi.waitFor(() => expect(calls).toContain('chunk:1:1'));
    hooks.chunk = undefined;
    const second = app.openBytes('second.ifc', SPF);
    await second;
    const statusAfterSecond = text('status');
    const chunksAfterSecond = text('diag-chunks');
    held.resolve();
    await first;
    expect(calls).toContain('close:1');
    expect(calls.filter((c) => c.startsWith('chunk:1:'))).toEqual(['chunk:1:0', 'chunk:1:1']);
    expect(text('status')).toBe(statusAfterSecond);
    expect(text('diag-chunks')).toBe(chunksAfterSecond);
    expect(text('diag-input')).toMatch(/^second\.ifc/);
    expect(app.viewer.loadedChunks.length).toBe(2);
    expect(document.getElementById('error')!.hidden).toBe(true);
  });

  it('closes the handle of a load superseded while open was pending', async () => {
    const { source, calls, hooks } = fakeSource();
    app = new ViewerApp({ source });
    const held = deferred<void>();
    hooks.open = () => held.promise;
    const first = app.openBytes('first.ifc', SPF);
    hooks.open = undefined;
    await app.openBytes('second.ifc', SPF);
    held.resolve();
    await first;
    expect(calls).toEqual(['open:1', 'open:2', 'manifest:2', 'chunk:2:0', 'chunk:2:1', 'close:1']);
    // The current session is the second: the next open closes it and nothing else.
    await app.openBytes('third.ifc', SPF);
    expect(calls.filter((c) => c.startsWith('close:'))).toEqual(['close:1', 'close:2']);
  });

  it('keeps the model on screen through a failed open and a cancelled one', async () => {
    const { source, calls, hooks } = fakeSource();
    app = new ViewerApp({ source });
    await app.openBytes('a.ifc', SPF);
    hooks.open = () => Promise.reject(toEngineError('open_ifc', '{"error": "mesh buffer parse error: expected \'value\' at token index 9"}'));
    await app.openBytes('b.ifc', SPF);
    expect(text('status')).toBe('失敗しました');
    // A complete file: the engine's words stand alone.
    expect(text('error')).toBe(
      'open_ifc: mesh buffer parse error: expected \'value\' at token index 9\n\n{"error": "mesh buffer parse error: expected \'value\' at token index 9"}',
    );
    expect(app.viewer.loadedChunks.length).toBe(2);
    expect(text('diag-chunks')).toBe('—');
    expect(document.querySelectorAll('#hierarchy .tree-storey-label').length).toBe(2);

    const held = deferred<void>();
    hooks.open = () => held.promise;
    const pending = app.openBytes('c.ifc', SPF);
    expect(app.opening).toBe(true);
    expect(document.getElementById('cancel-open')!.hidden).toBe(false);
    // While it is pending the status says what is being read.
    expect(text('status')).not.toBe('失敗しました');
    (document.getElementById('cancel-open') as HTMLButtonElement).click();
    expect(app.opening).toBe(false);
    expect(document.getElementById('progress')!.hidden).toBe(true);
    // Back to what describes the page as it is, not "c.ifc を読み込み中…".
    expect(text('status')).toBe('失敗しました');
    expect(text('diag-input')).toMatch(/^b\.ifc/);
    held.resolve();
    await pending;
    // The cancelled open's session is closed as soon as it answers; the model stays.
    expect(calls.at(-1)).toBe('close:3');
    expect(app.viewer.loadedChunks.length).toBe(2);
  });

  it('clears the previous model\'s selection tag when another model opens, and after a Cancel says which model is back', async () => {
    const { source, hooks } = fakeSource();
    app = new ViewerApp({ source });
    await app.openBytes('a.ifc', SPF);
    app.select({ instanceIndex: 1, identity: 'guid-1', storeyLevel: 1, storeyName: null, chunkIds: [1] }, false);
    const tag = document.getElementById('selection-label')!;
    expect(tag.hidden).toBe(false);
    await app.openBytes('b.ifc', SPF);
    expect(tag.hidden).toBe(true);
    expect(text('status')).toBe('読み込み完了');

    const held = deferred<void>();
    hooks.open = () => held.promise;
    const pending = app.openBytes('c.ifc', SPF);
    expect(text('status')).not.toBe('読み込み完了');
    app.cancelOpen();
    expect(text('status')).toBe('読み込み完了');
    held.resolve();
    await pending;
  });

  it('shows a model without chunks as having no renderable geometry', async () => {
    const { source, hooks } = fakeSource();
    hooks.manifest = manifestWith(0);
    app = new ViewerApp({ source });
    await app.openBytes('stair.ifc', SPF);
    expect(text('status')).toBe(
      'このモデルには描画可能なジオメトリがありません（manifest の chunk 数が 0。IFC としては妥当で、表現形状を持たないだけです）。',
    );
    expect(text('diag-chunks')).toBe('0 planned');
    expect(text('diag-stream')).toBe('no renderable geometry');
    expect(text('diag-plan-bytes')).toBe('100 B');
  });

  it.each([
    [
      'an engine failure of open_ifc keeps its op',
      (s: ReturnType<typeof fakeSource>) => {
        s.source.open = async () => {
          const { toEngineError } = await import('./mesh-source');
          throw toEngineError('open_ifc', '{"error": "mesh buffer parse error: input is not valid UTF-8"}');
        };
      },
      SPF,
      'open_ifc: mesh buffer parse error: input is not valid UTF-8\n\n{"error": "mesh buffer parse error: input is not valid UTF-8"}',
      [] as string[],
    ],
    [
      'a failing manifest closes the handle its load opened',
      (s: ReturnType<typeof fakeSource>) => {
        s.hooks.manifest = () => {
          throw new Error('decoder broke');
        };
      },
      SPF,
      'open: decoder broke\n\ndecoder broke',
      ['open:1', 'manifest:1', 'close:1'],
    ],
    [
      'a zip is refused before the engine is called',
      () => undefined,
      Uint8Array.from([0x50, 0x4b, 0x03, 0x04, 0]),
      // The page's own refusal reads as a plain sentence; the step and the detail are folded behind it.
      'これは ZIP 形式です（.ifczip の可能性）。展開してから開いてください。\nThis is a ZIP archive (possibly .ifczip). Extract it first and open the .ifc inside.\n' +
        "エンジンの原文 / the engine's text" +
        'input_check: これは ZIP 形式です（.ifczip の可能性）。展開してから開いてください。\nThis is a ZIP archive (possibly .ifczip). Extract it first and open the .ifc inside.\n\nviewer-side pre-check: the file starts with 50 4b 03 04 (PK\\x03\\x04, a zip local file header). This viewer reads IFC-SPF only; it does not unzip. The engine was not called.',
      [],
    ],
  ])('fails visibly: %s', async (_what, arrange, bytes, errorText, expectedCalls) => {
    const fake = fakeSource();
    arrange(fake);
    app = new ViewerApp({ source: fake.source });
    await app.openBytes('x.ifc', bytes);
    expect(text('status')).toBe('失敗しました');
    const error = document.getElementById('error')!;
    expect(error.hidden).toBe(false);
    expect(error.textContent).toBe(errorText);
    if (expectedCalls.length) expect(fake.calls).toEqual(expectedCalls);
  });

  it('explains a cut file in plain words also when the source took the bytes away to its worker', async () => {
    const fake = fakeSource();
    const cut = new TextEncoder().encode('ISO-10303-21;\nHEADER;ENDSEC;\nDATA;\n#1=IFCWALL(');
    fake.source.open = async (bytes) => {
      // As the desktop's source does: the buffer moves to the worker and is gone here.
      structuredClone(bytes.buffer, { transfer: [bytes.buffer as ArrayBuffer] });
      throw toEngineError('open_ifc', '{"error": "mesh buffer parse error: expected \'specific token\' at token index 9"}');
    };
    app = new ViewerApp({ source: fake.source });
    await app.openBytes('cut.ifc', cut);
    expect(document.querySelector('#error .error-plain')!.textContent).toBe(
      'ファイルが途中で切れています。ダウンロードやコピーが最後まで終わったか確かめてください。\nThe file ends early. Check that its download or copy finished.\n',
    );
  });

  it('refuses a file over the engine ceiling by its size, without reading it', async () => {
    const { source, calls } = fakeSource();
    app = new ViewerApp({ source });
    const arrayBuffer = vi.fn(async () => new ArrayBuffer(0));
    const huge = { size: 2 ** 31, arrayBuffer } as unknown as Blob;
    await app.openBlob('huge.ifc', huge);
    expect(arrayBuffer).not.toHaveBeenCalled();
    expect(calls).toEqual([]);
    expect(text('status')).toBe('失敗しました');
    expect(text('diag-input')).toBe('huge.ifc — 2.00 GiB');
    expect(text('diag-input-check')).toBe('rejected — larger than 512 MiB (2147483648 B)');
    expect(document.getElementById('error')!.textContent).toBe(
      'input_check: ファイルが大きすぎます（2147483648 バイト）。このビューアで開けるのは 512 MiB（536870912 バイト）までです。\n' +
        'The file is too large (2147483648 bytes). This viewer opens files of up to 512 MiB (536870912 bytes).\n\n' +
        "viewer-side pre-check: the file is 2147483648 bytes, over the engine's 536870912-byte input ceiling, so it was not read. The engine was not called.",
    );
    // A file within the ceiling is still read and opened.
    await app.openBlob('a.ifc', new Blob([SPF]));
    expect(text('status')).toBe('読み込み完了');
  });

  it('warns above the advisory input limit and opens anyway', async () => {
    const { source } = fakeSource();
    app = new ViewerApp({ source, inputLimitBytes: 10 });
    const setStatus = vi.spyOn(app, 'setStatus');
    await app.openBytes('big.ifc', SPF);
    const warning = `注意: ${SPF.length} B は実測済みの安全域（暫定 10 B・Node 実測）を超えています。続行します… / Warning: ${SPF.length} B exceeds the measured envelope; continuing.`;
    expect(text('diag-input-check')).toBe(`ok — ${warning}`);
    expect(setStatus).toHaveBeenCalledWith(warning);
    expect(text('status')).toBe('読み込み完了');
  });

  describe('canvas picking', () => {
    // The orbit controls capture the pointer, which this DOM does not implement.
    const pointer = (type: string, target: Element, x: number, y: number) => {
      Object.assign(target, { setPointerCapture: () => undefined, releasePointerCapture: () => undefined });
      target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y }));
    };

    it.each([
      [4, true],
      [5, false],
    ])('picks after a %i px movement: %s', async (distance, picks) => {
      const { source } = fakeSource();
      app = new ViewerApp({ source });
      await app.openBytes('a.ifc', SPF);
      const pick = vi.spyOn(app.viewer, 'pick').mockReturnValue({
        chunkId: 1,
        storeyLevel: 2,
        storeyName: 'L1',
        instanceIndex: 1,
        identity: 'guid-1',
        pointMm: [0, 0, 0],
      });
      const canvas = app.viewer.renderer.domElement;
      pointer('pointerdown', canvas, 10, 10);
      pointer('pointerup', canvas, 10 + (distance * 3) / 5, 10 + (distance * 4) / 5);
      expect(pick).toHaveBeenCalledTimes(picks ? 1 : 0);
      if (!picks) return;
      expect([text('pick-identity'), text('pick-instance'), text('pick-storey'), text('pick-chunk')]).toEqual([
        'guid-1',
        '1',
        '2 (L1)',
        '1',
      ]);
      expect((document.getElementById('focus-selection') as HTMLButtonElement).disabled).toBe(false);
      expect(document.querySelector('.tree-element.is-selected')!.textContent).toBe('guid-1 (IfcProduct)');

      // A click on empty space clears the selection.
      pick.mockReturnValue(null);
      pointer('pointerdown', canvas, 50, 50);
      pointer('pointerup', canvas, 50, 50);
      expect([text('pick-identity'), text('pick-instance'), text('pick-storey'), text('pick-chunk')]).toEqual([
        '—',
        '—',
        '—',
        '—',
      ]);
      expect((document.getElementById('focus-selection') as HTMLButtonElement).disabled).toBe(true);
      expect(app.viewer.highlightVisible).toBe(false);
    });
  });

  describe('with the later engine operations', () => {
    const TREE = JSON.stringify({
      root: {
        express_id: 1,
        class: 'IfcProject',
        name: 'P',
        children: [
          {
            express_id: 2,
            class: 'IfcBuildingStorey',
            name: 'Ground',
            chunks: [0, 1],
            children: [
              { express_id: 10, class: 'IfcSpace', name: 'Room', instance_index: 0, children: [] },
              { express_id: 11, class: 'IfcWall', name: 'North wall', instance_index: 1, children: [] },
            ],
          },
        ],
      },
      uncontained: [],
    });

    function richSource(tree: string | (() => never) = TREE) {
      const fake = fakeSource();
      const infoCalls: number[] = [];
      const pendingInfo: (() => void)[] = [];
      Object.assign(fake.source, {
        spatialTree: async () => {
          fake.calls.push('tree');
          return typeof tree === 'function' ? tree() : tree;
        },
        elementInfo: async (_h: SessionHandle, index: number) => {
          infoCalls.push(index);
          if (index === 0) await new Promise<void>((resolve) => pendingInfo.push(resolve));
          return JSON.stringify({ instance_index: index, class: 'IfcWall', name: `element ${index}`, property_sets: [] });
        },
      });
      return { ...fake, infoCalls, pendingInfo };
    }

    it('hides spaces before the first chunk, names the tree and fills the properties of a selection', async () => {
      const { source, calls, pendingInfo } = richSource();
      app = new ViewerApp({ source });
      const visibility = vi.spyOn(app.viewer, 'setInstanceVisibility');
      const addChunk = vi.spyOn(app.viewer, 'addChunk');
      await app.openBytes('a.ifc', SPF);
      expect(calls).toEqual(['open:1', 'manifest:1', 'tree', 'chunk:1:0', 'chunk:1:1']);
      const rule = visibility.mock.calls.at(-1)![0]!;
      expect([rule(0), rule(1)]).toEqual([false, true]);
      expect(visibility.mock.invocationCallOrder.at(-1)!).toBeLessThan(addChunk.mock.invocationCallOrder[0]!);
      expect(document.querySelector('#hierarchy .tree-storey-name')!.textContent).toBe('Ground (IfcBuildingStorey)');
      expect(
        [...document.querySelectorAll('#class-filter .class-row')].map((r) => r.textContent),
      ).toEqual(['IfcSpace1', 'IfcWall1']);
      expect(text('properties')).toBe('要素を選択するとプロパティが表示されます。/ Select an element to see its properties.');

      // A slow answer for an earlier selection never overwrites the later one's.
      const row = (name: string) =>
        [...document.querySelectorAll<HTMLButtonElement>('#hierarchy .tree-element')].find((b) => b.textContent === name)!;
      document.querySelector<HTMLButtonElement>('#hierarchy .tree-twisty[aria-label^="Ground"]')!.click();
      row('Room (IfcSpace)').click();
      row('North wall (IfcWall)').click();
      await vi.waitFor(() => expect(document.querySelector('#properties .prop-value')?.textContent).toBe('IfcWall'));
      expect(text('pick-identity')).toBe('guid-1');
      expect(text('pick-chunk')).toBe('1');
      pendingInfo.forEach((resolve) => resolve());
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(document.querySelector('#properties .prop-row:nth-child(2) .prop-value')!.textContent).toBe('element 1');

      (document.getElementById('isolate-selection') as HTMLButtonElement).click();
      const isolated = visibility.mock.calls.at(-1)![0]!;
      expect([isolated(0), isolated(1)]).toEqual([false, true]);
      (document.getElementById('show-all') as HTMLButtonElement).click();
      expect(visibility.mock.calls.at(-1)![0]).toBeNull();
      expect(document.querySelector<HTMLInputElement>('#class-filter input[data-class="IfcSpace"]')!.checked).toBe(true);
    });

    it('falls back to the storey list, saying why, when the tree cannot be read', async () => {
      const { source } = richSource(() => {
        throw toEngineError('spatial_tree', '{"error": "tree broke"}');
      });
      app = new ViewerApp({ source });
      await app.openBytes('a.ifc', SPF);
      expect(text('status')).toBe('読み込み完了');
      expect(document.querySelector('#hierarchy .tree-failure')!.textContent).toMatch(/spatial_tree: tree broke$/);
      expect(document.querySelectorAll('#hierarchy .tree-storey-label').length).toBe(2);
      expect(text('class-filter')).toMatch(/^このエンジンは空間ツリーを返さない/);
    });
  });

  it('opens a dropped file and replaces a sample notice with the user-file text', async () => {
    const { source } = fakeSource();
    app = new ViewerApp({ source });
    const overlay = document.getElementById('drop-overlay')!;
    window.dispatchEvent(new Event('dragenter'));
    window.dispatchEvent(new Event('dragenter'));
    window.dispatchEvent(new Event('dragleave'));
    expect(overlay.hidden).toBe(false);
    window.dispatchEvent(new Event('dragleave'));
    expect(overlay.hidden).toBe(true);
    const drop = Object.assign(new Event('drop', { cancelable: true }), {
      dataTransfer: { files: [new File([SPF], 'dropped.ifc')] },
    });
    window.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(text('status')).toBe('読み込み完了'));
    expect(text('diag-input')).toMatch(/^dropped\.ifc — /);
    expect(document.querySelector('#attribution .attr-empty')).not.toBeNull();
  });
});

describe('formats', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.50 KiB'],
    [102_754_831, '98.0 MiB'],
    [5 * 1024 ** 4, '5120.0 GiB'],
  ])('formatBytes(%i) is %s', (bytes, textValue) => {
    expect(formatBytes(bytes)).toBe(textValue);
  });

  it.each([
    [[], '—'],
    [[3], '3'],
    [[0, 1, 2, 3], '0, 1, 2, 3'],
    [[0, 1, 2, 3, 4, 5], '0, 1, 2, 3, +2'],
  ])('formatChunkIds(%j) is %s', (ids, textValue) => {
    expect(formatChunkIds(ids)).toBe(textValue);
  });
});
