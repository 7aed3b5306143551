// Saving a file the page made (a picture, a drawing) through the host: the operating
// system's save dialog, then a write of exactly these bytes to the path the user chose
// in it. The page never names a path itself.

import { nativeBridge, type NativeBridge } from './native';

/**
 * True when the bytes were written; false when the user cancelled the dialog (or one was
 * already up). A failed write throws an Error carrying the host's text as it is.
 */
export async function saveThroughDialog(
  suggestedName: string,
  mimeType: string,
  bytes: Uint8Array,
  native: NativeBridge = nativeBridge(),
): Promise<boolean> {
  let saved: unknown;
  try {
    saved = await native.invoke('dialog.save', { suggestedName, mimeType, bytes });
  } catch (cause) {
    // The bridge rejects with the host's text, a string: shown verbatim.
    throw cause instanceof Error ? cause : new Error(String(cause));
  }
  if (saved === null || saved === undefined) return false;
  // The host answers the saved file's name; anything else means the two sides disagree,
  // and that must not pass for a save.
  if (typeof saved !== 'string') {
    throw new Error(`unexpected save dialog result: expected a file name, got ${typeof saved}`);
  }
  return true;
}
