// The browser shell's page entry: the shared controller over the engine's WebAssembly
// build packaged next to the page, with the browser's own file picker. Nothing leaves
// the page's origin.

import './viewer.css';
import { ViewerApp } from './viewer-app';
import { toEngineError } from './mesh-source';
import { WorkerMeshSource } from './worker-mesh-source';

function required<T extends HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`missing element #${id}`);
  return found as T;
}

const splash = required('splash');
// The engine runs in a worker per open model, so the page keeps drawing while it works.
const source = new WorkerMeshSource();
const app = new ViewerApp({
  source,
  // The start screen goes exactly when a model is committed to, never on a cancelled pick.
  onOpenStarted: () => {
    splash.hidden = true;
  },
});

// One hidden picker serves both open buttons.
const picker = document.createElement('input');
picker.type = 'file';
picker.accept = '.ifc,.IFC';
picker.id = 'file-input';
picker.hidden = true;
document.body.append(picker);
picker.addEventListener('change', () => {
  const file = picker.files?.[0];
  picker.value = '';
  if (!file) return;
  app.clearFixtureSelection();
  void app.openBlob(file.name, file);
});
for (const id of ['open-button', 'splash-open']) {
  required(id).addEventListener('click', () => picker.click());
}

// Loaded while the start screen is up, so the first open does not wait for it.
source.preload().catch((cause: unknown) => app.fail(toEngineError('wasm_init', cause)));

// A handle for scripted checks of the page (the browser tests drive it).
Object.assign(window, { quarnix: { app, viewer: app.viewer, source } });
