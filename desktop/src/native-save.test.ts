import { describe, expect, it } from 'vitest';
import type { NativeBridge } from './native';
import { saveThroughDialog } from './native-save';

/** A bridge answering the save with `answer`, or failing with it when `fails`. */
function fakeBridge(answer: unknown, fails = false) {
  const calls: [string, unknown][] = [];
  const bridge: NativeBridge = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (fails) throw answer;
      return answer;
    },
  };
  return { bridge, calls };
}

describe('saveThroughDialog', () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);

  it('hands the name, type and bytes themselves to the save dialog, and reports the write', async () => {
    const { bridge, calls } = fakeBridge('view.png');
    await expect(saveThroughDialog('view.png', 'image/png', png, bridge)).resolves.toBe(true);
    expect(calls).toEqual([['dialog.save', { suggestedName: 'view.png', mimeType: 'image/png', bytes: png }]]);
    // The very array, not a copy: the bridge posts its bytes as they are.
    expect((calls[0]![1] as { bytes: Uint8Array }).bytes).toBe(png);
  });

  it.each([null, undefined])('reports a cancelled dialog (%s) as not written', async (answer) => {
    const { bridge } = fakeBridge(answer);
    await expect(saveThroughDialog('plan.svg', 'image/svg+xml', png, bridge)).resolves.toBe(false);
  });

  it.each([
    ['failed to save view.png: No space left on device', 'failed to save view.png: No space left on device'],
    ['command dialog.save not allowed for window main', 'command dialog.save not allowed for window main'],
    [new Error('bridge gone'), 'bridge gone'],
  ])("throws an Error with the host's text for %s", async (failure, text) => {
    const { bridge } = fakeBridge(failure, true);
    const error = await saveThroughDialog('view.png', 'image/png', png, bridge).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(text);
  });

  it.each([
    [true, 'boolean'],
    [{ path: '/x/view.png' }, 'object'],
    [3, 'number'],
  ])('fails on a host answer %j that is not a file name', async (answer, kind) => {
    const { bridge } = fakeBridge(answer);
    await expect(saveThroughDialog('view.png', 'image/png', png, bridge)).rejects.toThrow(
      `unexpected save dialog result: expected a file name, got ${kind}`,
    );
  });

  it('needs the desktop host', async () => {
    await expect(saveThroughDialog('view.png', 'image/png', png)).rejects.toThrow('the desktop host bridge is missing');
  });
});
