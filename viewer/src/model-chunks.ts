// Chunk upload and materials: builds each decoded chunk's geometry over its blob bytes,
// draws it in its palette colours (one shared material per colour), and answers where
// an element's triangles are. Chunk vertices stay quantised on the GPU: the object
// transform dequantises positions and the vertex stage decodes the octahedral normals.

import {
  BufferAttribute,
  BufferGeometry,
  Color,
  DoubleSide,
  FrontSide,
  type Group,
  InterleavedBuffer,
  InterleavedBufferAttribute,
  type Material,
  Mesh,
  MeshLambertMaterial,
  type Object3D,
  SRGBColorSpace,
} from 'three';
import { OCT_NORMAL_GLSL } from './oct-normal';
import { HIDE_VERTEX_GLSL, VISIBILITY_GLSL } from './instance-visibility';
import type { ModelSpace } from './model-space';
import { colourKey, isTransparent, type ChunkStyles, type Rgba } from './styles';
import type { BboxMm, ChunkHeader, ManifestChunk } from './types';

export const MODEL_COLOR = 0xc9d3e0;
/** Program cache key of the patched model material: never share an unpatched program. */
export const MODEL_PROGRAM_CACHE_KEY = 'ifc-mesh-v1-oct-normal-visibility';
/** Colour of the inside of a cut solid, seen through a section. */
export const CUT_FACE_COLOR = 0xd9534f;
export const XRAY_COLOR = 0x9aa4b2;
export const XRAY_OPACITY = 0.12;

/** Words per interleaved v1 vertex: position x, y, z, packed normal, instance index (2). */
export const VERTEX_WORDS = 6;

// Seen through a section, the inside of a closed solid is its back faces: painted in
// one flat colour they read as the cut surface.
const CUT_FRAGMENT_GLSL = /* glsl */ `#include <color_fragment>
if (ifcSectionActive > 0.5 && !gl_FrontFacing) diffuseColor.rgb = ifcCutColour;
`;

const OBJECT_NORMAL_GLSL = /* glsl */ `
vec3 objectNormal = ifcDecodeOctNormal(normalOctPacked);
#ifdef USE_TANGENT
vec3 objectTangent = vec3(tangent.xyz);
#endif
`;

/** The uniforms every model material shares with the rest of the view. */
export interface ModelUniforms {
  ifcVisibility: { value: unknown };
  ifcSectionActive: { value: number };
  ifcCutColour: { value: Color };
}

/** One chunk on screen. The typed arrays are views over the chunk's blob bytes. */
export interface LoadedChunk {
  mesh: Mesh;
  /** Whether the chunk is drawn in its own colours (false: the plain model colour). */
  styled: boolean;
  chunkId: number;
  storeyLevel: number;
  storeyName: string | null;
  /** Element v × 3 + 2 is the instance index of vertex v. */
  instanceIndex: Uint32Array;
  /** Six words per vertex: position x, y, z, packed normal, instance index halves. */
  vertexU16: Uint16Array;
  indexArray: Uint16Array | Uint32Array;
  quantOriginMm: [number, number, number];
  quantScaleMm: number;
  vertexCount: number;
  triangleCount: number;
}

/**
 * Views `byteLength` bytes at `byteOffset` of the blob, in place when their absolute
 * position in the underlying buffer is a multiple of `alignment`, else as a copy. A
 * session chunk is always aligned; the copy lets the same decoder read buffers whose
 * offsets accumulate across chunks.
 */
export function blobWindow(blob: Uint8Array, byteOffset: number, byteLength: number, alignment: number): Uint8Array {
  const end = byteOffset + byteLength;
  if (byteOffset < 0 || end > blob.byteLength || !Number.isInteger(byteOffset) || !Number.isInteger(byteLength)) {
    throw new Error(`chunk byte range [${byteOffset}, ${end}) is outside the ${blob.byteLength}-byte blob`);
  }
  const absolute = blob.byteOffset + byteOffset;
  if (absolute % alignment === 0) return new Uint8Array(blob.buffer, absolute, byteLength);
  return blob.slice(byteOffset, end);
}

/** The corners of a chunk's vertex in world millimetres. */
export function vertexMm(chunk: LoadedChunk, v: number): [number, number, number] {
  const w = v * VERTEX_WORDS;
  const s = chunk.quantScaleMm;
  const o = chunk.quantOriginMm;
  return [o[0] + chunk.vertexU16[w]! * s, o[1] + chunk.vertexU16[w + 1]! * s, o[2] + chunk.vertexU16[w + 2]! * s];
}

/** The chunks of one model in the scene, with the materials they are drawn in. */
export class ModelChunks {
  /** The plain model material, for chunks the engine gave no colours. */
  readonly modelMaterial: MeshLambertMaterial;
  private readonly xrayMaterial: MeshLambertMaterial;
  /** One material per palette colour, shared by every chunk that uses the colour. */
  private readonly colourMaterials = new Map<string, MeshLambertMaterial>();
  private readonly byMesh = new Map<Object3D, LoadedChunk>();
  private readonly byId = new Map<number, LoadedChunk>();
  private readonly ownMaterials = new Map<Mesh, Material | Material[]>();
  private readonly addListeners: ((chunk: LoadedChunk) => void)[] = [];
  private xray = false;
  private sectionActive = false;
  /** The identity table entry of each instance index. */
  identities: readonly string[] = [];

  constructor(
    private readonly root: Group,
    private readonly space: ModelSpace,
    private readonly uniforms: ModelUniforms,
  ) {
    this.modelMaterial = this.patch(new MeshLambertMaterial({ color: MODEL_COLOR, side: DoubleSide }));
    this.xrayMaterial = this.patch(
      new MeshLambertMaterial({ color: XRAY_COLOR, transparent: true, opacity: XRAY_OPACITY, depthWrite: false }),
    );
    this.xrayMaterial.name = 'xray';
  }

  /** Decodes the packed normals and applies instance visibility in the vertex stage. */
  private patch(material: MeshLambertMaterial, side: typeof FrontSide | typeof DoubleSide = DoubleSide): MeshLambertMaterial {
    // IFC bodies often arrive with inconsistent facet winding, hence double-sided unless
    // the engine says the triangles close a solid.
    material.side = side;
    material.userData.baseSide = side;
    if (this.sectionActive) material.side = DoubleSide;
    material.onBeforeCompile = (shader) => {
      shader.uniforms.ifcVisibility = this.uniforms.ifcVisibility;
      shader.uniforms.ifcSectionActive = this.uniforms.ifcSectionActive;
      shader.uniforms.ifcCutColour = this.uniforms.ifcCutColour;
      if (typeof shader.fragmentShader === 'string') {
        shader.fragmentShader =
          'uniform float ifcSectionActive;\nuniform vec3 ifcCutColour;\n' +
          shader.fragmentShader.replace('#include <color_fragment>', CUT_FRAGMENT_GLSL);
      }
      shader.vertexShader =
        OCT_NORMAL_GLSL +
        VISIBILITY_GLSL +
        shader.vertexShader
          .replace('#include <beginnormal_vertex>', OBJECT_NORMAL_GLSL)
          .replace('#include <project_vertex>', HIDE_VERTEX_GLSL);
    };
    material.customProgramCacheKey = () => MODEL_PROGRAM_CACHE_KEY;
    return material;
  }

  /** The shared material of one palette colour; see-through ones blend without writing depth. */
  private colourMaterial(colour: Rgba, singleSided = false): MeshLambertMaterial {
    const key = singleSided ? `${colourKey(colour)}/front` : colourKey(colour);
    let material = this.colourMaterials.get(key);
    if (!material) {
      const [r, g, b, a] = colour;
      material = new MeshLambertMaterial({ color: new Color().setRGB(r / 255, g / 255, b / 255, SRGBColorSpace) });
      if (isTransparent(colour)) {
        // The library draws every transparent group after all opaque ones, back to front
        // by object, so glass shows what stands behind it.
        material.transparent = true;
        material.opacity = a / 255;
        material.depthWrite = false;
      }
      material.name = `colour-${key}`;
      this.colourMaterials.set(key, this.patch(material, singleSided ? FrontSide : DoubleSide));
    }
    return material;
  }

  /** Every material a chunk may be drawn in. */
  materials(): Material[] {
    return [this.modelMaterial, this.xrayMaterial, ...this.colourMaterials.values()];
  }

  /** Materials in use by colour, for checks of sharing and disposal. */
  get colourMaterialCount(): number {
    return this.colourMaterials.size;
  }

  /** Cut solids show their insides: while a section is on, every model material draws both sides. */
  setSectionActive(active: boolean): void {
    if (active === this.sectionActive) return;
    this.sectionActive = active;
    for (const material of [this.modelMaterial, ...this.colourMaterials.values()]) {
      material.side = active ? DoubleSide : ((material.userData.baseSide as typeof DoubleSide) ?? DoubleSide);
    }
  }

  /** Draws every chunk in the faint X-ray material, or back in its own. */
  setXray(on: boolean): void {
    if (on === this.xray) return;
    this.xray = on;
    for (const chunk of this.byMesh.values()) this.applyMaterial(chunk);
  }

  get xrayEnabled(): boolean {
    return this.xray;
  }

  private applyMaterial(chunk: LoadedChunk): void {
    const mesh = chunk.mesh;
    if (!this.ownMaterials.has(mesh)) this.ownMaterials.set(mesh, mesh.material);
    mesh.material = this.xray ? this.xrayMaterial : this.ownMaterials.get(mesh)!;
  }

  /** Called after each chunk is added to the scene. */
  onChunkAdded(listener: (chunk: LoadedChunk) => void): void {
    this.addListeners.push(listener);
  }

  /**
   * Builds one chunk's geometry over the blob bytes and adds it to the scene, in its
   * own colours when `styles` (already checked against this chunk) are given.
   */
  add(header: ChunkHeader, blob: Uint8Array, manifestEntry?: ManifestChunk | null, styles?: ChunkStyles | null): LoadedChunk {
    const vertexCount = header.vertices.count;
    const vertexBytes = blobWindow(blob, header.vertices.byte_offset, vertexCount * VERTEX_WORDS * 2, 4);
    const indexSize = header.indices.index_type === 'u16' ? 2 : 4;
    const indexBytes = blobWindow(blob, header.indices.byte_offset, header.indices.count * indexSize, indexSize);

    const vertexU16 = new Uint16Array(vertexBytes.buffer, vertexBytes.byteOffset, vertexCount * VERTEX_WORDS);
    const instanceIndex = new Uint32Array(vertexBytes.buffer, vertexBytes.byteOffset, vertexCount * 3);
    let indexArray: Uint16Array | Uint32Array =
      indexSize === 2
        ? new Uint16Array(indexBytes.buffer, indexBytes.byteOffset, header.indices.count)
        : new Uint32Array(indexBytes.buffer, indexBytes.byteOffset, header.indices.count);
    let drawGroups: { start: number; count: number; materialIndex: number }[] = [];
    let materials: Material[] | null = null;
    if (styles) {
      const plan = planDrawGroups(styles, indexArray);
      indexArray = plan.indices;
      drawGroups = plan.groups;
      materials = [
        ...styles.palette.map((colour) => this.colourMaterial(colour, plan.singleSided)),
        ...(plan.singleSided ? styles.palette.map((colour) => this.colourMaterial(colour, false)) : []),
      ];
    }

    // One GPU buffer per chunk: the 16-bit view carries positions, packed normals and
    // the instance index as two 16-bit halves.
    const interleaved = new InterleavedBuffer(vertexU16, VERTEX_WORDS);
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new InterleavedBufferAttribute(interleaved, 3, 0, true));
    geometry.setAttribute('normalOctPacked', new InterleavedBufferAttribute(interleaved, 1, 3, false));
    geometry.setAttribute('instanceWords', new InterleavedBufferAttribute(interleaved, 2, 4, false));
    geometry.setIndex(new BufferAttribute(indexArray, 1));
    geometry.computeBoundingSphere();

    let material: Material | Material[] = this.modelMaterial;
    if (materials) {
      for (const group of drawGroups) geometry.addGroup(group.start, group.count, group.materialIndex);
      material = materials;
    }
    const mesh = new Mesh(geometry, material);
    const [ox, oy, oz] = header.quant_origin_mm;
    const c = this.space.centerMm;
    mesh.position.set(ox - c.x, oy - c.y, oz - c.z);
    mesh.scale.setScalar(header.quant_scale_mm * 65535);
    mesh.name = `chunk-${header.chunk_id}`;
    this.root.add(mesh);

    const loaded: LoadedChunk = {
      mesh,
      styled: Boolean(styles),
      chunkId: header.chunk_id,
      storeyLevel: header.storey_level,
      storeyName: manifestEntry?.storey_name ?? null,
      instanceIndex,
      vertexU16,
      indexArray,
      quantOriginMm: [ox, oy, oz],
      quantScaleMm: header.quant_scale_mm,
      vertexCount,
      triangleCount: header.triangle_count,
    };
    this.byMesh.set(mesh, loaded);
    this.byId.set(loaded.chunkId, loaded);
    if (this.xray) this.applyMaterial(loaded);
    for (const listener of this.addListeners) listener(loaded);
    return loaded;
  }

  get(chunkId: number): LoadedChunk | undefined {
    return this.byId.get(chunkId);
  }

  ofMesh(object: Object3D): LoadedChunk | undefined {
    return this.byMesh.get(object);
  }

  get all(): LoadedChunk[] {
    return [...this.byMesh.values()];
  }

  get count(): number {
    return this.byId.size;
  }

  /** Shows or hides the named chunks; unknown ids are skipped. */
  setVisible(chunkIds: readonly number[], visible: boolean): void {
    for (const id of chunkIds) {
      const chunk = this.byId.get(id);
      if (chunk) chunk.mesh.visible = visible;
    }
  }

  showAll(): void {
    for (const chunk of this.byMesh.values()) chunk.mesh.visible = true;
  }

  /** The element's box in world millimetres over the named loaded chunks, or null. */
  instanceBoundsMm(instanceIndex: number, chunkIds: readonly number[]): BboxMm | null {
    const min = [Infinity, Infinity, Infinity];
    const max = [-Infinity, -Infinity, -Infinity];
    let found = false;
    for (const id of chunkIds) {
      const chunk = this.byId.get(id);
      if (!chunk) continue;
      const { instanceIndex: owners, vertexU16: words, quantOriginMm: origin, quantScaleMm: scale } = chunk;
      for (let v = 0; v < chunk.vertexCount; v++) {
        if (owners[v * 3 + 2] !== instanceIndex) continue;
        found = true;
        for (let axis = 0; axis < 3; axis++) {
          const mm = origin[axis]! + words[v * VERTEX_WORDS + axis]! * scale;
          if (mm < min[axis]!) min[axis] = mm;
          if (mm > max[axis]!) max[axis] = mm;
        }
      }
    }
    return found ? [min[0]!, min[1]!, min[2]!, max[0]!, max[1]!, max[2]!] : null;
  }

  /** Corners of the element's triangles in model-root space (millimetres, recentred). */
  instanceTriangles(instanceIndex: number, chunkIds: readonly number[]): Float32Array {
    const out: number[] = [];
    const c = this.space.centerMm;
    for (const id of chunkIds) {
      const chunk = this.byId.get(id);
      if (!chunk) continue;
      const { instanceIndex: owners, vertexU16: words, indexArray: indices, quantOriginMm: o, quantScaleMm: s } = chunk;
      const ox = o[0] - c.x;
      const oy = o[1] - c.y;
      const oz = o[2] - c.z;
      // Every vertex of a triangle belongs to one product, so the first decides.
      for (let t = 0; t + 2 < indices.length; t += 3) {
        if (owners[indices[t]! * 3 + 2] !== instanceIndex) continue;
        for (let k = 0; k < 3; k++) {
          const w = indices[t + k]! * VERTEX_WORDS;
          out.push(ox + words[w]! * s, oy + words[w + 1]! * s, oz + words[w + 2]! * s);
        }
      }
    }
    return new Float32Array(out);
  }

  /** Drops every chunk; colour materials belong to the model, the next one brings its own palette. */
  clear(): void {
    for (const chunk of this.byMesh.values()) {
      this.root.remove(chunk.mesh);
      chunk.mesh.geometry.dispose();
    }
    this.ownMaterials.clear();
    this.byMesh.clear();
    this.byId.clear();
    this.identities = [];
    for (const material of this.colourMaterials.values()) material.dispose();
    this.colourMaterials.clear();
  }

  dispose(): void {
    this.clear();
    this.modelMaterial.dispose();
    this.xrayMaterial.dispose();
  }
}

/**
 * Orders a chunk's triangles so that every material is one contiguous draw: by palette
 * entry, and closed-solid triangles (drawn single-sided) apart from the others. Without
 * double-sided ranges everything is double-sided and material i is palette entry i; with
 * them, material i is entry i single-sided and material palette + i the same colour
 * double-sided. The index array is copied only when the order has to change.
 */
export function planDrawGroups(
  styles: ChunkStyles,
  indices: Uint16Array | Uint32Array,
): { indices: Uint16Array | Uint32Array; groups: { start: number; count: number; materialIndex: number }[]; singleSided: boolean } {
  const paletteSize = styles.palette.length;
  const ranges = readDoubleSided(styles, indices.length);
  const singleSided = ranges !== null;
  const triangles = Math.floor(indices.length / 3);
  const keys = new Uint32Array(triangles);
  for (const [first, count, entry] of styles.runs) {
    for (let t = first / 3; t < (first + count) / 3; t++) keys[t] = entry;
  }
  if (ranges) {
    for (const [first, count] of ranges) {
      for (let t = first / 3; t < (first + count) / 3; t++) if (keys[t]! < paletteSize) keys[t]! += paletteSize;
    }
  }
  const materialCount = singleSided ? 2 * paletteSize : paletteSize;
  const counts = new Uint32Array(materialCount);
  let sorted = true;
  for (let t = 0; t < triangles; t++) {
    counts[keys[t]!]! += 1;
    if (t > 0 && keys[t]! < keys[t - 1]!) sorted = false;
  }
  let out = indices;
  if (!sorted) {
    const starts = new Uint32Array(materialCount);
    for (let m = 1; m < materialCount; m++) starts[m] = starts[m - 1]! + counts[m - 1]!;
    out = indices instanceof Uint16Array ? new Uint16Array(indices.length) : new Uint32Array(indices.length);
    for (let t = 0; t < triangles; t++) {
      const at = starts[keys[t]!]!++ * 3;
      out[at] = indices[t * 3]!;
      out[at + 1] = indices[t * 3 + 1]!;
      out[at + 2] = indices[t * 3 + 2]!;
    }
  }
  const groups: { start: number; count: number; materialIndex: number }[] = [];
  let start = 0;
  for (let m = 0; m < materialCount; m++) {
    if (counts[m] === 0) continue;
    groups.push({ start, count: counts[m]! * 3, materialIndex: m });
    start += counts[m]! * 3;
  }
  return { indices: out, groups, singleSided };
}

/** The chunk's double-sided index ranges, or null when the engine does not say (all double-sided). */
function readDoubleSided(styles: ChunkStyles, indexCount: number): [number, number][] | null {
  const ranges = (styles as ChunkStyles & { double_sided?: unknown }).double_sided;
  if (!Array.isArray(ranges)) return null;
  for (const range of ranges) {
    if (!Array.isArray(range) || range.length !== 2) return null;
    const [first, count] = range as [unknown, unknown];
    if (typeof first !== 'number' || typeof count !== 'number' || first % 3 !== 0 || count % 3 !== 0) return null;
    if (first < 0 || count < 0 || first + count > indexCount) return null;
  }
  return ranges as [number, number][];
}
