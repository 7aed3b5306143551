// The desktop application's page entry: the shared controller over the engine's
// WebAssembly build, with the user's files coming from the host's open dialog and file
// read. Drops need no wiring here: the controller's window-level handlers receive them
// because the host leaves drops to the page.

import '../../viewer/src/viewer.css';
import './shell.css';
import { ViewerApp } from '../../viewer/src/viewer-app';
import { toEngineError } from '../../viewer/src/mesh-source';
import { DesktopWasmMeshSource } from './desktop-mesh-source';
import { DialogOpener, nativeBridge, pickIfcFile } from './native';
import { saveThroughDialog } from './native-save';

/**
 * Advisory input size: larger files get a warning and still open. Measured outside any
 * web view, so it is not an admission rule.
 */
export const PROVISIONAL_INPUT_LIMIT_BYTES = 102_754_831;

/**
 * The largest file the engine's module can hold (its 4 GiB memory, less its start, over
 * what it reserves per input byte); the host refuses larger ones before reading them,
 * with the same figure (`kMaxInputBytes` in host/app_config.h).
 */
export const DESKTOP_MAX_INPUT_BYTES = 668_456_960;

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

// The file being read by the host, chosen in the dialog or dropped: its read reports
// progress, which the status shows until the engine takes over.
let reading: string | null = null;
const opener = new DialogOpener(app, (onChosen) =>
  pickIfcFile(nativeBridge(), (name) => {
    reading = name;
    onChosen(name);
  }),
);
// A file dropped from another program is read by the host's bridge before the page gets
// it; the status says so meanwhile instead of describing the model on screen.
window.addEventListener('quarnix-native-read', (event) => {
  const name = (event as CustomEvent<{ name?: unknown }>).detail?.name;
  if (typeof name !== 'string') return;
  reading = name;
  app.setStatus(`${name} を読み込み中… / reading ${name}…`);
});
window.addEventListener('quarnix-native-progress', (event) => {
  const { loaded, total } = (event as CustomEvent<{ loaded?: unknown; total?: unknown }>).detail ?? {};
  if (reading === null || typeof loaded !== 'number' || typeof total !== 'number' || total <= 0) return;
  const percent = Math.min(100, Math.floor((loaded / total) * 100));
  app.setStatus(`${reading} を読み込み中… ${percent}% / reading ${reading}… ${percent}%`);
  if (loaded >= total) reading = null;
});
for (const id of ['open-button', 'splash-open']) {
  required(id).addEventListener('click', () => void opener.open());
}

// Loaded while the start screen is up, so the first open does not wait for it; a failed
// load is retried by the next open.
source.preload().catch((cause: unknown) => app.fail(toEngineError('wasm_init', cause)));

// A handle for scripted checks of the page (the window harness reads it).
Object.assign(window, { quarnix: { app, viewer: app.viewer, source, opener } });
