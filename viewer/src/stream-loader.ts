// The streaming loader: walks an open session's manifest and brings its chunks into
// the renderer one per frame, within a consumer-side budget.
//
// The engine puts no ceiling on what a page can hold, so budgeting what reaches the
// screen is the viewer's job, done here. A failing chunk costs that chunk only; and
// nothing touches the scene after an abort, because every wait can resume after a
// newer load has cleared the renderer and closed this session.

import { decodeChunkHeader, type MeshSource, type RawChunk, type SessionHandle } from './mesh-source';
import type { LoadedChunk, Viewer } from './renderer';
import { decodeChunkStyles, type ChunkStyles } from './styles';
import type { BboxMm, ManifestChunk, MeshManifest } from './types';

export interface StreamBudget {
  /**
   * Vertex ceiling, applied to the running estimate of the chunks about to be built and
   * to the real count of the chunks built: the estimate may undershoot.
   */
  maxEstimatedVertices: number;
  /** Most chunks loaded. */
  maxChunks: number;
}

/** Holding values under which every packaged sample loads whole. */
export const DEFAULT_STREAM_BUDGET: Readonly<StreamBudget> = Object.freeze({
  maxEstimatedVertices: 8_000_000,
  maxChunks: 512,
});

export interface StreamProgress {
  plannedChunks: number;
  loadedChunks: number;
  skippedChunks: number;
  failedChunks: number;
  /** Text of the first contained failure, verbatim. */
  firstFailure: string | null;
  estimatedVertices: number;
  realVertices: number;
  triangles: number;
  strippedHeaders: number;
  /** Exactly 1 (the first header) on the expected path. */
  fullParseHeaders: number;
  /** Chunks drawn in their own colours. */
  styledChunks: number;
  /** Chunks whose colours could not be used (drawn plain); an engine without colours counts none. */
  styleFailures: number;
  /** Text of the first colour failure, verbatim. */
  firstStyleFailure: string | null;
}

export interface StreamResult extends StreamProgress {
  /** The identity table of the first header decoded; empty when none was. */
  guidTable: string[];
  /** Chunks the budget left out, in id order: the page offers to load them on request. */
  skippedChunkIds: number[];
  budgetExhausted: boolean;
  aborted: boolean;
}

export interface StreamOptions {
  budget?: StreamBudget;
  onProgress?: (progress: StreamProgress) => void;
  /** Runs for each chunk that reached the scene; a failure here ends the stream. */
  onChunkLoaded?: (chunk: LoadedChunk) => void;
  signal?: AbortSignal;
  /**
   * Runs once, right before the stream first touches the viewer (or when it ends without
   * doing so): the page keeps the previous model on screen until then.
   */
  beforeFirstChunk?: () => void;
  /**
   * The box the camera frames, set when the first chunk is about to be drawn; null leaves
   * the viewer's bounds as they are (more chunks of a model already on screen).
   * Defaults to the box of the chunks the budget is expected to load.
   */
  bounds?: BboxMm | null;
  /** Only these chunks are loaded (the rest are neither loaded nor counted as skipped). */
  chunkIds?: readonly number[];
  /** The identity table is already known (more chunks of a model on screen): every header is stripped. */
  guidTableKnown?: boolean;
}

/** The chunk ids the estimates let through the budget, in id order, and the rest. */
export function planBudget(chunks: readonly ManifestChunk[], budget: StreamBudget): { load: number[]; skip: number[] } {
  const load: number[] = [];
  const skip: number[] = [];
  let estimated = 0;
  for (const entry of [...chunks].sort((a, b) => a.chunk_id - b.chunk_id)) {
    if (load.length >= budget.maxChunks || estimated + entry.est_vertex_count > budget.maxEstimatedVertices) {
      skip.push(entry.chunk_id);
      continue;
    }
    load.push(entry.chunk_id);
    estimated += entry.est_vertex_count;
  }
  return { load, skip };
}

/** The box around the given chunks, or null when there are none. */
export function chunksBounds(chunks: readonly ManifestChunk[], ids: Iterable<number>): BboxMm | null {
  const wanted = new Set(ids);
  let box: BboxMm | null = null;
  for (const entry of chunks) {
    if (!wanted.has(entry.chunk_id)) continue;
    const b = entry.bbox_mm;
    box = box
      ? [Math.min(box[0], b[0]), Math.min(box[1], b[1]), Math.min(box[2], b[2]), Math.max(box[3], b[3]), Math.max(box[4], b[4]), Math.max(box[5], b[5])]
      : [...b];
  }
  return box;
}

/** The box the camera should frame: the whole model when all of it fits the budget, else what is expected to load. */
export function framedBounds(manifest: MeshManifest, budget: StreamBudget): BboxMm {
  const { load, skip } = planBudget(manifest.chunks, budget);
  if (skip.length === 0) return manifest.model_bbox_mm;
  return chunksBounds(manifest.chunks, load) ?? manifest.model_bbox_mm;
}

/** What the loader needs of the renderer (`beginStreaming` spaces out its frames while chunks arrive). */
export type StreamViewer = Pick<Viewer, 'setModelBounds' | 'setGuidTable' | 'addChunk'> & Partial<Pick<Viewer, 'beginStreaming'>>;

/** Fallback that lets a load in a hidden page advance, where display frames pause. */
export const FRAME_YIELD_TIMEOUT_MS = 16;

/** Waits for the next display frame or 16 ms, whichever comes first. */
export function yieldFrame(): Promise<void> {
  return new Promise((resolve) => {
    let frame: number | undefined;
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      if (frame !== undefined) cancelAnimationFrame(frame);
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(finish, FRAME_YIELD_TIMEOUT_MS);
    if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(finish);
  });
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Streams the session's chunks into the renderer in chunk id order. */
export async function streamModel(
  source: MeshSource,
  handle: SessionHandle,
  manifest: MeshManifest,
  viewer: StreamViewer,
  options: StreamOptions = {},
): Promise<StreamResult> {
  const budget = options.budget ?? DEFAULT_STREAM_BUDGET;
  const signal = options.signal;
  const only = options.chunkIds ? new Set(options.chunkIds) : null;
  const chunks = [...manifest.chunks].filter((c) => !only || only.has(c.chunk_id)).sort((a, b) => a.chunk_id - b.chunk_id);
  const bounds = options.bounds === undefined ? framedBounds(manifest, budget) : options.bounds;
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    options.beforeFirstChunk?.();
    if (bounds) viewer.setModelBounds(bounds, true);
  };
  const skippedChunkIds: number[] = [];

  const progress: StreamProgress = {
    plannedChunks: chunks.length,
    loadedChunks: 0,
    skippedChunks: 0,
    failedChunks: 0,
    firstFailure: null,
    estimatedVertices: 0,
    realVertices: 0,
    triangles: 0,
    strippedHeaders: 0,
    fullParseHeaders: 0,
    styledChunks: 0,
    styleFailures: 0,
    firstStyleFailure: null,
  };
  // Tracked apart from the table's length: a model without products has a legitimately
  // empty table that must not be parsed again on every chunk.
  let guidTable: string[] = [];
  let guidTableLoaded = options.guidTableKnown === true;
  /** A table decoded but not yet handed over (the viewer's is the previous model's until the first chunk). */
  let tableToSet: string[] | null = null;
  let budgetExhausted = false;
  let aborted = false;
  const endStreaming = viewer.beginStreaming?.() ?? (() => undefined);

  // The engine works on the next chunk while the page builds this one: each chunk's
  // request is sent as soon as the chunk before it has arrived. A request sent ahead is
  // only a guess (the budget is checked again when its turn comes, and a stream that
  // ends early drops it), so what loads, and in what order, is as without it.
  type Request = { chunkId: number; raw: Promise<RawChunk>; styles: Promise<string> };
  const request = (chunkId: number): Request => {
    const raw = source.chunk(handle, chunkId);
    const styles = source.chunkStyles(handle, chunkId);
    // A request dropped unread must not surface as an unhandled failure.
    raw.catch(() => undefined);
    styles?.catch(() => undefined);
    return { chunkId, raw, styles };
  };
  /** The first chunk after `i` that the budget would let through if chunk `i` loads. */
  const nextAfter = (i: number): ManifestChunk | null => {
    if (progress.loadedChunks + 1 >= budget.maxChunks) return null;
    const estimated = progress.estimatedVertices + chunks[i]!.est_vertex_count;
    for (let k = i + 1; k < chunks.length; k++) {
      if (estimated + chunks[k]!.est_vertex_count <= budget.maxEstimatedVertices) return chunks[k]!;
    }
    return null;
  };
  let ahead: Request | null = null;
  try {
    for (let i = 0; i < chunks.length; i++) {
      const entry = chunks[i]!;
      if (signal?.aborted) {
        aborted = true;
        break;
      }
      // Skipping does not end the walk: one oversized storey does not hide the rest.
      if (
        progress.loadedChunks >= budget.maxChunks ||
        progress.estimatedVertices + entry.est_vertex_count > budget.maxEstimatedVertices
      ) {
        progress.skippedChunks += 1;
        skippedChunkIds.push(entry.chunk_id);
        budgetExhausted = true;
        continue;
      }

      let added: LoadedChunk | null = null;
      const asked: Request = ahead?.chunkId === entry.chunk_id ? ahead : request(entry.chunk_id);
      ahead = null;
      try {
        const raw = await asked.raw;
        if (signal?.aborted) {
          aborted = true;
          break;
        }
        const decoded = decodeChunkHeader(raw.header, !guidTableLoaded);
        if (decoded.guidTableStripped) progress.strippedHeaders += 1;
        else progress.fullParseHeaders += 1;
        if (!guidTableLoaded) {
          guidTable = decoded.header.guid_table;
          guidTableLoaded = true;
          tableToSet = guidTable;
        }
        const header = decoded.header.chunks[0];
        // An engine session's chunk always carries exactly one entry (an empty chunk is
        // an engine error); the failure text below gains the chunk id prefix.
        if (!header) throw new Error('header carried no chunk entry');
        const next = progress.realVertices + header.vertices.count <= budget.maxEstimatedVertices ? nextAfter(i) : null;
        if (next) ahead = request(next.chunk_id);
        // Colours are an extra: when they fail the chunk is still drawn, plain.
        let styles: ChunkStyles | null = null;
        try {
          styles = decodeChunkStyles(await asked.styles, header.chunk_id, header.indices.count);
        } catch (error) {
          progress.styleFailures += 1;
          progress.firstStyleFailure ??= `chunk ${entry.chunk_id}: ${failureText(error)}`;
        }
        if (signal?.aborted) {
          aborted = true;
          break;
        }
        // The previous model leaves the screen only now that this one has a chunk to show.
        start();
        if (tableToSet) {
          viewer.setGuidTable(tableToSet);
          tableToSet = null;
        }
        added = viewer.addChunk(header, raw.blob, entry, styles);
        if (styles) progress.styledChunks += 1;
        progress.loadedChunks += 1;
        progress.estimatedVertices += entry.est_vertex_count;
        progress.realVertices += header.vertices.count;
        progress.triangles += header.triangle_count;
      } catch (error) {
        progress.failedChunks += 1;
        if (progress.firstFailure === null) progress.firstFailure = `chunk ${entry.chunk_id}: ${failureText(error)}`;
      }

      if (added) options.onChunkLoaded?.(added);
      options.onProgress?.({ ...progress });

      // The remaining chunks cannot bring the real total back down.
      if (progress.realVertices > budget.maxEstimatedVertices) {
        budgetExhausted = true;
        progress.skippedChunks += chunks.length - (i + 1);
        for (const rest of chunks.slice(i + 1)) skippedChunkIds.push(rest.chunk_id);
        break;
      }
      await yieldFrame();
      if (signal?.aborted) {
        aborted = true;
        break;
      }
    }
  } finally {
    endStreaming();
  }

  if (!aborted) {
    start();
    if (tableToSet) viewer.setGuidTable(tableToSet);
  }
  return { ...progress, guidTable, skippedChunkIds, budgetExhausted, aborted };
}
