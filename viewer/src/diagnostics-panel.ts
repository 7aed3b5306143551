// The diagnostics panel: what the shell is, what was opened, and the figures of the
// session on screen (chunks, vertices, triangles, failures, memory). Rows are found by
// id in the shell's page and written as text.

import { formatCount } from './hierarchy';
import { formatBytes } from './open-flow';
import type { StreamProgress } from './stream-loader';
import type { SessionStats } from './types';

export const DIAGNOSTIC_IDS = [
  'diag-shell',
  'diag-input',
  'diag-input-check',
  'diag-open',
  'diag-chunks',
  'diag-vertices',
  'diag-triangles',
  'diag-failed',
  'diag-guid-parse',
  'diag-stream',
  'diag-model-bytes',
  'diag-plan-bytes',
  'diag-peak-bytes',
  'diag-linear-bytes',
  'diag-left-out',
] as const;
export type DiagnosticId = (typeof DIAGNOSTIC_IDS)[number];
/** The rows that describe one open model; they go back to "—" when an open fails before replacing it. */
const SESSION_DIAGNOSTICS: readonly DiagnosticId[] = DIAGNOSTIC_IDS.filter(
  (id) => id !== 'diag-shell' && id !== 'diag-input' && id !== 'diag-input-check',
);

const elements = (n: number, was: string, were: string): string =>
  `${formatCount(n)} ${n === 1 ? `element ${was}` : `elements ${were}`}`;

/**
 * What the engine did not draw, or drew without parts, in plain words; "none" when it
 * drew everything. Every limit the engine applies is counted in the session's figures.
 */
export function leftOutWords(stats: SessionStats): string {
  const parts: string[] = [];
  const overOwn = stats.products_over_budget - stats.products_over_file_budget;
  if (overOwn > 0)
    parts.push(`${formatCount(overOwn)} 要素は複雑すぎて描画していません / ${elements(overOwn, 'was', 'were')} too complex to draw`);
  if (stats.products_over_file_budget > 0)
    parts.push(
      `${formatCount(stats.products_over_file_budget)} 要素はファイル全体の描画予算を超えたため描画していません / ` +
        `${elements(stats.products_over_file_budget, 'was', 'were')} left out: the file's drawing budget was spent`,
    );
  const partly = stats.products_simplified + stats.products_over_depth;
  if (partly > 0)
    parts.push(`${formatCount(partly)} 要素は一部だけを描画しています / ${elements(partly, 'was', 'were')} too complex to draw completely`);
  if (stats.products_left_out > 0)
    parts.push(
      `${formatCount(stats.products_left_out)} 要素は描画できる形状がありません / ` +
        `${elements(stats.products_left_out, 'has', 'have')} no shape the viewer can draw`,
    );
  return parts.length === 0 ? 'なし / none' : parts.join('\n');
}

export class DiagnosticsPanel {
  private readonly rows: Record<DiagnosticId, HTMLElement>;

  constructor(find: (id: string) => HTMLElement) {
    this.rows = Object.fromEntries(DIAGNOSTIC_IDS.map((id) => [id, find(id)])) as Record<DiagnosticId, HTMLElement>;
  }

  set(id: DiagnosticId, text: string): void {
    this.rows[id].textContent = text;
  }

  text(id: DiagnosticId): string {
    return this.rows[id].textContent ?? '—';
  }

  /** The rows of one open model back to "—". */
  resetSession(): void {
    for (const id of SESSION_DIAGNOSTICS) this.set(id, '—');
  }

  /** A stream's counts so far. */
  progress(p: StreamProgress): void {
    this.set(
      'diag-chunks',
      `${formatCount(p.loadedChunks)} / ${formatCount(p.plannedChunks)} loaded` +
        (p.skippedChunks > 0 ? ` (${formatCount(p.skippedChunks)} skipped)` : ''),
    );
    this.set('diag-vertices', `${formatCount(p.estimatedVertices)} / ${formatCount(p.realVertices)}`);
    this.set('diag-triangles', formatCount(p.triangles));
    this.set('diag-guid-parse', `${formatCount(p.strippedHeaders)} stripped / ${formatCount(p.fullParseHeaders)} full parse`);
    this.set('diag-failed', p.failedChunks === 0 ? '0' : `${formatCount(p.failedChunks)} — ${p.firstFailure ?? ''}`);
  }

  /** The session's memory figures. */
  session(stats: SessionStats, linearBytes: number): void {
    this.set('diag-model-bytes', formatBytes(stats.model_logical_bytes));
    this.set('diag-plan-bytes', formatBytes(stats.plan_logical_bytes));
    this.set('diag-peak-bytes', formatBytes(stats.peak_chunk_working_bytes));
    // A natively linked engine's 0 must never read as "used nothing".
    this.set('diag-linear-bytes', linearBytes === 0 ? 'n/a (no wasm linear memory)' : formatBytes(linearBytes));
    this.set('diag-left-out', leftOutWords(stats));
  }
}
