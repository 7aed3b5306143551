// Downloads of what the page shows: the 3D view as PNG, the plan as SVG.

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

/** Downloads text as a file. */
export function downloadText(text: string, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  downloadUrl(url, name);
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/**
 * The canvas as a PNG data URL. `draw` renders a fresh frame first: the drawing buffer
 * is not kept between frames, so it must be read in the same task as the frame.
 */
export function canvasPng(canvas: HTMLCanvasElement, draw: () => void): string {
  draw();
  return canvas.toDataURL('image/png');
}
