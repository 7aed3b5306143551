// The desktop shell's way in for a user's file: the operating system's open dialog and a
// file read, both asked of the host through its bridge (`window.__QUARNIX_NATIVE__`). The
// read comes back as a Blob, which the page hands to the engine's worker as it is: the
// page never holds a second whole copy of the file.

import { toEngineError, type IfcEngineError } from '../../viewer/src/mesh-source';
import { BytesBlob } from './bytes-blob';

/** The host's command channel, injected into the page before any page script runs. */
export interface NativeBridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __QUARNIX_NATIVE__?: NativeBridge;
  }
}

/** The dialog asks for one IFC-SPF file; both spellings of the extension, since some platforms match case-sensitively. */
export const OPEN_DIALOG_OPTIONS = Object.freeze({
  multiple: false,
  directory: false,
  title: 'IFC ファイルを選択',
  filters: [{ name: 'IFC (STEP Physical File)', extensions: ['ifc', 'IFC'] }],
});

export interface PickedFile {
  /** Display name: the last path segment. */
  name: string;
  /** The full path as the dialog returned it; never shown, it is the user's business. */
  path: string;
  file: Blob;
}

/** The host's bridge; outside the desktop application there is none. */
export function nativeBridge(): NativeBridge {
  const bridge = typeof window !== 'undefined' ? window.__QUARNIX_NATIVE__ : undefined;
  if (!bridge) throw new Error('the desktop host bridge is missing: this page runs outside the desktop application');
  return bridge;
}

/**
 * The part after the last "/". A path from the host starts with "/", and there a
 * backslash is a letter of the file's name; any other path is cut at the last "/" or
 * "\" (whichever comes later), so a Windows path is not shown whole either.
 */
export function baseName(path: string): string {
  const cut = path.startsWith('/') ? path.lastIndexOf('/') : Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(cut + 1);
}

/**
 * Shows the open dialog and reads the chosen file; null when the user cancels.
 * `onChosen` hears the file's name as soon as the dialog answers, before the read.
 */
export async function pickIfcFile(
  native: NativeBridge = nativeBridge(),
  onChosen?: (name: string) => void,
): Promise<PickedFile | null> {
  const chosen = await native.invoke('dialog.open', OPEN_DIALOG_OPTIONS);
  if (chosen === null || chosen === undefined) return null;
  // A dialog that starts answering in another shape fails here, visibly, instead of
  // reading a meaningless path.
  if (typeof chosen !== 'string') {
    throw new Error(`unexpected file dialog result: expected a path string, got ${typeof chosen}`);
  }
  onChosen?.(baseName(chosen));
  // The bytes, not a Blob: in the web view a Blob's data lives in another process, and
  // the round trips through it cost more than the read itself (see BytesBlob).
  const read = await native.invoke('fs.read_file', { path: chosen });
  const file = read instanceof Uint8Array ? new BytesBlob(read) : read instanceof Blob ? read : null;
  if (!file) throw new Error(`unexpected file read result: expected bytes, got ${typeof read}`);
  return { name: baseName(chosen), path: chosen, file };
}

/** What the dialog open needs of the controller. */
export interface DialogOpenTarget {
  clearFixtureSelection(): void;
  openBlob(name: string, file: Blob): Promise<void>;
  fail(error: IfcEngineError): void;
  setStatus(message: string): void;
}

/**
 * Opens a user's file through the dialog, one dialog at a time: both open buttons lead
 * here, and a double activation would otherwise stack two native dialogs over one window.
 */
export class DialogOpener {
  private up = false;

  constructor(
    private readonly target: DialogOpenTarget,
    private readonly pick: (onChosen: (name: string) => void) => Promise<PickedFile | null> = (onChosen) =>
      pickIfcFile(nativeBridge(), onChosen),
  ) {}

  /** True while a dialog, or the read of its answer, is in progress. */
  get dialogUp(): boolean {
    return this.up;
  }

  async open(): Promise<void> {
    if (this.up) return;
    this.up = true;
    let picked: PickedFile | null;
    try {
      // From the dialog's answer on, the status says a file is on its way.
      picked = await this.pick((name) => this.target.setStatus(`${name} を読み込み中… / reading ${name}…`));
    } catch (cause) {
      // The shell's failure, not the engine's: shown so that it is not read as an IFC problem.
      this.target.fail(toEngineError('native_open', cause));
      return;
    } finally {
      this.up = false;
    }
    // Cancelled: everything on screen stays as it was.
    if (!picked) return;
    this.target.clearFixtureSelection();
    await this.target.openBlob(picked.name, picked.file);
  }
}
