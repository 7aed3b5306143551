import { describe, expect, it, vi } from 'vitest';
import {
  attachIdentities,
  buildSpatialTree,
  nodeLabel,
  renderSpatialTreePanel,
  searchTree,
  type SpatialTree,
  type TreeNode,
} from './spatial-tree';

/** Project > Site > Building > two storeys; a stair aggregating a flight; one room; one chair nowhere. */
const TREE = JSON.stringify({
  root: {
    express_id: 1,
    class: 'IfcProject',
    name: 'Project',
    children: [
      {
        express_id: 5,
        class: 'IfcSite',
        name: null,
        children: [
          {
            express_id: 7,
            class: 'IfcBuilding',
            name: 'Building',
            children: [
              {
                express_id: 39,
                class: 'IfcBuildingStorey',
                name: 'Level 1',
                chunks: [0, 1],
                children: [
                  { express_id: 60, class: 'IfcSpace', name: 'Room 1', instance_index: 3, children: [] },
                  { express_id: 4711, class: 'IfcWallStandardCase', name: 'Basic Wall', instance_index: 0, children: [] },
                  {
                    express_id: 900,
                    class: 'IfcStair',
                    name: 'Stair',
                    instance_index: null,
                    children: [{ express_id: 901, class: 'IfcStairFlight', name: 'Flight 1', instance_index: 1, children: [] }],
                  },
                  // Malformed nodes are dropped with their subtree.
                  { express_id: 950, name: 'no class', children: [] },
                  'not a node',
                ],
              },
              { express_id: 40, class: 'IfcBuildingStorey', name: 'Level 2', chunks: [2], children: [] },
            ],
          },
        ],
      },
    ],
  },
  uncontained: [{ express_id: 1234, class: 'IfcFurniture', name: 'Chair', instance_index: 2, children: [] }],
});
const TABLE = ['guid-wall', 'guid-flight', 'guid-chair', 'guid-room'];

function find(tree: SpatialTree, name: string): TreeNode {
  const stack = [...tree.roots];
  while (stack.length) {
    const node = stack.pop()!;
    if (node.name === name) return node;
    stack.push(...node.children);
  }
  throw new Error(`no node ${name}`);
}

describe('buildSpatialTree', () => {
  it('reads nodes, links parents and identities, counts drawn nodes and groups the uncontained', () => {
    const tree = buildSpatialTree(TREE, TABLE);
    expect(tree.roots.map(nodeLabel)).toEqual(['Project (IfcProject)', '空間に属さない要素 / Not in any storey']);
    const level1 = find(tree, 'Level 1');
    expect(level1.children.map(nodeLabel)).toEqual(['Room 1 (IfcSpace)', 'Basic Wall (IfcWallStandardCase)', 'Stair (IfcStair)']);
    expect([level1.chunks, level1.drawnCount, level1.parent?.name]).toEqual([[0, 1], 3, 'Building']);
    expect(nodeLabel(level1.parent!.parent!)).toBe('IfcSite');
    const flight = find(tree, 'Flight 1');
    expect([flight.identity, flight.parent?.name, find(tree, 'Stair').instanceIndex]).toEqual(['guid-flight', 'Stair', null]);
    expect([...tree.byInstance.keys()].sort()).toEqual([0, 1, 2, 3]);
    expect(tree.nodeCount).toBe(10);
  });

  it.each([
    ['the engine envelope', '{"error": "handle 1 is closed"}', 'spatial_tree: handle 1 is closed'],
    ['malformed JSON', '{"root":', /^spatial_tree: /],
    ['a root without a class', '{"root":{"name":"x"}}', 'spatial_tree: no readable root'],
    ['an array', '[]', 'spatial_tree: no readable root'],
  ])('refuses %s as a whole', (_what, json, message) => {
    expect(() => buildSpatialTree(json, [])).toThrow(message);
  });

  it('drops what lies deeper than the depth bound instead of recursing on', () => {
    let node: Record<string, unknown> = { class: 'IfcWall', name: 'leaf', instance_index: 0, children: [] };
    for (let i = 0; i < 200; i++) node = { class: 'IfcBuildingElementProxy', name: `n${i}`, children: [node] };
    const tree = buildSpatialTree(JSON.stringify({ root: node }), []);
    expect(tree.nodeCount).toBe(65);
    expect(tree.byInstance.size).toBe(0);
  });

  it('fills in identities that arrive after the tree', () => {
    const tree = buildSpatialTree(TREE, []);
    expect(find(tree, 'Chair').identity).toBeNull();
    attachIdentities(tree, TABLE);
    expect(find(tree, 'Chair').identity).toBe('guid-chair');
  });
});

describe('searchTree', () => {
  const tree = buildSpatialTree(TREE, TABLE);
  it.each([
    ['', null],
    ['   ', null],
    ['flight', ['Project', null, 'Building', 'Level 1', 'Stair', 'Flight 1']],
    ['IFCSPACE', ['Project', null, 'Building', 'Level 1', 'Room 1']],
    ['guid-chair', [null, 'Chair']],
    ['Level', ['Project', null, 'Building', 'Level 1', 'Level 2']],
    ['nothing like it', []],
  ])('"%s" shows the matches and their ancestors', (query, names) => {
    const shown = searchTree(tree, query);
    if (names === null) expect(shown).toBeNull();
    else expect([...shown!].map((n) => n.name).sort()).toEqual([...names].sort());
  });
});

describe('renderSpatialTreePanel', () => {
  function panelFor(cap?: number, json = TREE) {
    const host = document.createElement('div');
    const onSelect = vi.fn();
    const onStoreyVisibilityChanged = vi.fn();
    const tree = buildSpatialTree(json, TABLE);
    const panel = renderSpatialTreePanel(host, tree, { onSelect, onStoreyVisibilityChanged, maxChildRows: cap });
    return { host, panel, onSelect, onStoreyVisibilityChanged };
  }
  const labels = (host: HTMLElement, selector: string) => [...host.querySelectorAll(selector)].map((e) => e.textContent);

  it('opens down to the storeys and builds a storey row only when it is opened', () => {
    const { host, onSelect } = panelFor();
    expect(labels(host, '.tree-storey-name')).toEqual(['Level 1 (IfcBuildingStorey)', 'Level 2 (IfcBuildingStorey)']);
    expect(labels(host, '.tree-storey-count')).toEqual(['3 elem', '0 elem']);
    expect(host.querySelectorAll('.tree-element:not(.is-group)').length).toBe(0);
    host.querySelector<HTMLButtonElement>('.tree-twisty[aria-label^="Level 1"]')!.click();
    expect(labels(host, '.tree-element:not(.is-group) .tree-element-id')).toEqual([
      'Room 1 (IfcSpace)',
      'Basic Wall (IfcWallStandardCase)',
    ]);
    const wall = [...host.querySelectorAll<HTMLButtonElement>('.tree-element')].find((b) => b.textContent?.startsWith('Basic'))!;
    expect(wall.title).toBe('GUID: guid-wall');
    wall.click();
    expect(onSelect.mock.calls[0]![0].instanceIndex).toBe(0);
    // A node that draws nothing opens on a click instead of selecting.
    const stair = [...host.querySelectorAll<HTMLButtonElement>('.tree-element')].find((b) => b.textContent?.startsWith('Stair'))!;
    expect(stair.title).toBe('#900');
    stair.click();
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(labels(host, '.tree-element:not(.is-group) .tree-element-id')).toContain('Flight 1 (IfcStairFlight)');
  });

  it("toggles a storey's chunks and keeps its state through a search; showAllStoreys re-marks it", () => {
    const { host, panel, onStoreyVisibilityChanged } = panelFor();
    const level1 = () => host.querySelector<HTMLButtonElement>('.tree-storey-label')!;
    level1().click();
    expect(onStoreyVisibilityChanged).toHaveBeenLastCalledWith([0, 1], false);
    panel.setQuery('wall');
    expect(host.querySelector<HTMLInputElement>('.tree-search')!.value).toBe('wall');
    expect(level1().getAttribute('aria-pressed')).toBe('false');
    expect(labels(host, '.tree-element:not(.is-group) .tree-element-id')).toEqual(['Basic Wall (IfcWallStandardCase)']);
    panel.showAllStoreys();
    expect([level1().getAttribute('aria-pressed'), level1().classList.contains('is-hidden')]).toEqual(['true', false]);
    panel.setQuery('zzz');
    expect(host.querySelector('.tree-body')!.textContent).toBe('一致する要素はありません。/ Nothing matches.');
  });

  it('caps the rows under one node and marks a selection by opening its way down', () => {
    const { host, panel } = panelFor(1);
    // The building's second storey is already past the cap.
    expect(labels(host, '.tree-storey-name')).toEqual(['Level 1 (IfcBuildingStorey)']);
    expect(labels(host, '.tree-more')).toEqual(['+1 件（表示は 1 件まで） / +1 more (list capped at 1)']);
    panel.highlight(1);
    const marked = host.querySelectorAll('.is-selected');
    // The flight sits under the stair, the third child: past a cap of one row, so unmarked.
    expect(marked.length).toBe(0);
    expect(labels(host, '.tree-more')).toContain('+2 件（表示は 1 件まで） / +2 more (list capped at 1)');
    panel.highlight(2);
    expect(labels(host, '.is-selected .tree-element-id')).toEqual(['Chair (IfcFurniture)']);
    panel.highlight(null);
    expect(host.querySelectorAll('.is-selected').length).toBe(0);
  });
});
