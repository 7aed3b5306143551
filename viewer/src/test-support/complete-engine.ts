// Stand-ins for the engine in unit tests: a test writes the operations it is about and
// these fill in the rest. An operation the test did not write answers as an engine that
// has nothing to say would (no colours, no tree, no properties: each a failure the page
// reports), so a test never depends on an answer it did not write.

import { IfcEngineError, type EngineChunkResult, type EngineGlue, type MeshSource } from '../mesh-source';

const absent = (op: string) => () => Promise.reject(new IfcEngineError(op, 'not in this stand-in', ''));

/** A full `MeshSource` over the operations given. */
export function completeSource(partial: Pick<MeshSource, 'shell' | 'open' | 'manifest' | 'chunk' | 'stats' | 'linearMemoryBytes' | 'close'> & Partial<MeshSource>): MeshSource {
  const source: MeshSource = {
    openBlob: async (blob, options) => source.open(new Uint8Array(await blob.arrayBuffer()), options),
    chunkStyles: absent('mesh_chunk_styles'),
    elementInfo: absent('element_info'),
    spatialTree: absent('spatial_tree'),
    projectionManifest: absent('source_plan_projection_manifest'),
    projectionChunk: absent('source_plan_projection_chunk'),
    closeProjection: async () => undefined,
    guidTable: async () => [],
    ...partial,
  };
  return source;
}

const throwing = (op: string) => () => {
  throw `{"error": "${op} is not in this stand-in"}`;
};

/** A full glue over the exports given; the lean chunk is the full one unless given. */
export function completeGlue(partial: Partial<EngineGlue> & Pick<EngineGlue, 'default' | 'open_ifc' | 'mesh_chunk'>): EngineGlue {
  return {
    close_ifc: () => undefined,
    mesh_manifest: throwing('mesh_manifest'),
    mesh_session_stats: throwing('mesh_session_stats'),
    mesh_linear_memory_bytes: () => 0,
    mesh_chunk_styles: throwing('mesh_chunk_styles'),
    element_info: throwing('element_info'),
    spatial_tree: throwing('spatial_tree'),
    source_plan_projection_manifest: throwing('source_plan_projection_manifest'),
    source_plan_projection_chunk: throwing('source_plan_projection_chunk') as () => EngineChunkResult,
    close_source_plan_projection: () => undefined,
    mesh_chunk_lean: (handle, chunkId) => partial.mesh_chunk(handle, chunkId),
    mesh_guid_table: () => '[]',
    set_progress_handler: () => undefined,
    open_ifc_blob: async (blob) => partial.open_ifc(new Uint8Array(await blob.arrayBuffer())),
    ...partial,
  };
}
