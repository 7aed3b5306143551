// The small square buttons of the view's toolbar and panels.

export function toolButton(label: string, title: string, id: string): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.id = id;
  b.className = 'tool-button';
  b.textContent = label;
  b.title = title;
  return b;
}

/** A press that moves further than this was a drag, not a click. */
export const CLICK_SLOP_PX = 4;

/** Adds listeners and removes them all at once. */
export class Listeners {
  private readonly cleanups: (() => void)[] = [];

  on(target: EventTarget, type: string, listener: (event: Event) => void, options?: AddEventListenerOptions): void {
    target.addEventListener(type, listener, options);
    this.cleanups.push(() => target.removeEventListener(type, listener, options));
  }

  removeAll(): void {
    for (const cleanup of this.cleanups) cleanup();
    this.cleanups.length = 0;
  }
}
