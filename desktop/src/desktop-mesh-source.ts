// The desktop shell's engine source: the same WebAssembly build as the browser page, run
// in a worker per open model inside the host's web view. Only its label differs, so that
// its real, non-zero linear memory figure is never read as a natively linked engine's.

import { WorkerMeshSource, type WorkerMeshSourceOptions } from '../../viewer/src/worker-mesh-source';

export class DesktopWasmMeshSource extends WorkerMeshSource {
  constructor(options: WorkerMeshSourceOptions = {}) {
    super({ ...options, shell: 'desktop-wasm' });
  }
}
