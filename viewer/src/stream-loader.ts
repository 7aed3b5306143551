// The streaming loader: walks an open session's manifest and brings its chunks into
// the renderer one per frame, within a consumer-side budget.
//
// The engine puts no ceiling on what a page can hold, so budgeting what reaches the
// screen is the viewer's job, done here. A failing chunk costs that chunk only; and
// nothing touches the scene after an abort, because every wait can resume after a
// newer load has cleared the renderer and closed this session.

import { decodeChunkHeader, type MeshSource, type SessionHandle } from './mesh-source';
import type { LoadedChunk, Viewer } from './renderer';
import { decodeChunkStyles, type ChunkStyles } from './styles';
import type { MeshManifest } from './types';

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
  budgetExhausted: boolean;
  aborted: boolean;
}

export interface StreamOptions {
  budget?: StreamBudget;
  onProgress?: (progress: StreamProgress) => void;
  /** Runs for each chunk that reached the scene; a failure here ends the stream. */
  onChunkLoaded?: (chunk: LoadedChunk) => void;
  signal?: AbortSignal;
}

/** What the loader needs of the renderer. */
export type StreamViewer = Pick<Viewer, 'setModelBounds' | 'setGuidTable' | 'addChunk'>;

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
  const chunks = [...manifest.chunks].sort((a, b) => a.chunk_id - b.chunk_id);
  viewer.setModelBounds(manifest.model_bbox_mm, true);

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
  let guidTableLoaded = false;
  let budgetExhausted = false;
  let aborted = false;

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
      budgetExhausted = true;
      continue;
    }

    let added: LoadedChunk | null = null;
    try {
      const raw = await source.chunk(handle, entry.chunk_id);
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
        viewer.setGuidTable(guidTable);
      }
      const header = decoded.header.chunks[0];
      // An engine session's chunk always carries exactly one entry (an empty chunk is
      // an engine error); the failure text below gains the chunk id prefix.
      if (!header) throw new Error('header carried no chunk entry');
      // Colours are an extra: when they fail the chunk is still drawn, plain.
      let styles: ChunkStyles | null = null;
      try {
        const text = source.chunkStyles ? await source.chunkStyles(handle, entry.chunk_id) : null;
        if (text !== null) styles = decodeChunkStyles(text, header.chunk_id, header.indices.count);
      } catch (error) {
        progress.styleFailures += 1;
        progress.firstStyleFailure ??= `chunk ${entry.chunk_id}: ${failureText(error)}`;
      }
      if (signal?.aborted) {
        aborted = true;
        break;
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
      break;
    }
    await yieldFrame();
    if (signal?.aborted) {
      aborted = true;
      break;
    }
  }

  return { ...progress, guidTable, budgetExhausted, aborted };
}
