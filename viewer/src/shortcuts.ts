// Keyboard shortcuts of the 3D view: which key does what, and when keys are left alone
// (while the user types in a field).

export type ShortcutAction =
  | 'open'
  | 'fit-all'
  | 'fit-selection'
  | 'clear-selection'
  | 'hide-selection'
  | 'isolate-selection'
  | 'show-all'
  | 'view-top'
  | 'view-front'
  | 'view-side'
  | 'view-iso'
  | 'toggle-orthographic'
  | 'help';

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
}

/** The help list, in the order it is shown. */
export const SHORTCUT_HELP: readonly [string, string][] = Object.freeze([
  ['O / Ctrl+O', 'Open a file / ファイルを開く'],
  ['F', 'Fit all / 全体表示'],
  ['Z / Shift+F', 'Fit selection / 選択にフォーカス'],
  ['Esc', 'Clear selection, cancel a measurement / 選択解除・計測取消'],
  ['H', 'Hide selection / 選択を非表示'],
  ['I', 'Isolate selection / 選択を分離'],
  ['A / Shift+H', 'Show all / すべて表示'],
  ['1 2 3 4', 'Top, front, side, iso view / 上・正面・側面・等角'],
  ['5 / P', 'Orthographic on/off / 平行投影'],
  ['?', 'This help / このヘルプ'],
]);

const NUMBERED: Record<string, ShortcutAction> = {
  '1': 'view-top',
  '2': 'view-front',
  '3': 'view-side',
  '4': 'view-iso',
  '5': 'toggle-orthographic',
};

/** The action of a key press, or null when the key is not a shortcut. */
export function shortcutFor(event: KeyLike): ShortcutAction | null {
  const key = event.key;
  const lower = key.length === 1 ? key.toLowerCase() : key;
  if ((event.ctrlKey || event.metaKey) && !event.altKey) return lower === 'o' ? 'open' : null;
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  if (key === 'Escape') return 'clear-selection';
  if (key === '?') return 'help';
  // The numeric keypad gives the same digits whatever the NumLock state.
  const numpad = event.code?.startsWith('Numpad') ? event.code.slice('Numpad'.length) : null;
  const digit = numpad && numpad in NUMBERED ? numpad : key in NUMBERED ? key : null;
  if (digit) return NUMBERED[digit]!;
  switch (lower) {
    case 'o':
      return 'open';
    case 'f':
      return event.shiftKey ? 'fit-selection' : 'fit-all';
    case 'z':
      return 'fit-selection';
    case 'h':
      return event.shiftKey ? 'show-all' : 'hide-selection';
    case 'i':
      return 'isolate-selection';
    case 'a':
      return 'show-all';
    case 'p':
      return 'toggle-orthographic';
    default:
      return null;
  }
}

/** Whether key presses aimed at this element are the user typing. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const element = target as HTMLElement;
  const tag = element.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select') return true;
  if (tag === 'input') {
    const type = (element as HTMLInputElement).type;
    // Buttons, boxes and sliders take no text.
    return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'file', 'color'].includes(type);
  }
  return element.isContentEditable === true;
}
