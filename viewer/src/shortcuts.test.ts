import { describe, expect, it } from 'vitest';
import { isTypingTarget, shortcutFor, type KeyLike } from './shortcuts';

describe('shortcut keys', () => {
  it.each([
    [{ key: 'o' }, 'open'],
    [{ key: 'o', ctrlKey: true }, 'open'],
    [{ key: 'O', metaKey: true }, 'open'],
    [{ key: 'f' }, 'fit-all'],
    [{ key: 'F', shiftKey: true }, 'fit-selection'],
    [{ key: 'z' }, 'fit-selection'],
    [{ key: 'Escape' }, 'clear-selection'],
    [{ key: 'h' }, 'hide-selection'],
    [{ key: 'H', shiftKey: true }, 'show-all'],
    [{ key: 'i' }, 'isolate-selection'],
    [{ key: 'a' }, 'show-all'],
    [{ key: '1' }, 'view-top'],
    [{ key: 'End', code: 'Numpad1' }, 'view-top'],
    [{ key: '4', code: 'Numpad4' }, 'view-iso'],
    [{ key: '5' }, 'toggle-orthographic'],
    [{ key: 'p' }, 'toggle-orthographic'],
    [{ key: '?', shiftKey: true }, 'help'],
    [{ key: 'f', ctrlKey: true }, null],
    [{ key: 'h', altKey: true }, null],
    [{ key: 'x' }, null],
  ] as [KeyLike, string | null][])('%o -> %s', (event, action) => {
    expect(shortcutFor(event)).toBe(action);
  });
});

describe('typing targets', () => {
  it.each([
    ['<input type="text">', true],
    ['<input type="search">', true],
    ['<input>', true],
    ['<textarea></textarea>', true],
    ['<select></select>', true],
    ['<input type="checkbox">', false],
    ['<input type="range">', false],
    ['<button></button>', false],
    ['<canvas></canvas>', false],
  ])('%s: %s', (markup, typing) => {
    const host = document.createElement('div');
    host.innerHTML = markup;
    expect(isTypingTarget(host.firstElementChild)).toBe(typing);
  });

  it('counts editable content and nothing for a missing target', () => {
    const div = document.createElement('div');
    Object.defineProperty(div, 'isContentEditable', { value: true });
    expect(isTypingTarget(div)).toBe(true);
    expect(isTypingTarget(null)).toBe(false);
    expect(isTypingTarget(window)).toBe(false);
  });
});
