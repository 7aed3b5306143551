// The hierarchy panel: a storey-to-element tree of what is on screen, built from what
// the mesh surface carries (each chunk's storey, the per-vertex instance index and the
// identity table). The index also tells which chunks carry each element, which the
// selection needs in any case. As a panel it serves engines that report no spatial
// tree: the leaves are then identities, not IFC names, and the panel says so instead
// of inventing data.

export const DEFAULT_MAX_ELEMENT_ROWS = 500;

/** The slice of a loaded chunk the index needs; no scene types. */
export interface HierarchyChunkInput {
  chunkId: number;
  storeyLevel: number;
  storeyName: string | null;
  /** Element v × 3 + 2 is vertex v's instance index. */
  instanceIndex: Uint32Array;
  indexArray: Uint16Array | Uint32Array;
}

export interface HierarchyElement {
  instanceIndex: number;
  identity: string | null;
  /** Triangles this element contributes to this storey. */
  triangleCount: number;
  /** Every loaded chunk that carries a triangle of this element, in any storey. */
  chunkIds: number[];
}

export interface HierarchyStorey {
  level: number;
  name: string | null;
  /** The storey's loaded chunks in arrival order. */
  chunkIds: number[];
  /** By triangle count descending, then instance index ascending. */
  elements: HierarchyElement[];
  triangleCount: number;
}

export interface ModelHierarchy {
  storeys: HierarchyStorey[];
  chunksByInstance: Map<number, number[]>;
}

interface StoreyAccumulator {
  level: number;
  name: string | null;
  chunkIds: number[];
  triangles: Map<number, number>;
  triangleCount: number;
}

/** Accumulates counts while chunks stream in; one pass per chunk over its triangles. */
export class HierarchyIndex {
  private readonly storeys = new Map<number, StoreyAccumulator>();
  private readonly chunksByInstance = new Map<number, number[]>();

  /** Once per chunk that reached the scene, in chunk id order. */
  add(chunk: HierarchyChunkInput): void {
    let storey = this.storeys.get(chunk.storeyLevel);
    if (!storey) {
      storey = { level: chunk.storeyLevel, name: chunk.storeyName, chunkIds: [], triangles: new Map(), triangleCount: 0 };
      this.storeys.set(chunk.storeyLevel, storey);
    } else if (storey.name === null) {
      // Chunks of one storey are sub-splits of it; the first that names it wins.
      storey.name = chunk.storeyName;
    }
    storey.chunkIds.push(chunk.chunkId);
    const { instanceIndex, indexArray } = chunk;
    for (let t = 0; t + 2 < indexArray.length; t += 3) {
      // Every vertex of a triangle belongs to one product, so the first decides.
      const instance = instanceIndex[indexArray[t]! * 3 + 2]!;
      storey.triangles.set(instance, (storey.triangles.get(instance) ?? 0) + 1);
      storey.triangleCount += 1;
      const chunks = this.chunksByInstance.get(instance);
      // Chunks arrive in id order, so a duplicate can only be the previous push.
      if (!chunks) this.chunksByInstance.set(instance, [chunk.chunkId]);
      else if (chunks[chunks.length - 1] !== chunk.chunkId) chunks.push(chunk.chunkId);
    }
  }

  /** Once, after the stream. */
  build(guidTable: readonly string[]): ModelHierarchy {
    const storeys = [...this.storeys.values()]
      .sort((a, b) => a.level - b.level)
      .map((s): HierarchyStorey => {
        const elements = [...s.triangles.entries()].map(
          ([instanceIndex, triangleCount]): HierarchyElement => ({
            instanceIndex,
            identity: guidTable[instanceIndex] ?? null,
            triangleCount,
            chunkIds: this.chunksByInstance.get(instanceIndex) ?? [],
          }),
        );
        // The elements that dominate a storey are the ones a user looks for by eye.
        elements.sort((a, b) => b.triangleCount - a.triangleCount || a.instanceIndex - b.instanceIndex);
        return { level: s.level, name: s.name, chunkIds: [...s.chunkIds], elements, triangleCount: s.triangleCount };
      });
    return { storeys, chunksByInstance: this.chunksByInstance };
  }
}

export interface HierarchyPanelOptions {
  onSelectElement: (element: HierarchyElement, storey: HierarchyStorey) => void;
  onStoreyVisibilityChanged: (storey: HierarchyStorey, visible: boolean) => void;
  maxElementRows?: number;
}

export interface HierarchyPanel {
  /** Marks an element as the current selection, or clears the mark with null. */
  highlight(instanceIndex: number | null): void;
  /** Re-marks every storey label as visible; the scene is the caller's. */
  showAllStoreys(): void;
}

/** Counts with a comma every three digits. */
export function formatCount(value: number): string {
  return Math.trunc(value).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

export function storeyLabel(storey: Pick<HierarchyStorey, 'level' | 'name'>): string {
  return storey.name === null ? `level ${storey.level}` : `${storey.name}（level ${storey.level}）`;
}

function make<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className?: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const ELEMENT_TOOLTIP = 'メッシュ面は要素名を持たないため GUID を表示しています / the mesh surface carries no element names, so the GUID is shown';

/** Replaces the host's content with the tree; rows are built on first expansion. */
export function renderHierarchyPanel(
  host: HTMLElement,
  model: ModelHierarchy,
  options: HierarchyPanelOptions,
): HierarchyPanel {
  host.replaceChildren();
  if (model.storeys.length === 0) {
    host.append(make('p', 'hint', '階層はまだありません。/ No hierarchy yet.'));
    return { highlight: () => undefined, showAllStoreys: () => undefined };
  }
  const cap = options.maxElementRows ?? DEFAULT_MAX_ELEMENT_ROWS;
  const rowsByInstance = new Map<number, HTMLButtonElement>();
  const expanders = new Map<number, () => void>();
  const labels: HTMLButtonElement[] = [];
  let selected: HTMLButtonElement | null = null;

  const tree = make('ul', 'tree');
  for (const storey of model.storeys) {
    const item = make('li', 'tree-storey');
    const header = make('div', 'tree-storey-header');
    const label = storeyLabel(storey);

    const twisty = make('button', 'tree-twisty', '▶');
    twisty.type = 'button';
    twisty.setAttribute('aria-expanded', 'false');
    twisty.setAttribute('aria-label', `${label} を展開 / expand`);

    const list = make('ul', 'tree-elements');
    list.hidden = true;
    let built = false;
    const buildRows = () => {
      if (built) return;
      built = true;
      const shown = Math.min(storey.elements.length, cap);
      for (let i = 0; i < shown; i++) {
        const element = storey.elements[i]!;
        const row = make('li');
        const button = make('button', 'tree-element');
        button.type = 'button';
        button.title = `guid_table[${element.instanceIndex}] — ${ELEMENT_TOOLTIP}`;
        button.append(
          make('span', 'tree-element-id', element.identity ?? `instance ${element.instanceIndex}`),
          make('span', 'tree-element-count', `${formatCount(element.triangleCount)} tri`),
        );
        button.addEventListener('click', () => options.onSelectElement(element, storey));
        if (!rowsByInstance.has(element.instanceIndex)) rowsByInstance.set(element.instanceIndex, button);
        row.append(button);
        list.append(row);
      }
      const rest = storey.elements.length - shown;
      if (rest > 0) {
        list.append(
          make(
            'li',
            'tree-more',
            `+${formatCount(rest)} 件（表示は ${formatCount(cap)} 件まで） / +${formatCount(rest)} more (list capped at ${formatCount(cap)})`,
          ),
        );
      }
    };
    const expand = () => {
      buildRows();
      list.hidden = false;
      twisty.textContent = '▼';
      twisty.setAttribute('aria-expanded', 'true');
    };
    expanders.set(storey.level, expand);
    twisty.addEventListener('click', () => {
      if (list.hidden) {
        expand();
      } else {
        list.hidden = true;
        twisty.textContent = '▶';
        twisty.setAttribute('aria-expanded', 'false');
      }
    });

    const labelButton = make('button', 'tree-storey-label');
    labelButton.type = 'button';
    labelButton.setAttribute('aria-pressed', 'true');
    labelButton.title = 'クリックでこの階の表示/非表示 / click to show or hide this storey';
    labelButton.append(
      make('span', 'tree-storey-name', label),
      make(
        'span',
        'tree-storey-count',
        `${formatCount(storey.elements.length)} elem / ${formatCount(storey.triangleCount)} tri`,
      ),
    );
    labelButton.addEventListener('click', () => {
      const visible = labelButton.getAttribute('aria-pressed') !== 'true';
      labelButton.setAttribute('aria-pressed', String(visible));
      labelButton.classList.toggle('is-hidden', !visible);
      options.onStoreyVisibilityChanged(storey, visible);
    });
    labels.push(labelButton);

    header.append(twisty, labelButton);
    item.append(header, list);
    tree.append(item);
  }
  host.append(tree);

  // The storey of each element, to expand it when a canvas pick selects one of its
  // elements: building that storey's rows (within the cap) lets the row be marked
  // even in a storey the user never opened.
  const storeyOfInstance = new Map<number, number>();
  for (const storey of model.storeys) {
    const shown = Math.min(storey.elements.length, cap);
    for (let i = 0; i < shown; i++) {
      const instance = storey.elements[i]!.instanceIndex;
      if (!storeyOfInstance.has(instance)) storeyOfInstance.set(instance, storey.level);
    }
  }

  return {
    highlight(instanceIndex: number | null): void {
      selected?.classList.remove('is-selected');
      selected = null;
      if (instanceIndex === null) return;
      const level = storeyOfInstance.get(instanceIndex);
      if (level === undefined) return;
      expanders.get(level)?.();
      const row = rowsByInstance.get(instanceIndex);
      if (!row) return;
      row.classList.add('is-selected');
      row.scrollIntoView?.({ block: 'nearest' });
      selected = row;
    },
    showAllStoreys(): void {
      for (const label of labels) {
        label.setAttribute('aria-pressed', 'true');
        label.classList.remove('is-hidden');
      }
    },
  };
}
