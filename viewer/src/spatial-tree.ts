// The model's spatial tree as the engine reports it (project, site, building, storeys,
// spaces, and the elements they contain or aggregate), and the panel that shows it:
// "Name (IfcClass)" per node, rows built only when a node is opened, a storey's label
// toggling its chunks, and a search over names, classes and identities.
//
// The tree text comes from a model file, so it is read defensively: a malformed node
// is dropped with its subtree, and depth and node count are bounded.

import type { ModelHierarchy } from './hierarchy';
import { formatCount } from './hierarchy';
import { parseEngineJson } from './mesh-source';

/** Deeper nesting than any real building; beyond it the subtree is dropped. */
export const MAX_TREE_DEPTH = 64;
/** Nodes kept from one tree: far beyond any model the viewer can draw. */
export const MAX_TREE_NODES = 2_000_000;
/** Rows shown under one node before the rest is summarised (as the storey list always was). */
export const DEFAULT_MAX_CHILD_ROWS = 500;

/** Spatial classes: they structure the model rather than being elements of it. */
const SPATIAL_CLASSES = new Set([
  'IfcProject',
  'IfcSite',
  'IfcBuilding',
  'IfcBuildingStorey',
  'IfcSpace',
  'IfcZone',
  'IfcSpatialZone',
  'IfcExternalSpatialElement',
  'IfcFacility',
  'IfcFacilityPart',
  'IfcFacilityPartCommon',
  'IfcBridge',
  'IfcBridgePart',
  'IfcRoad',
  'IfcRoadPart',
  'IfcRailway',
  'IfcRailwayPart',
  'IfcMarineFacility',
  'IfcMarinePart',
]);

export function isSpatialClass(cls: string): boolean {
  return SPATIAL_CLASSES.has(cls);
}

export interface TreeNode {
  expressId: number | null;
  cls: string;
  name: string | null;
  /** The drawn instance of this node, or null when the node itself draws nothing. */
  instanceIndex: number | null;
  /** A storey's chunk ids; null for every other node. */
  chunks: number[] | null;
  children: TreeNode[];
  parent: TreeNode | null;
  /** The identity table entry of the drawn instance, when there is one. */
  identity: string | null;
  /** Drawn nodes in this node's subtree, itself included. */
  drawnCount: number;
}

export interface SpatialTree {
  /** The project node, then (when any) a group of the drawn elements contained nowhere. */
  roots: TreeNode[];
  /** Every node of a drawn instance, by instance index (an instance may appear twice). */
  byInstance: Map<number, TreeNode[]>;
  nodeCount: number;
}

/** The class label of the group of elements that are not contained in any storey or space. */
export const UNCONTAINED_CLASS = '';

function isIndex(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

/**
 * Reads the engine's tree text and links it to the identity table. Throws only when
 * the text as a whole is unusable (not JSON, the engine's failure envelope, no root).
 */
export function buildSpatialTree(json: string, guidTable: readonly string[]): SpatialTree {
  const parsed = parseEngineJson('spatial_tree', json) as { root?: unknown; uncontained?: unknown } | null;
  if (typeof parsed !== 'object' || parsed === null) throw new Error('spatial_tree: not an object');
  const byInstance = new Map<number, TreeNode[]>();
  let nodeCount = 0;

  const read = (raw: unknown, parent: TreeNode | null, depth: number): TreeNode | null => {
    if (depth > MAX_TREE_DEPTH || nodeCount >= MAX_TREE_NODES) return null;
    if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
    const r = raw as Record<string, unknown>;
    if (typeof r.class !== 'string') return null;
    const instanceIndex = isIndex(r.instance_index) ? r.instance_index : null;
    const node: TreeNode = {
      expressId: isIndex(r.express_id) ? r.express_id : null,
      cls: r.class,
      name: typeof r.name === 'string' ? r.name : null,
      instanceIndex,
      chunks: Array.isArray(r.chunks) ? r.chunks.filter(isIndex) : null,
      children: [],
      parent,
      identity: instanceIndex !== null ? (guidTable[instanceIndex] ?? null) : null,
      drawnCount: instanceIndex !== null ? 1 : 0,
    };
    nodeCount += 1;
    if (instanceIndex !== null) {
      const list = byInstance.get(instanceIndex);
      if (list) list.push(node);
      else byInstance.set(instanceIndex, [node]);
    }
    if (Array.isArray(r.children)) {
      for (const child of r.children) {
        const built = read(child, node, depth + 1);
        if (built) {
          node.children.push(built);
          node.drawnCount += built.drawnCount;
        }
      }
    }
    return node;
  };

  const roots: TreeNode[] = [];
  const root = read(parsed.root, null, 0);
  if (!root) throw new Error('spatial_tree: no readable root');
  roots.push(root);
  if (Array.isArray(parsed.uncontained) && parsed.uncontained.length > 0) {
    const group: TreeNode = {
      expressId: null,
      cls: UNCONTAINED_CLASS,
      name: null,
      instanceIndex: null,
      chunks: null,
      children: [],
      parent: null,
      identity: null,
      drawnCount: 0,
    };
    for (const raw of parsed.uncontained) {
      const built = read(raw, group, 1);
      if (built) {
        group.children.push(built);
        group.drawnCount += built.drawnCount;
      }
    }
    if (group.children.length > 0) roots.push(group);
  }
  return { roots, byInstance, nodeCount };
}

/**
 * The tree of a model whose spatial tree could not be read, from what the mesh surface
 * carries: a project, its storeys, and each storey's elements named by identity (their
 * IFC class is not known, so they are listed as products).
 */
export function treeFromHierarchy(hierarchy: ModelHierarchy): SpatialTree {
  const byInstance = new Map<number, TreeNode[]>();
  const node = (cls: string, name: string | null, parent: TreeNode | null): TreeNode => ({
    expressId: null,
    cls,
    name,
    instanceIndex: null,
    chunks: null,
    children: [],
    parent,
    identity: null,
    drawnCount: 0,
  });
  const project = node('IfcProject', null, null);
  let nodeCount = 1;
  for (const storey of hierarchy.storeys) {
    const s = node('IfcBuildingStorey', storey.name ?? `level ${storey.level}`, project);
    s.chunks = [...storey.chunkIds];
    for (const element of storey.elements) {
      const e = node('IfcProduct', element.identity ?? `#${element.instanceIndex}`, s);
      e.instanceIndex = element.instanceIndex;
      e.identity = element.identity;
      e.drawnCount = 1;
      s.children.push(e);
      const list = byInstance.get(element.instanceIndex);
      if (list) list.push(e);
      else byInstance.set(element.instanceIndex, [e]);
    }
    s.drawnCount = s.children.length;
    project.drawnCount += s.drawnCount;
    project.children.push(s);
    nodeCount += 1 + s.children.length;
  }
  return { roots: [project], byInstance, nodeCount };
}

/** "Name (IfcClass)", or the class alone when the node has no name. */
export function nodeLabel(node: TreeNode): string {
  if (node.cls === UNCONTAINED_CLASS) return '空間に属さない要素 / Not in any storey';
  return node.name !== null && node.name !== '' ? `${node.name} (${node.cls})` : node.cls;
}

/** The tooltip: the identity of a drawn node, else the entity number in the file. */
export function nodeTooltip(node: TreeNode): string {
  if (node.identity !== null) return `GUID: ${node.identity}`;
  if (node.expressId !== null) return `#${node.expressId}`;
  return '';
}

/**
 * The nodes to show for a search: every node whose name, class or identity contains
 * the query (ignoring case), with all its ancestors. Null for an empty query (show all).
 */
export function searchTree(tree: SpatialTree, query: string): Set<TreeNode> | null {
  const needle = query.trim().toLowerCase();
  if (needle === '') return null;
  const shown = new Set<TreeNode>();
  const stack = [...tree.roots];
  while (stack.length > 0) {
    const node = stack.pop()!;
    const hit =
      (node.name !== null && node.name.toLowerCase().includes(needle)) ||
      node.cls.toLowerCase().includes(needle) ||
      (node.identity !== null && node.identity.toLowerCase().includes(needle));
    if (hit) {
      for (let at: TreeNode | null = node; at && !shown.has(at); at = at.parent) shown.add(at);
    }
    stack.push(...node.children);
  }
  return shown;
}

export interface SpatialTreePanelOptions {
  onSelect: (node: TreeNode) => void;
  onStoreyVisibilityChanged: (chunkIds: number[], visible: boolean) => void;
  maxChildRows?: number;
  /** Whether a storey's chunks were left out of the scene (by the display budget); marked so in the tree. */
  isNotLoaded?: (chunkIds: readonly number[]) => boolean;
}

export interface SpatialTreePanel {
  /** Marks the rows of an instance as selected (opening their ancestors), or clears with null. */
  highlight(instanceIndex: number | null): void;
  /** Re-marks every storey as shown; the scene is the caller's. */
  showAllStoreys(): void;
  /** Filters the tree as the search box does. */
  setQuery(query: string): void;
}

function make<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** Spatial nodes above the storeys start open, so the storeys show at once. */
function startsOpen(node: TreeNode): boolean {
  return node.parent === null
    ? node.cls !== UNCONTAINED_CLASS
    : isSpatialClass(node.cls) && node.chunks === null && node.cls !== 'IfcSpace' && node.cls !== 'IfcBuildingStorey';
}

/** Replaces the host's content with a search box and the tree. */
export function renderSpatialTreePanel(
  host: HTMLElement,
  tree: SpatialTree,
  options: SpatialTreePanelOptions,
): SpatialTreePanel {
  const cap = options.maxChildRows ?? DEFAULT_MAX_CHILD_ROWS;
  const hiddenStoreys = new Set<TreeNode>();
  const storeyLabels = new Map<TreeNode, HTMLButtonElement>();
  let rows = new Map<TreeNode, HTMLButtonElement>();
  let expanders = new Map<TreeNode, () => void>();
  let shown: Set<TreeNode> | null = null;
  let selected: HTMLButtonElement[] = [];
  let selectedInstance: number | null = null;

  const search = make('input', 'tree-search');
  search.type = 'search';
  search.placeholder = '名前・クラス・GUID で検索 / Search by name, class or GUID';
  search.setAttribute('aria-label', '階層ツリーを検索 / search the tree');
  const body = make('div', 'tree-body');
  host.replaceChildren(search, body);

  const visibleChildren = (node: TreeNode) => (shown ? node.children.filter((c) => shown!.has(c)) : node.children);

  const renderNode = (node: TreeNode): HTMLLIElement => {
    const item = make('li', 'tree-node');
    const header = make('div', 'tree-node-header');
    const label = nodeLabel(node);
    const twisty = make('button', 'tree-twisty', '▶');
    twisty.type = 'button';
    twisty.setAttribute('aria-expanded', 'false');
    twisty.setAttribute('aria-label', `${label} を展開 / expand`);
    const list = make('ul', 'tree-elements');
    list.hidden = true;
    const children = visibleChildren(node);
    if (children.length === 0) twisty.classList.add('is-leaf');

    let built = false;
    const open = () => {
      if (!built) {
        built = true;
        const count = Math.min(children.length, cap);
        for (let i = 0; i < count; i++) list.append(renderNode(children[i]!));
        const rest = children.length - count;
        if (rest > 0) {
          list.append(
            make(
              'li',
              'tree-more',
              `+${formatCount(rest)} 件（表示は ${formatCount(cap)} 件まで） / +${formatCount(rest)} more (list capped at ${formatCount(cap)})`,
            ),
          );
        }
      }
      list.hidden = false;
      twisty.textContent = '▼';
      twisty.setAttribute('aria-expanded', 'true');
    };
    const close = () => {
      list.hidden = true;
      twisty.textContent = '▶';
      twisty.setAttribute('aria-expanded', 'false');
    };
    const toggle = () => (list.hidden ? open() : close());
    expanders.set(node, open);
    twisty.addEventListener('click', toggle);

    let button: HTMLButtonElement;
    if (node.chunks !== null) {
      // A storey: its label shows or hides its chunks, as the storey list always did.
      button = make('button', 'tree-storey-label');
      const hidden = hiddenStoreys.has(node);
      button.setAttribute('aria-pressed', String(!hidden));
      button.classList.toggle('is-hidden', hidden);
      button.append(
        make('span', 'tree-storey-name', label),
        make('span', 'tree-storey-count', `${formatCount(node.drawnCount)} elem`),
      );
      if (options.isNotLoaded?.(node.chunks)) {
        button.classList.add('is-not-loaded');
        button.append(make('span', 'tree-storey-not-loaded', '未読込 / not loaded'));
      }
      button.title = `${nodeTooltip(node)} — クリックでこの階の表示/非表示 / click to show or hide this storey`;
      const chunks = node.chunks;
      button.addEventListener('click', () => {
        const visible = button.getAttribute('aria-pressed') !== 'true';
        button.setAttribute('aria-pressed', String(visible));
        button.classList.toggle('is-hidden', !visible);
        if (visible) hiddenStoreys.delete(node);
        else hiddenStoreys.add(node);
        options.onStoreyVisibilityChanged([...chunks], visible);
      });
      storeyLabels.set(node, button);
    } else {
      button = make('button', node.instanceIndex !== null ? 'tree-element' : 'tree-element is-group');
      button.title = nodeTooltip(node);
      const id = make('span', 'tree-element-id');
      const named = node.cls !== UNCONTAINED_CLASS && node.name !== null && node.name !== '';
      if (named) {
        id.append(make('span', 'tree-element-name', node.name!), make('span', 'tree-element-class', ` (${node.cls})`));
      } else {
        id.append(make('span', 'tree-element-name', label));
      }
      button.append(id);
      if (children.length > 0) button.append(make('span', 'tree-element-count', formatCount(node.children.length)));
      // A drawn node is selected; one that draws nothing (an aggregate, a site) opens.
      button.addEventListener('click', () => (node.instanceIndex !== null ? options.onSelect(node) : toggle()));
    }
    button.type = 'button';
    if (node.instanceIndex !== null) rows.set(node, button);
    if (node.instanceIndex !== null && node.instanceIndex === selectedInstance) {
      button.classList.add('is-selected');
      selected.push(button);
    }
    header.append(twisty, button);
    item.append(header, list);
    // A search opens the way to every match; otherwise the levels above the storeys.
    if (children.length > 0 && (shown !== null || startsOpen(node))) open();
    return item;
  };

  const render = () => {
    rows = new Map();
    expanders = new Map();
    storeyLabels.clear();
    selected = [];
    const roots = shown ? tree.roots.filter((r) => shown!.has(r)) : tree.roots;
    if (roots.length === 0) {
      body.replaceChildren(make('p', 'hint', '一致する要素はありません。/ Nothing matches.'));
      return;
    }
    const list = make('ul', 'tree spatial-tree');
    for (const root of roots) list.append(renderNode(root));
    body.replaceChildren(list);
  };

  search.addEventListener('input', () => panel.setQuery(search.value));
  render();

  const panel: SpatialTreePanel = {
    highlight(instanceIndex: number | null): void {
      for (const row of selected) row.classList.remove('is-selected');
      selected = [];
      selectedInstance = instanceIndex;
      if (instanceIndex === null) return;
      for (const node of tree.byInstance.get(instanceIndex) ?? []) {
        // Open the way down from the top, building rows (within each cap) as needed.
        const path: TreeNode[] = [];
        for (let at = node.parent; at; at = at.parent) path.unshift(at);
        for (const ancestor of path) expanders.get(ancestor)?.();
        const row = rows.get(node);
        if (!row) continue;
        row.classList.add('is-selected');
        selected.push(row);
      }
      selected[0]?.scrollIntoView?.({ block: 'nearest' });
    },
    showAllStoreys(): void {
      hiddenStoreys.clear();
      for (const label of storeyLabels.values()) {
        label.setAttribute('aria-pressed', 'true');
        label.classList.remove('is-hidden');
      }
    },
    setQuery(query: string): void {
      if (search.value !== query) search.value = query;
      shown = searchTree(tree, query);
      render();
    },
  };
  return panel;
}

/** Fills in the identities of drawn nodes once the identity table has arrived. */
export function attachIdentities(tree: SpatialTree, guidTable: readonly string[]): void {
  for (const [instanceIndex, nodes] of tree.byInstance) {
    const identity = guidTable[instanceIndex] ?? null;
    for (const node of nodes) node.identity = identity;
  }
}
