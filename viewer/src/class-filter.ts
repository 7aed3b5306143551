// Which elements are drawn: classes can be hidden one by one (spaces, spatial zones and
// openings start hidden, since they would wrap the rooms in boxes; the site's terrain is
// shown), one element can be isolated, and
// "show all" undoes both. The state turns into a visibility rule over instance
// indices, which the renderer applies in its vertex stage.

import { isSpatialClass, type SpatialTree, type TreeNode } from './spatial-tree';

/** Classes hidden when a model opens. */
export const INITIALLY_HIDDEN_CLASSES: ReadonlySet<string> = new Set([
  'IfcSpace',
  'IfcSpatialZone',
  'IfcOpeningElement',
  'IfcOpeningStandardCase',
]);

export interface ClassEntry {
  cls: string;
  /** Element nodes of the class in the tree. */
  count: number;
  hidden: boolean;
}

/** Whether a node is an element of the model (counted and filterable by its class). */
function isElement(node: TreeNode): boolean {
  return node.instanceIndex !== null || (!isSpatialClass(node.cls) && node.chunks === null && node.parent !== null);
}

export class ClassFilter {
  private readonly entries = new Map<string, ClassEntry>();
  /**
   * The classes each drawn instance answers to: its own and those of the element nodes
   * it is part of, so hiding stairs also hides their flights. Spatial parents do not
   * pass theirs on: hiding spaces leaves their furniture.
   */
  private readonly classesByInstance = new Map<number, string[]>();
  private isolated: number | null = null;

  constructor(tree: SpatialTree) {
    const walk = (node: TreeNode, inherited: string[]) => {
      let own = inherited;
      if (node.cls !== '' && isElement(node)) {
        const entry = this.entries.get(node.cls);
        if (entry) entry.count += 1;
        else this.entries.set(node.cls, { cls: node.cls, count: 1, hidden: INITIALLY_HIDDEN_CLASSES.has(node.cls) });
        if (node.instanceIndex !== null) {
          const list = this.classesByInstance.get(node.instanceIndex) ?? [];
          for (const cls of [...inherited, node.cls]) if (!list.includes(cls)) list.push(cls);
          this.classesByInstance.set(node.instanceIndex, list);
        }
        if (!isSpatialClass(node.cls)) own = [...inherited, node.cls];
      }
      for (const child of node.children) walk(child, own);
    };
    // Iterative depth would only matter past the tree's own depth bound.
    for (const root of tree.roots) walk(root, []);
  }

  /** Classes by name, each with its count and state. */
  get classes(): ClassEntry[] {
    return [...this.entries.values()].sort((a, b) => (a.cls < b.cls ? -1 : a.cls > b.cls ? 1 : 0));
  }

  get isolatedInstance(): number | null {
    return this.isolated;
  }

  setClassHidden(cls: string, hidden: boolean): void {
    const entry = this.entries.get(cls);
    if (entry) entry.hidden = hidden;
  }

  /** Shows only this instance (whatever its class), until `showAll`. */
  isolate(instanceIndex: number): void {
    this.isolated = instanceIndex;
  }

  /** Every class shown, isolation undone. */
  showAll(): void {
    this.isolated = null;
    for (const entry of this.entries.values()) entry.hidden = false;
  }

  /** Whether an instance is drawn; instances the tree does not name are always drawn. */
  isVisible(instanceIndex: number): boolean {
    if (this.isolated !== null) return instanceIndex === this.isolated;
    const classes = this.classesByInstance.get(instanceIndex);
    if (!classes) return true;
    return !classes.some((cls) => this.entries.get(cls)?.hidden === true);
  }

  /** True when nothing is hidden, so the renderer can skip its per-instance rule. */
  get showsEverything(): boolean {
    return this.isolated === null && [...this.entries.values()].every((e) => !e.hidden);
  }
}

/**
 * Replaces the host's content with one checkbox per class ("IfcWall 12"); a change
 * updates the filter and calls `onChange`. Returns a function that re-reads the
 * filter's state into the boxes (after "show all").
 */
export function renderClassList(host: HTMLElement, filter: ClassFilter, onChange: () => void): () => void {
  const list = document.createElement('ul');
  list.className = 'class-list';
  const boxes = new Map<string, HTMLInputElement>();
  for (const entry of filter.classes) {
    const item = document.createElement('li');
    const label = document.createElement('label');
    label.className = 'class-row';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = !entry.hidden;
    box.dataset.class = entry.cls;
    box.addEventListener('change', () => {
      filter.setClassHidden(entry.cls, !box.checked);
      onChange();
    });
    const name = document.createElement('span');
    name.className = 'class-name';
    name.textContent = entry.cls;
    const count = document.createElement('span');
    count.className = 'class-count';
    count.textContent = String(entry.count);
    label.append(box, name, count);
    item.append(label);
    list.append(item);
    boxes.set(entry.cls, box);
  }
  if (boxes.size === 0) {
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.textContent = '要素クラスはありません。/ No element classes.';
    host.replaceChildren(hint);
  } else {
    host.replaceChildren(list);
  }
  return () => {
    for (const entry of filter.classes) {
      const box = boxes.get(entry.cls);
      if (box) box.checked = !entry.hidden;
    }
  };
}
