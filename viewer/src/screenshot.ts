// Files the page makes from what it shows (the 3D view as PNG, the plan as SVG) and how
// they leave it: a shell hands in its own way to save (the desktop's save dialog);
// the page's default is the browser's download.

/** Saves bytes the page made; true when written, false when the user cancelled. Throws on failure. */
export type SaveFile = (suggestedName: string, mimeType: string, bytes: Uint8Array) => Promise<boolean>;

/** A file name with the date and time, e.g. "quarnix-2026-12-16-0142.png". */
export function timestampedName(extension: string, at: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  const stamp = `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}-${pad(at.getHours())}${pad(at.getMinutes())}`;
  return `quarnix-${stamp}.${extension}`;
}

/** Starts a download of `url` under `name`. */
export function downloadUrl(url: string, name: string): void {
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
}

/** The browser's way to save: a download of the bytes. */
export const downloadFile: SaveFile = async (name, type, bytes) => {
  const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
  downloadUrl(url, name);
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
  return true;
};

/**
 * The canvas as a PNG data URL. `draw` renders a fresh frame first: the drawing buffer
 * is not kept between frames, so it must be read in the same task as the frame.
 */
export function canvasPng(canvas: HTMLCanvasElement, draw: () => void): string {
  draw();
  return canvas.toDataURL('image/png');
}

/** The bytes of a base64 data URL. */
export function dataUrlBytes(url: string): Uint8Array {
  const comma = url.indexOf(',');
  if (!url.startsWith('data:') || comma < 0 || !url.slice(0, comma).endsWith(';base64')) {
    throw new Error('not a base64 data URL');
  }
  const text = atob(url.slice(comma + 1));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** What the status says once a save has ended. */
export function saveOutcomeText(name: string, outcome: { saved: boolean } | { error: unknown }): string {
  if ('error' in outcome) {
    const text = outcome.error instanceof Error ? outcome.error.message : String(outcome.error);
    return `保存できませんでした / Could not save ${name}: ${text}`;
  }
  return outcome.saved ? `${name} を保存しました / Saved ${name}` : '保存を取り消しました / Saving cancelled';
}

/** Saves through `save` and reports the outcome in words; never throws. */
export async function saveWithStatus(save: SaveFile, name: string, type: string, bytes: Uint8Array, status: (text: string) => void): Promise<void> {
  let text: string;
  try {
    text = saveOutcomeText(name, { saved: await save(name, type, bytes) });
  } catch (error) {
    text = saveOutcomeText(name, { error });
  }
  status(text);
}
