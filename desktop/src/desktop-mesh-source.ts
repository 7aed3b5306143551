// The desktop shell's engine source: the same WebAssembly build as the browser page,
// running in the host's web view. Only its label differs, so that its real, non-zero
// linear memory figure is never read as a natively linked engine's.

import { WasmMeshSource, type MeshSourceShell } from '../../viewer/src/mesh-source';

export class DesktopWasmMeshSource extends WasmMeshSource {
  override readonly shell: MeshSourceShell = 'desktop-wasm';
}
