// The plan export: the storey plan on screen saved as an SVG document.

import { saveWithStatus, timestampedName, type SaveFile } from './screenshot';

export async function exportPlanSvg(svg: string | null, save: SaveFile, status: (text: string) => void): Promise<void> {
  if (svg === null) {
    status('保存する平面図がありません / There is no plan to save');
    return;
  }
  await saveWithStatus(save, timestampedName('svg'), 'image/svg+xml', new TextEncoder().encode(svg), status);
}
