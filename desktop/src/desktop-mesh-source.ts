// The desktop shell's engine source: the same WebAssembly build as the browser page, run
// in a worker per open model inside the host's web view. Its label differs, so that
// its real, non-zero linear memory figure is never read as a natively linked engine's,
// and a file the host read into the page goes to the worker as bytes, not as a Blob.

import type { OpenOptions, SessionHandle } from '../../viewer/src/mesh-source';
import { WorkerMeshSource, type WorkerMeshSourceOptions } from '../../viewer/src/worker-mesh-source';
import { BytesBlob } from './bytes-blob';

export class DesktopWasmMeshSource extends WorkerMeshSource {
  constructor(options: WorkerMeshSourceOptions = {}) {
    super({ ...options, shell: 'desktop-wasm' });
  }

  override openBlob(blob: Blob, options: OpenOptions = {}): Promise<SessionHandle> {
    // The bytes move to the worker whole, where a Blob would be read back slice by slice.
    // They are the host's read of this one open, and the controller has looked at the
    // file's head and tail before it opens, so nothing on the page reads them again.
    return blob instanceof BytesBlob ? this.openTransferring(blob.data, options) : super.openBlob(blob, options);
  }
}
