// The storeys the display budget left out of a model: which they are, how many storeys
// are shown, and the block in the tree panel that loads them on request.

import { ON_DEMAND_BUDGET_FACTOR, type LoadedModel } from './open-flow';
import type { StreamBudget } from './stream-loader';
import type { MeshManifest } from './types';

/** The storeys of a manifest (by level), and how many have any chunk on screen. */
export function storeyCounts(manifest: MeshManifest, skipped: ReadonlySet<number>): { shown: number; total: number } {
  const levels = new Map<number, boolean>();
  for (const chunk of manifest.chunks) {
    const shown = !skipped.has(chunk.chunk_id);
    levels.set(chunk.storey_level, (levels.get(chunk.storey_level) ?? false) || shown);
  }
  let shown = 0;
  for (const any of levels.values()) if (any) shown += 1;
  return { shown, total: levels.size };
}

/** The storeys with chunks the budget left out, by level, with those chunks. */
export function skippedStoreys(
  manifest: MeshManifest,
  skipped: ReadonlySet<number>,
): { level: number; name: string | null; chunkIds: number[] }[] {
  const byLevel = new Map<number, { level: number; name: string | null; chunkIds: number[] }>();
  for (const chunk of manifest.chunks) {
    if (!skipped.has(chunk.chunk_id)) continue;
    let storey = byLevel.get(chunk.storey_level);
    if (!storey) {
      storey = { level: chunk.storey_level, name: chunk.storey_name, chunkIds: [] };
      byLevel.set(chunk.storey_level, storey);
    }
    storey.chunkIds.push(chunk.chunk_id);
  }
  return [...byLevel.values()].sort((a, b) => a.level - b.level);
}

/**
 * The storeys the display budget left out, each with a button that loads it, and one
 * that loads them all when that stays within what the page offers to hold.
 */
export function skippedStoreysBlock(
  loaded: LoadedModel,
  options: { loadedVertices: number; budget: StreamBudget; load: (chunkIds: number[]) => void },
): HTMLElement {
  const block = document.createElement('section');
  block.className = 'skipped-storeys';
  block.id = 'skipped-storeys';
  const title = document.createElement('p');
  title.className = 'skipped-title';
  title.textContent = '未読込の階（表示予算のため省略）/ Storeys not loaded (display budget)';
  const list = document.createElement('ul');
  list.className = 'skipped-list';
  for (const storey of skippedStoreys(loaded.manifest, loaded.skipped)) {
    const item = document.createElement('li');
    item.className = 'skipped-storey';
    const label = document.createElement('span');
    label.className = 'skipped-name';
    label.textContent = `${storey.name ?? `level ${storey.level}`} — 未読込 / not loaded`;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'ghost-button load-storey';
    button.textContent = '読み込む / Load';
    button.dataset.level = String(storey.level);
    button.addEventListener('click', () => options.load(storey.chunkIds));
    item.append(label, button);
    list.append(item);
  }
  block.append(title, list);
  const remaining = loaded.manifest.chunks.filter((c) => loaded.skipped.has(c.chunk_id));
  const wanted =
    remaining.reduce((sum, c) => sum + c.est_vertex_count, 0) + options.loadedVertices;
  if (wanted <= options.budget.maxEstimatedVertices * ON_DEMAND_BUDGET_FACTOR) {
    const all = document.createElement('button');
    all.type = 'button';
    all.id = 'load-all-storeys';
    all.className = 'ghost-button';
    all.textContent = 'すべて読み込む / Load all';
    all.addEventListener('click', () => options.load(remaining.map((c) => c.chunk_id)));
    block.append(all);
  } else {
    const note = document.createElement('p');
    note.className = 'hint';
    note.textContent =
      '残りをすべて読み込むにはメモリが足りない見込みです。階ごとに読み込んでください。/ Loading all the rest would likely run out of memory; load storeys one at a time.';
    block.append(note);
  }
  return block;
}
