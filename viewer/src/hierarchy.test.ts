import { describe, expect, it, vi } from 'vitest';
import {
  HierarchyIndex,
  formatCount,
  renderHierarchyPanel,
  type HierarchyChunkInput,
  type ModelHierarchy,
} from './hierarchy';

/** A chunk whose triangles are owned by the listed instances, one triangle per entry. */
function chunkOf(chunkId: number, storeyLevel: number, storeyName: string | null, owners: number[]): HierarchyChunkInput {
  const instanceIndex = new Uint32Array(owners.length * 3 * 3);
  const indexArray = new Uint16Array(owners.length * 3);
  owners.forEach((owner, t) => {
    for (let k = 0; k < 3; k++) {
      const v = t * 3 + k;
      instanceIndex[v * 3 + 2] = owner;
      indexArray[t * 3 + k] = v;
    }
  });
  return { chunkId, storeyLevel, storeyName, instanceIndex, indexArray };
}

function panelFor(model: ModelHierarchy, maxElementRows?: number) {
  const host = document.createElement('div');
  const onSelectElement = vi.fn();
  const onStoreyVisibilityChanged = vi.fn();
  const panel = renderHierarchyPanel(host, model, { onSelectElement, onStoreyVisibilityChanged, maxElementRows });
  return { host, panel, onSelectElement, onStoreyVisibilityChanged };
}

describe('HierarchyIndex', () => {
  it('gives an element in two storeys a leaf in each, sharing one chunk list', () => {
    const index = new HierarchyIndex();
    index.add(chunkOf(0, 1, 'Ground', [5, 5, 6]));
    index.add(chunkOf(1, 2, 'First', [5]));
    const model = index.build(['a', 'b', 'c', 'd', 'e', 'guid-5', 'guid-6']);
    const [ground, first] = model.storeys;
    expect(ground!.elements.map((e) => [e.identity, e.triangleCount, e.chunkIds])).toEqual([
      ['guid-5', 2, [0, 1]],
      ['guid-6', 1, [0]],
    ]);
    expect(first!.elements.map((e) => [e.identity, e.triangleCount, e.chunkIds])).toEqual([['guid-5', 1, [0, 1]]]);
    expect(model.chunksByInstance.get(5)).toEqual([0, 1]);
  });

  it('names a storey from its first chunk that carries a name, and sorts ties by instance', () => {
    const index = new HierarchyIndex();
    index.add(chunkOf(3, 2, null, [9, 4]));
    index.add(chunkOf(4, 2, 'Level 1', [7]));
    index.add(chunkOf(5, 1, null, [1]));
    const model = index.build([]);
    expect(model.storeys.map((s) => [s.level, s.name, s.chunkIds, s.triangleCount])).toEqual([
      [1, null, [5], 1],
      [2, 'Level 1', [3, 4], 3],
    ]);
    expect(model.storeys[1]!.elements.map((e) => e.instanceIndex)).toEqual([4, 7, 9]);
    expect(model.storeys[1]!.elements[0]!.identity).toBeNull();
  });
});

describe('renderHierarchyPanel', () => {
  it('shows a hint for a model without storeys', () => {
    const { host, panel } = panelFor({ storeys: [], chunksByInstance: new Map() });
    expect(host.innerHTML).toBe('<p class="hint">階層はまだありません。/ No hierarchy yet.</p>');
    panel.highlight(1);
  });

  it('builds capped rows on first expansion, with labels and counts', () => {
    const index = new HierarchyIndex();
    const owners = Array.from({ length: 1234 }, (_, i) => i);
    index.add(chunkOf(0, 3, 'Roof', [...owners, 0]));
    const { host, onSelectElement } = panelFor(index.build(['only-zero']));
    const label = host.querySelector('.tree-storey-label')!;
    expect(label.querySelector('.tree-storey-name')!.textContent).toBe('Roof（level 3）');
    expect(label.querySelector('.tree-storey-count')!.textContent).toBe('1,234 elem / 1,235 tri');
    const twisty = host.querySelector<HTMLButtonElement>('.tree-twisty')!;
    expect(twisty.getAttribute('aria-label')).toBe('Roof（level 3） を展開 / expand');
    const list = host.querySelector<HTMLUListElement>('.tree-elements')!;
    expect(list.hidden).toBe(true);
    expect(list.children.length).toBe(0);

    twisty.click();
    expect([twisty.textContent, twisty.getAttribute('aria-expanded'), list.hidden]).toEqual(['▼', 'true', false]);
    const rows = list.querySelectorAll<HTMLButtonElement>('.tree-element');
    expect(rows.length).toBe(500);
    expect(rows[0]!.textContent).toBe('only-zero2 tri');
    expect(rows[1]!.querySelector('.tree-element-id')!.textContent).toBe('instance 1');
    expect(rows[1]!.title).toBe(
      'guid_table[1] — メッシュ面は要素名を持たないため GUID を表示しています / the mesh surface carries no element names, so the GUID is shown',
    );
    expect(list.querySelector('.tree-more')!.textContent).toBe('+734 件（表示は 500 件まで） / +734 more (list capped at 500)');
    rows[1]!.click();
    expect(onSelectElement.mock.calls[0]![0].instanceIndex).toBe(1);

    twisty.click();
    expect([twisty.textContent, twisty.getAttribute('aria-expanded'), list.hidden]).toEqual(['▶', 'false', true]);
    twisty.click();
    expect(list.querySelectorAll('.tree-element').length).toBe(500);
  });

  it('toggles storey visibility and re-marks every storey on showAllStoreys', () => {
    const index = new HierarchyIndex();
    index.add(chunkOf(0, 1, null, [0]));
    index.add(chunkOf(1, 2, null, [1]));
    const { host, panel, onStoreyVisibilityChanged } = panelFor(index.build([]));
    const [first, second] = host.querySelectorAll<HTMLButtonElement>('.tree-storey-label');
    first!.click();
    expect([first!.getAttribute('aria-pressed'), first!.classList.contains('is-hidden')]).toEqual(['false', true]);
    first!.click();
    expect([first!.getAttribute('aria-pressed'), first!.classList.contains('is-hidden')]).toEqual(['true', false]);
    expect(onStoreyVisibilityChanged.mock.calls.map(([s, v]) => [s.level, v])).toEqual([
      [1, false],
      [1, true],
    ]);
    second!.click();
    panel.showAllStoreys();
    expect([second!.getAttribute('aria-pressed'), second!.classList.contains('is-hidden')]).toEqual(['true', false]);
  });

  it('marks a picked element in a storey never opened, and nothing beyond the cap', () => {
    const index = new HierarchyIndex();
    index.add(chunkOf(0, 1, null, [0]));
    index.add(chunkOf(1, 2, null, [1, 1, 2]));
    const { host, panel } = panelFor(index.build(['g0', 'g1', 'g2']), 1);
    panel.highlight(1);
    const marked = host.querySelectorAll('.is-selected');
    expect(marked.length).toBe(1);
    expect(marked[0]!.textContent).toBe('g12 tri');
    expect(host.querySelectorAll<HTMLUListElement>('.tree-elements')[1]!.hidden).toBe(false);
    panel.highlight(2);
    expect(host.querySelectorAll('.is-selected').length).toBe(0);
    panel.highlight(0);
    panel.highlight(null);
    expect(host.querySelectorAll('.is-selected').length).toBe(0);
  });
});

describe('formatCount', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [10018, '10,018'],
    [1234567, '1,234,567'],
  ])('writes %i as %s', (value, text) => {
    expect(formatCount(value)).toBe(text);
  });
});
