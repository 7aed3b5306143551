// The selected element's name over the view, kept in sight also when the element is
// hidden or inside another.

export class SelectionTag {
  readonly element: HTMLElement;

  constructor(
    private readonly selectedInstance: () => number | null,
    /** A readable name of an element, or null. */
    private readonly nameOf: (instanceIndex: number) => string,
    private readonly isVisible: (instanceIndex: number) => boolean,
  ) {
    this.element = document.createElement('div');
    this.element.id = 'selection-label';
    this.element.className = 'tool-selection';
    this.element.hidden = true;
  }

  /** Writes the selection's name, marked when the element is hidden; hidden without a selection. */
  update(): void {
    const selected = this.selectedInstance();
    this.element.hidden = selected === null;
    if (selected === null) return;
    const name = this.nameOf(selected);
    const hidden = !this.isVisible(selected);
    this.element.textContent = hidden ? `${name} — hidden / 非表示` : name;
    this.element.classList.toggle('is-hidden', hidden);
  }
}
