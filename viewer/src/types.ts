// Wire records exchanged with the engine. Field names are exactly those the engine
// emits in its compact JSON, so a parsed value can be typed without any renaming.
// The engine's 64-bit integers arrive as JavaScript numbers: beyond 2^53 - 1 they are
// not exact, which no real model reaches in millimetres.

/** Six numbers: min x, y, z then max x, y, z, in world millimetres. */
export type BboxMm = [number, number, number, number, number, number];

export interface Georef {
  has_map_conversion: boolean;
  eastings: number | null;
  northings: number | null;
  orthogonal_height: number | null;
  x_axis_abscissa: number | null;
  x_axis_ordinate: number | null;
  scale: number | null;
  crs_name: string | null;
  crs_vertical: string | null;
  crs_description: string | null;
}

export interface ManifestChunk {
  chunk_id: number;
  storey_level: number;
  storey_name: string | null;
  bbox_mm: BboxMm;
  element_count: number;
  est_vertex_count: number;
}

export interface MeshManifest {
  manifest_version: number;
  units: string;
  determinism: string;
  model_bbox_mm: BboxMm;
  georef: Georef;
  chunks: ManifestChunk[];
}

export interface VertexAttribute {
  name: string;
  type: string;
  count: number;
  offset: number;
}

export interface VertexLayout {
  interleaved: boolean;
  stride_bytes: number;
  attributes: VertexAttribute[];
}

export interface BufferRange {
  byte_offset: number;
  count: number;
}

export type IndexType = 'u16' | 'u32';

export interface IndexRange {
  byte_offset: number;
  count: number;
  index_type: IndexType;
}

export interface ChunkHeader {
  chunk_id: number;
  storey_level: number;
  bucket: string | null;
  quant_origin_mm: [number, number, number];
  quant_scale_mm: number;
  bbox_mm: BboxMm;
  vertices: BufferRange;
  indices: IndexRange;
  triangle_count: number;
}

export interface MeshBufferHeader {
  mesh_buffer_version: number;
  units: string;
  determinism: string;
  vertex_layout: VertexLayout;
  chunks: ChunkHeader[];
  guid_table: string[];
}

export interface SessionStats {
  live_session_count: number;
  live_model_count: number;
  live_projection_count: number;
  retained_product_mesh_count: number;
  model_logical_bytes: number;
  plan_logical_bytes: number;
  retained_mesh_bytes: number;
  retained_logical_bytes: number;
  mesh_cache_budget_bytes: number;
  chunk_requests: number;
  peak_chunk_working_bytes: number;
  peak_projection_working_bytes: number;
  /** The file ended before its closing keywords; the model is what it held up to the cut. */
  /** Products not drawn for passing a work budget (their own or the file's). */
  products_over_budget: number;
  /** Drawn products whose boolean tree nests deeper than followed. */
  products_over_depth: number;
  input_cut_short: boolean;
  /** Of the products over a budget, those past what the whole file may draw. */
  products_over_file_budget: number;
  /** Products that drew nothing: only kinds of items nothing draws, or nesting past its limit. */
  products_left_out: number;
  /** Products drawn without some of their items (unsupported kinds, nesting past its limit). */
  products_simplified: number;
}
