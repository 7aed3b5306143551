// Saving a file the page made (a picture, a drawing) through the host: the operating
// system's save dialog, then a write of exactly these bytes to the path the user chose
// in it. The page never names a path itself.

import { nativeBridge, type NativeBridge } from './native';

/** True when the bytes were written; false when the user cancelled the dialog. */
export async function saveThroughDialog(
  suggestedName: string,
  mimeType: string,
  bytes: Uint8Array,
  native: NativeBridge = nativeBridge(),
): Promise<boolean> {
  void suggestedName;
  void mimeType;
  void bytes;
  void native;
  throw new Error('saving is not available in this build');
}
