// The desktop application's page entry: the shared controller over the engine's
// WebAssembly build, with the user's files coming from the host's open dialog and file
// read. Drops need no wiring here: the controller's window-level handlers receive them
// because the host leaves drops to the page.

import '../../viewer/src/viewer.css';
import './shell.css';
import { ViewerApp } from '../../viewer/src/viewer-app';
import { toEngineError } from '../../viewer/src/mesh-source';
import { DesktopWasmMeshSource } from './desktop-mesh-source';
import { DialogOpener } from './native';
import { saveThroughDialog } from './native-save';

/**
 * Advisory input size: larger files get a warning and still open. Measured outside any
 * web view, so it is not an admission rule.
 */
export const PROVISIONAL_INPUT_LIMIT_BYTES = 102_754_831;

/** The largest file the host reads (its own check refuses larger ones before reading). */
export const DESKTOP_MAX_INPUT_BYTES = 2 * 1024 ** 3;

function required(id: string): HTMLElement {
  const found = document.getElementById(id);
  if (!found) throw new Error(`missing element #${id}`);
  return found;
}

const splash = required('splash');
const source = new DesktopWasmMeshSource();
const app = new ViewerApp({
  source,
  inputLimitBytes: PROVISIONAL_INPUT_LIMIT_BYTES,
  maxInputBytes: DESKTOP_MAX_INPUT_BYTES,
  // The start screen goes exactly when a model is committed to: not on a cancelled
  // dialog, not because the window gained focus.
  onOpenStarted: () => {
    splash.hidden = true;
  },
  // Pictures and drawings the page makes go through the operating system's save dialog.
  saveFile: (name, mimeType, bytes) => saveThroughDialog(name, mimeType, bytes),
});

required('subtitle').textContent = 'IFC viewer (desktop)';

const opener = new DialogOpener(app);
// A file dropped from another program is read by the host's bridge before the page gets
// it; the status says so meanwhile instead of describing the model on screen.
window.addEventListener('quarnix-native-read', (event) => {
  const name = (event as CustomEvent<{ name?: unknown }>).detail?.name;
  if (typeof name === 'string') app.setStatus(`${name} を読み込み中… / reading ${name}…`);
});
for (const id of ['open-button', 'splash-open']) {
  required(id).addEventListener('click', () => void opener.open());
}

// Loaded while the start screen is up, so the first open does not wait for it; a failed
// load is retried by the next open.
source.preload().catch((cause: unknown) => app.fail(toEngineError('wasm_init', cause)));

// A handle for scripted checks of the page (the window harness reads it).
Object.assign(window, { quarnix: { app, viewer: app.viewer, source, opener } });
