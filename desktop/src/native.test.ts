import { describe, expect, it, vi } from 'vitest';
import { IfcEngineError } from '../../viewer/src/mesh-source';
import { DialogOpener, OPEN_DIALOG_OPTIONS, baseName, pickIfcFile, type NativeBridge, type PickedFile } from './native';

/** A bridge answering the dialog with `chosen` and the read with `bytes` (or failing with a text). */
function fakeBridge(chosen: unknown, read: Uint8Array | string = new Uint8Array([1, 2, 3])) {
  const calls: [string, unknown][] = [];
  const bridge: NativeBridge = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'dialog.open') return chosen;
      if (typeof read === 'string') throw read;
      return read;
    },
  };
  return { bridge, calls };
}

describe('baseName', () => {
  it.each([
    ['C:\\models\\a.ifc', 'a.ifc'],
    ['/Users/x/b.IFC', 'b.IFC'],
    ['plain.ifc', 'plain.ifc'],
    ['C:\\dir/sub\\c.ifc', 'c.ifc'],
    ['/dir\\sub/d.ifc', 'd.ifc'],
    ['/dir/back\\slash.ifc', 'back\\slash.ifc'],
    ['/dir/', ''],
    ['', ''],
  ])('%s is shown as "%s"', (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});

describe('pickIfcFile', () => {
  it('asks for one IFC file and reads the chosen path whole', async () => {
    const bytes = new Uint8Array([73, 83, 79]);
    const { bridge, calls } = fakeBridge('C:\\models\\a.ifc', bytes);
    const chosen = vi.fn();
    const picked = await pickIfcFile(bridge, chosen);
    expect(picked).toMatchObject({ name: 'a.ifc', path: 'C:\\models\\a.ifc' });
    expect([...new Uint8Array(await picked!.file.arrayBuffer())]).toEqual([73, 83, 79]);
    expect(chosen).toHaveBeenCalledWith('a.ifc');
    expect(calls).toEqual([
      [
        'dialog.open',
        {
          multiple: false,
          directory: false,
          title: 'IFC ファイルを選択',
          filters: [{ name: 'IFC (STEP Physical File)', extensions: ['ifc', 'IFC'] }],
        },
      ],
      ['fs.read_file', { path: 'C:\\models\\a.ifc' }],
    ]);
  });

  it('completes with none on a cancel and reads nothing', async () => {
    const { bridge, calls } = fakeBridge(null);
    await expect(pickIfcFile(bridge)).resolves.toBeNull();
    expect(calls.map(([cmd]) => cmd)).toEqual(['dialog.open']);
  });

  it.each([
    [{ path: '/a.ifc' }, 'object'],
    [['/a.ifc'], 'object'],
    [42, 'number'],
    [true, 'boolean'],
  ])('fails on a dialog answer %j that is not a path', async (answer, kind) => {
    const { bridge, calls } = fakeBridge(answer);
    await expect(pickIfcFile(bridge)).rejects.toThrow(
      `unexpected file dialog result: expected a path string, got ${kind}`,
    );
    expect(calls).toHaveLength(1);
  });

  it("passes the host's read failure on as it is", async () => {
    const { bridge } = fakeBridge('/a.ifc', 'forbidden path: /a.ifc');
    await expect(pickIfcFile(bridge)).rejects.toBe('forbidden path: /a.ifc');
  });
});

describe('DialogOpener', () => {
  function controller() {
    return { clearFixtureSelection: vi.fn(), openBlob: vi.fn(async () => {}), fail: vi.fn(), setStatus: vi.fn() };
  }
  function deferred() {
    let resolve!: (p: PickedFile | null) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<PickedFile | null>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }
  const file: PickedFile = { name: 'a.ifc', path: '/m/a.ifc', file: new Blob([new Uint8Array([1])]) };

  it('shows no second dialog while one is up, then opens the chosen file under the base name', async () => {
    const app = controller();
    const answer = deferred();
    const pick = vi.fn(() => answer.promise);
    const opener = new DialogOpener(app, pick);
    const first = opener.open();
    await opener.open();
    expect(pick).toHaveBeenCalledTimes(1);
    expect(opener.dialogUp).toBe(true);
    answer.resolve(file);
    await first;
    expect(opener.dialogUp).toBe(false);
    expect(app.clearFixtureSelection).toHaveBeenCalledBefore(app.openBlob);
    expect(app.openBlob).toHaveBeenCalledWith('a.ifc', file.file);
    expect(app.fail).not.toHaveBeenCalled();
  });

  it('changes nothing when the dialog is cancelled', async () => {
    const app = controller();
    const opener = new DialogOpener(app, async () => null);
    await opener.open();
    expect(app.clearFixtureSelection).not.toHaveBeenCalled();
    expect(app.openBlob).not.toHaveBeenCalled();
    expect(app.fail).not.toHaveBeenCalled();
    expect(opener.dialogUp).toBe(false);
  });

  it("shows a dialog or read failure as the shell's, and the next open shows a dialog again", async () => {
    const app = controller();
    const answer = deferred();
    const pick = vi.fn(() => answer.promise);
    const opener = new DialogOpener(app, pick);
    const first = opener.open();
    answer.reject('forbidden path: /x.ifc');
    await first;
    expect(app.fail).toHaveBeenCalledTimes(1);
    const error = app.fail.mock.calls[0]![0] as IfcEngineError;
    expect(error).toBeInstanceOf(IfcEngineError);
    expect([error.op, error.message, error.raw]).toEqual([
      'native_open',
      'native_open: forbidden path: /x.ifc',
      'forbidden path: /x.ifc',
    ]);
    expect(app.openBlob).not.toHaveBeenCalled();
    void opener.open();
    expect(pick).toHaveBeenCalledTimes(2);
  });

  it('lets a new dialog open while the previous model is still loading', async () => {
    const app = controller();
    const loads: (() => void)[] = [];
    app.openBlob.mockImplementation(() => new Promise<void>((res) => loads.push(res)));
    const pick = vi.fn(async () => file);
    const opener = new DialogOpener(app, pick);
    const first = opener.open();
    await vi.waitFor(() => expect(app.openBlob).toHaveBeenCalledTimes(1));
    const second = opener.open();
    await vi.waitFor(() => expect(app.openBlob).toHaveBeenCalledTimes(2));
    expect(pick).toHaveBeenCalledTimes(2);
    for (const finish of loads) finish();
    await Promise.all([first, second]);
  });
});

it('asks for exactly one IFC-SPF file', () => {
  expect(OPEN_DIALOG_OPTIONS).toEqual({
    multiple: false,
    directory: false,
    title: 'IFC ファイルを選択',
    filters: [{ name: 'IFC (STEP Physical File)', extensions: ['ifc', 'IFC'] }],
  });
});
