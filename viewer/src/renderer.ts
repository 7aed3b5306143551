// The renderer: draws decoded mesh chunks and answers what lies under the pointer,
// where an element is, how to frame it, how to mark it and which storeys are shown.
//
// The engine speaks world millimetres, Z up. The scene works in metres with the model
// recentred on the origin, so coordinates stay small for 32-bit float matrices and the
// depth buffer. Chunk vertices stay quantised on the GPU: the object transform
// dequantises positions and the vertex stage decodes the octahedral normals.

import {
  BufferAttribute,
  BufferGeometry,
  Color,
  DataTexture,
  DirectionalLight,
  DoubleSide,
  EdgesGeometry,
  GridHelper,
  Group,
  HemisphereLight,
  InterleavedBuffer,
  InterleavedBufferAttribute,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  MeshBasicMaterial,
  MeshLambertMaterial,
  Object3D,
  type Material,
  PerspectiveCamera,
  Raycaster,
  RedFormat,
  Scene,
  SRGBColorSpace,
  UnsignedByteType,
  Vector2,
  Vector3,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { OCT_NORMAL_GLSL } from './oct-normal';
import { colourKey, isTransparent, styleGroups, type ChunkStyles, type Rgba } from './styles';
import type { BboxMm, ChunkHeader, ManifestChunk } from './types';

export const MM_TO_M = 0.001;
export const CAMERA_TWEEN_MS = 300;
export const MIN_FOCUS_RADIUS_M = 0.6;
export const FOCUS_PADDING = 1.35;
export const DEFAULT_VIEW_DIRECTION: readonly [number, number, number] = Object.freeze([1, -1, 0.75]) as readonly [
  number,
  number,
  number,
];
export const SELECTION_COLOR = 0x4ade80;
export const SELECTION_FILL_OPACITY = 0.25;
export const SELECTION_EDGE_OPACITY = 0.8;
export const SELECTION_EDGE_THRESHOLD_DEG = 20;
export const SELECTION_RENDER_ORDER = 999;

export const CLEAR_COLOR = 0x11151b;
export const MODEL_COLOR = 0xc9d3e0;
export const CAMERA_FOV_DEG = 50;
export const CONTROLS_DAMPING_FACTOR = 0.08;
export const HEMISPHERE_SKY_COLOR = 0xdfe8f5;
export const HEMISPHERE_GROUND_COLOR = 0x2a2f38;
export const HEMISPHERE_INTENSITY = 2.2;
export const DIRECTIONAL_COLOR = 0xffffff;
export const DIRECTIONAL_INTENSITY = 1.6;
export const GRID_DIVISIONS = 20;
export const GRID_CENTER_LINE_COLOR = 0x3a4351;
export const GRID_LINE_COLOR = 0x232a34;
/** Program cache key of the patched model material: never share an unpatched program. */
export const MODEL_PROGRAM_CACHE_KEY = 'ifc-mesh-v1-oct-normal-visibility';
/** Texels per row of the instance visibility texture (a power of two keeps the lookup exact). */
export const VISIBILITY_TEXTURE_WIDTH = 2048;

/** Words per interleaved v1 vertex: position x, y, z, packed normal, instance index (2). */
const VERTEX_WORDS = 6;


// Per-instance visibility: one byte per instance index in a texture (255 shown, 0
// hidden). A hidden instance's vertices all collapse onto one point outside the clip
// volume, so its triangles vanish without any change to the chunk's buffers. Indices
// past the texture are shown: the texture is sized to the identity table.
const VISIBILITY_GLSL = /* glsl */ `
attribute vec2 instanceWords;
uniform highp sampler2D ifcVisibility;
bool ifcInstanceHidden() {
  ivec2 size = textureSize(ifcVisibility, 0);
  float index = instanceWords.x + instanceWords.y * 65536.0;
  float row = floor(index / float(size.x));
  if (row >= float(size.y)) return false;
  ivec2 at = ivec2(int(index - row * float(size.x)), int(row));
  return texelFetch(ifcVisibility, at, 0).r < 0.5;
}
`;

const HIDE_VERTEX_GLSL = /* glsl */ `#include <project_vertex>
if (ifcInstanceHidden()) gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
`;

const OBJECT_NORMAL_GLSL = /* glsl */ `
vec3 objectNormal = ifcDecodeOctNormal(normalOctPacked);
#ifdef USE_TANGENT
vec3 objectTangent = vec3(tangent.xyz);
#endif
`;

export interface ViewerOptions {
  /** Draw a ground grid under the model; only exactly true asks for one. */
  grid?: boolean;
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

export interface PickResult {
  chunkId: number;
  storeyLevel: number;
  storeyName: string | null;
  instanceIndex: number;
  /** The identity table entry at the instance index, or null when the table has none. */
  identity: string | null;
  pointMm: [number, number, number];
}

interface CameraPose {
  position: Vector3;
  target: Vector3;
  near: number;
  far: number;
}

interface CameraTween {
  fromPosition: Vector3;
  fromTarget: Vector3;
  toPosition: Vector3;
  toTarget: Vector3;
  startMs: number;
  durationMs: number;
}

interface SelectionOverlay {
  instanceIndex: number;
  chunkIds: number[];
  group: Group;
  fillGeometry: BufferGeometry;
  edgeGeometry: EdgesGeometry;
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

function easeInOutCubic(t: number): number {
  return t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2;
}

function now(): number {
  return performance.now();
}

/** Draws mesh chunks in one host element; owns its scene, camera, controls and canvas. */
export class Viewer {
  readonly scene = new Scene();
  readonly camera: PerspectiveCamera;
  readonly controls: OrbitControls;
  readonly renderer: WebGLRenderer;
  /** Every chunk and the overlay; scaled from millimetres to metres. */
  readonly modelRoot = new Group();

  private readonly host: HTMLElement;
  private readonly modelMaterial: MeshLambertMaterial;
  /** One material per palette colour, shared by every chunk that uses the colour. */
  private readonly colourMaterials = new Map<string, MeshLambertMaterial>();
  private readonly visibilityUniform: { value: DataTexture };
  private instanceVisible: Uint8Array = new Uint8Array(VISIBILITY_TEXTURE_WIDTH).fill(255);
  private visibilityRule: ((instanceIndex: number) => boolean) | null = null;
  private readonly fillMaterial: MeshBasicMaterial;
  private readonly edgeMaterial: LineBasicMaterial;
  private readonly raycaster = new Raycaster();
  private readonly chunksByMesh = new Map<Object3D, LoadedChunk>();
  private readonly chunksById = new Map<number, LoadedChunk>();
  private guidTable: readonly string[] = [];
  private readonly modelCenterMm = new Vector3(0, 0, 0);
  private readonly modelSizeM = new Vector3(1, 1, 1);
  private gridRequested: boolean;
  private grid: GridHelper | null = null;
  private tween: CameraTween | null = null;
  private overlay: SelectionOverlay | null = null;
  private readonly resizeObserver: ResizeObserver | null = null;
  private readonly onWindowResize = () => this.resize();

  constructor(host: HTMLElement, options: ViewerOptions = {}) {
    // Z up for every object the library creates from here on.
    Object3D.DEFAULT_UP.set(0, 0, 1);
    this.host = host;
    this.gridRequested = options.grid === true;

    this.renderer = new WebGLRenderer({ antialias: true, powerPreference: 'high-performance' });
    this.renderer.setPixelRatio(Math.min(globalThis.devicePixelRatio || 1, 2));
    this.renderer.setClearColor(new Color(CLEAR_COLOR), 1);
    host.appendChild(this.renderer.domElement);

    this.camera = new PerspectiveCamera(CAMERA_FOV_DEG, 1, 0.1, 5000);
    this.camera.up.set(0, 0, 1);
    this.camera.position.set(20, -20, 15);

    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.enableDamping = true;
    this.controls.dampingFactor = CONTROLS_DAMPING_FACTOR;
    this.controls.target.set(0, 0, 0);
    // The user owns the camera from the first gesture on: a move in progress stops.
    this.controls.addEventListener('start', () => {
      this.tween = null;
    });
    this.controls.update();

    this.scene.add(new HemisphereLight(HEMISPHERE_SKY_COLOR, HEMISPHERE_GROUND_COLOR, HEMISPHERE_INTENSITY));
    const sun = new DirectionalLight(DIRECTIONAL_COLOR, DIRECTIONAL_INTENSITY);
    sun.position.set(0.6, -1, 1.2);
    sun.target.position.set(0, 0, 0);
    this.scene.add(sun, sun.target);

    this.modelRoot.scale.setScalar(MM_TO_M);
    this.scene.add(this.modelRoot);

    this.visibilityUniform = { value: this.makeVisibilityTexture(this.instanceVisible) };
    this.modelMaterial = this.patchModelMaterial(new MeshLambertMaterial({ color: MODEL_COLOR, side: DoubleSide }));

    this.fillMaterial = new MeshBasicMaterial({
      color: SELECTION_COLOR,
      transparent: true,
      opacity: SELECTION_FILL_OPACITY,
      depthWrite: false,
      side: DoubleSide,
      // Pulled towards the camera so the coincident source facet does not fight it.
      polygonOffset: true,
      polygonOffsetFactor: -1,
      polygonOffsetUnits: -1,
    });
    this.edgeMaterial = new LineBasicMaterial({
      color: SELECTION_COLOR,
      transparent: true,
      opacity: SELECTION_EDGE_OPACITY,
      depthWrite: false,
    });

    if (typeof ResizeObserver !== 'undefined') {
      this.resizeObserver = new ResizeObserver(() => this.resize());
      this.resizeObserver.observe(host);
    } else {
      window.addEventListener('resize', this.onWindowResize);
    }
    this.resize();
    this.renderer.setAnimationLoop(() => this.frame());
  }

  /** Decodes the packed normals and applies instance visibility in the vertex stage. */
  private patchModelMaterial(material: MeshLambertMaterial): MeshLambertMaterial {
    // IFC bodies often arrive with inconsistent facet winding, hence double-sided.
    material.side = DoubleSide;
    material.onBeforeCompile = (shader) => {
      shader.uniforms.ifcVisibility = this.visibilityUniform;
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
  private colourMaterial(colour: Rgba): MeshLambertMaterial {
    const key = colourKey(colour);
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
      this.colourMaterials.set(key, this.patchModelMaterial(material));
    }
    return material;
  }

  private makeVisibilityTexture(data: Uint8Array): DataTexture {
    const texture = new DataTexture(
      data,
      VISIBILITY_TEXTURE_WIDTH,
      data.length / VISIBILITY_TEXTURE_WIDTH,
      RedFormat,
      UnsignedByteType,
    );
    texture.needsUpdate = true;
    return texture;
  }

  /** Rewrites every instance's visibility byte from the rule (all shown without one). */
  private applyVisibility(): void {
    const rule = this.visibilityRule;
    const data = this.instanceVisible;
    const count = this.guidTable.length;
    for (let i = 0; i < data.length; i++) data[i] = i >= count || !rule || rule(i) ? 255 : 0;
    this.visibilityUniform.value.needsUpdate = true;
    this.updateOverlayVisibility();
  }

  /**
   * Sets which instances are drawn; null shows all. Kept across the identity table's
   * arrival, so it can be set before the first chunk of a model.
   */
  setInstanceVisibility(rule: ((instanceIndex: number) => boolean) | null): void {
    this.visibilityRule = rule;
    this.applyVisibility();
  }

  /** Whether an instance is drawn by the visibility rule (storeys aside). */
  isInstanceVisible(instanceIndex: number): boolean {
    const data = this.instanceVisible;
    return instanceIndex >= data.length || data[instanceIndex] !== 0;
  }

  /** Materials in use by colour, for checks of sharing and disposal. */
  get colourMaterialCount(): number {
    return this.colourMaterials.size;
  }

  /** One display frame: advance the camera move, apply damping, draw. */
  private frame(): void {
    this.advanceTween(now());
    this.controls.update();
    this.renderer.render(this.scene, this.camera);
  }

  private resize(): void {
    const width = Math.max(this.host.clientWidth, 1);
    const height = Math.max(this.host.clientHeight, 1);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
  }

  /** Stores the identity table used by `pick`. */
  setGuidTable(table: readonly string[]): void {
    this.guidTable = table;
    const rows = Math.max(1, Math.ceil(table.length / VISIBILITY_TEXTURE_WIDTH));
    if (rows * VISIBILITY_TEXTURE_WIDTH !== this.instanceVisible.length) {
      this.instanceVisible = new Uint8Array(rows * VISIBILITY_TEXTURE_WIDTH);
      this.visibilityUniform.value.dispose();
      this.visibilityUniform.value = this.makeVisibilityTexture(this.instanceVisible);
    }
    this.applyVisibility();
  }

  get loadedChunks(): LoadedChunk[] {
    return [...this.chunksByMesh.values()];
  }

  /** The model centre in world millimetres. */
  get modelCenter(): [number, number, number] {
    return [this.modelCenterMm.x, this.modelCenterMm.y, this.modelCenterMm.z];
  }

  /** Sets whether the next `setModelBounds` draws a grid. */
  enableGrid(enabled: boolean): void {
    this.gridRequested = enabled === true;
  }

  /** Recentres on the model box and rebuilds the grid; call before adding chunks. */
  setModelBounds(bboxMm: BboxMm, fitCamera: boolean): void {
    const [x0, y0, z0, x1, y1, z1] = bboxMm;
    this.modelCenterMm.set((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
    this.modelSizeM.set((x1 - x0) * MM_TO_M, (y1 - y0) * MM_TO_M, (z1 - z0) * MM_TO_M);
    this.removeGrid();
    if (this.gridRequested) {
      const side = 2 * Math.max(this.modelSizeM.x, this.modelSizeM.y, 1);
      const grid = new GridHelper(side, GRID_DIVISIONS, GRID_CENTER_LINE_COLOR, GRID_LINE_COLOR);
      grid.rotation.x = Math.PI / 2;
      grid.position.set(0, 0, -this.modelSizeM.z / 2);
      this.scene.add(grid);
      this.grid = grid;
    }
    // A new model is shown at once, never flown to from the previous model's camera.
    if (fitCamera) this.applyPose(this.wholeModelPose(), 0);
  }

  /**
   * Builds one chunk's geometry over the blob bytes and adds it to the scene, in its
   * own colours when `styles` (already checked against this chunk) are given.
   */
  addChunk(
    header: ChunkHeader,
    blob: Uint8Array,
    manifestEntry?: ManifestChunk | null,
    styles?: ChunkStyles | null,
  ): LoadedChunk {
    const vertexCount = header.vertices.count;
    const vertexBytes = blobWindow(blob, header.vertices.byte_offset, vertexCount * VERTEX_WORDS * 2, 4);
    const indexSize = header.indices.index_type === 'u16' ? 2 : 4;
    const indexBytes = blobWindow(blob, header.indices.byte_offset, header.indices.count * indexSize, indexSize);

    const vertexU16 = new Uint16Array(vertexBytes.buffer, vertexBytes.byteOffset, vertexCount * VERTEX_WORDS);
    const instanceIndex = new Uint32Array(vertexBytes.buffer, vertexBytes.byteOffset, vertexCount * 3);
    const indexArray =
      indexSize === 2
        ? new Uint16Array(indexBytes.buffer, indexBytes.byteOffset, header.indices.count)
        : new Uint32Array(indexBytes.buffer, indexBytes.byteOffset, header.indices.count);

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
    if (styles) {
      for (const group of styleGroups(styles)) geometry.addGroup(group.start, group.count, group.paletteIndex);
      material = styles.palette.map((colour) => this.colourMaterial(colour));
    }
    const mesh = new Mesh(geometry, material);
    const [ox, oy, oz] = header.quant_origin_mm;
    mesh.position.set(ox - this.modelCenterMm.x, oy - this.modelCenterMm.y, oz - this.modelCenterMm.z);
    mesh.scale.setScalar(header.quant_scale_mm * 65535);
    mesh.name = `chunk-${header.chunk_id}`;
    this.modelRoot.add(mesh);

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
    this.chunksByMesh.set(mesh, loaded);
    this.chunksById.set(loaded.chunkId, loaded);
    return loaded;
  }

  /** The element under a pointer position in page pixels, or null. */
  pick(clientX: number, clientY: number): PickResult | null {
    const rect = this.renderer.domElement.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return null;
    const ndc = new Vector2(
      ((clientX - rect.left) / rect.width) * 2 - 1,
      -((clientY - rect.top) / rect.height) * 2 + 1,
    );
    this.scene.updateMatrixWorld();
    this.camera.updateMatrixWorld();
    this.raycaster.setFromCamera(ndc, this.camera);
    const hits = this.raycaster.intersectObjects(this.modelRoot.children, false);
    for (const hit of hits) {
      const chunk = this.chunksByMesh.get(hit.object);
      // The library's ray test does not skip hidden objects; a hidden storey must not
      // report identities for geometry that is not on screen.
      if (!chunk || !hit.face || !chunk.mesh.visible) continue;
      const instanceIndex = chunk.instanceIndex[hit.face.a * 3 + 2]!;
      // Nor for an element hidden by class or isolation.
      if (!this.isInstanceVisible(instanceIndex)) continue;
      const c = this.modelCenterMm;
      return {
        chunkId: chunk.chunkId,
        storeyLevel: chunk.storeyLevel,
        storeyName: chunk.storeyName,
        instanceIndex,
        identity: this.guidTable[instanceIndex] ?? null,
        pointMm: [hit.point.x / MM_TO_M + c.x, hit.point.y / MM_TO_M + c.y, hit.point.z / MM_TO_M + c.z],
      };
    }
    return null;
  }

  /** The element's box in world millimetres over the named loaded chunks, or null. */
  instanceBoundsMm(instanceIndex: number, chunkIds: readonly number[]): BboxMm | null {
    const min = [Infinity, Infinity, Infinity];
    const max = [-Infinity, -Infinity, -Infinity];
    let found = false;
    for (const id of chunkIds) {
      const chunk = this.chunksById.get(id);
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

  /** Draws the selection overlay over the element's triangles; true when drawn. */
  highlightInstance(instanceIndex: number, chunkIds: readonly number[]): boolean {
    const current = this.overlay;
    if (
      current &&
      current.instanceIndex === instanceIndex &&
      current.chunkIds.length === chunkIds.length &&
      current.chunkIds.every((id, i) => id === chunkIds[i])
    ) {
      return true;
    }
    const positions = this.collectTriangles(instanceIndex, chunkIds);
    this.clearHighlight();
    if (positions.length === 0) return false;

    const fillGeometry = new BufferGeometry();
    fillGeometry.setAttribute('position', new BufferAttribute(positions, 3));
    // Merges coincident corners, so loose triangles still give one outline, and drops
    // the co-planar seams of the tessellation.
    const edgeGeometry = new EdgesGeometry(fillGeometry, SELECTION_EDGE_THRESHOLD_DEG);
    const fill = new Mesh(fillGeometry, this.fillMaterial);
    fill.renderOrder = SELECTION_RENDER_ORDER;
    const edges = new LineSegments(edgeGeometry, this.edgeMaterial);
    edges.renderOrder = SELECTION_RENDER_ORDER + 1;
    const group = new Group();
    group.name = 'selection-overlay';
    group.renderOrder = SELECTION_RENDER_ORDER;
    group.add(fill, edges);
    this.modelRoot.add(group);
    this.overlay = { instanceIndex, chunkIds: [...chunkIds], group, fillGeometry, edgeGeometry };
    this.updateOverlayVisibility();
    return true;
  }

  /** Corners of the element's triangles in model-root space (millimetres, recentred). */
  private collectTriangles(instanceIndex: number, chunkIds: readonly number[]): Float32Array {
    const out: number[] = [];
    const c = this.modelCenterMm;
    for (const id of chunkIds) {
      const chunk = this.chunksById.get(id);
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

  /** Removes the overlay; the element's own material was never touched. */
  clearHighlight(): void {
    const overlay = this.overlay;
    if (!overlay) return;
    this.modelRoot.remove(overlay.group);
    overlay.fillGeometry.dispose();
    overlay.edgeGeometry.dispose();
    this.overlay = null;
  }

  /** Whether a selection overlay is currently drawn and visible. */
  get highlightVisible(): boolean {
    return this.overlay !== null && this.overlay.group.visible;
  }

  // Hiding the selected element's storey must not leave its wash floating in space.
  private updateOverlayVisibility(): void {
    const overlay = this.overlay;
    if (!overlay) return;
    overlay.group.visible =
      this.isInstanceVisible(overlay.instanceIndex) &&
      overlay.chunkIds.some((id) => this.chunksById.get(id)?.mesh.visible === true);
  }

  private fitDistance(radius: number, padding: number): number {
    const a = (this.camera.fov * Math.PI) / 180;
    const b = 2 * Math.atan(Math.tan(a / 2) * this.camera.aspect);
    return (radius / Math.sin(Math.min(a, b) / 2)) * padding;
  }

  private wholeModelPose(): CameraPose {
    const r = Math.max(0.5 * this.modelSizeM.length(), 0.5);
    const d = this.fitDistance(r, 1.15);
    const direction = new Vector3(...DEFAULT_VIEW_DIRECTION).normalize();
    return {
      position: direction.multiplyScalar(d),
      target: new Vector3(0, 0, 0),
      near: Math.max(d / 5000, 0.01),
      far: 8 * d + 8 * r,
    };
  }

  private applyPose(pose: CameraPose, durationMs: number): void {
    // Clipping planes jump at once; only position and target move.
    this.camera.near = pose.near;
    this.camera.far = pose.far;
    this.camera.updateProjectionMatrix();
    if (durationMs <= 0) {
      this.tween = null;
      this.camera.position.copy(pose.position);
      this.controls.target.copy(pose.target);
      this.controls.update();
      return;
    }
    this.tween = {
      fromPosition: this.camera.position.clone(),
      fromTarget: this.controls.target.clone(),
      toPosition: pose.position.clone(),
      toTarget: pose.target.clone(),
      startMs: now(),
      durationMs,
    };
  }

  private advanceTween(timeMs: number): void {
    const tween = this.tween;
    if (!tween) return;
    const t = tween.durationMs <= 0 ? 1 : Math.min((timeMs - tween.startMs) / tween.durationMs, 1);
    const e = easeInOutCubic(Math.max(t, 0));
    this.camera.position.lerpVectors(tween.fromPosition, tween.toPosition, e);
    this.controls.target.lerpVectors(tween.fromTarget, tween.toTarget, e);
    if (t >= 1) this.tween = null;
  }

  /** Whether a camera move is in progress. */
  get cameraMoving(): boolean {
    return this.tween !== null;
  }

  /** Frames a box, keeping the current viewing direction. */
  focusBoundsMm(bboxMm: BboxMm, durationMs: number = CAMERA_TWEEN_MS): void {
    const [x0, y0, z0, x1, y1, z1] = bboxMm;
    const c = this.modelCenterMm;
    const target = new Vector3(
      ((x0 + x1) / 2 - c.x) * MM_TO_M,
      ((y0 + y1) / 2 - c.y) * MM_TO_M,
      ((z0 + z1) / 2 - c.z) * MM_TO_M,
    );
    const sizeM = new Vector3(x1 - x0, y1 - y0, z1 - z0).multiplyScalar(MM_TO_M);
    const r = Math.max(0.5 * sizeM.length(), MIN_FOCUS_RADIUS_M);
    const d = this.fitDistance(r, FOCUS_PADDING);
    const direction = this.camera.position.clone().sub(this.controls.target);
    if (direction.lengthSq() < 1e-12) direction.set(...DEFAULT_VIEW_DIRECTION);
    direction.normalize();
    const modelRadius = Math.max(0.5 * this.modelSizeM.length(), r);
    this.applyPose(
      {
        position: target.clone().addScaledVector(direction, d),
        target,
        near: Math.max(d / 100, 0.02),
        far: 4 * d + 8 * modelRadius,
      },
      durationMs,
    );
  }

  /** Frames one element; false (camera untouched) when none of its vertices is loaded. */
  focusInstance(instanceIndex: number, chunkIds: readonly number[], durationMs: number = CAMERA_TWEEN_MS): boolean {
    const bounds = this.instanceBoundsMm(instanceIndex, chunkIds);
    if (!bounds) return false;
    this.focusBoundsMm(bounds, durationMs);
    return true;
  }

  /** Shows every chunk and moves to the whole-model view. */
  resetView(durationMs: number = CAMERA_TWEEN_MS): void {
    // Pulling back to a model with storeys still hidden looks broken.
    this.showAllChunks();
    this.applyPose(this.wholeModelPose(), durationMs);
  }

  /** Shows or hides the named chunks; unknown ids are skipped. */
  setChunksVisible(chunkIds: readonly number[], visible: boolean): void {
    for (const id of chunkIds) {
      const chunk = this.chunksById.get(id);
      if (chunk) chunk.mesh.visible = visible;
    }
    this.updateOverlayVisibility();
  }

  showAllChunks(): void {
    for (const chunk of this.chunksByMesh.values()) chunk.mesh.visible = true;
    this.updateOverlayVisibility();
  }

  private removeGrid(): void {
    if (!this.grid) return;
    this.scene.remove(this.grid);
    this.grid.dispose();
    this.grid = null;
  }

  /** Drops every chunk and the overlay before the next model. */
  clear(): void {
    // The overlay is built from the chunks' vertex data, so it goes first.
    this.clearHighlight();
    for (const chunk of this.chunksByMesh.values()) {
      this.modelRoot.remove(chunk.mesh);
      chunk.mesh.geometry.dispose();
    }
    this.chunksByMesh.clear();
    this.chunksById.clear();
    this.removeGrid();
    this.guidTable = [];
    // Colour materials belong to the model: the next one brings its own palette.
    for (const material of this.colourMaterials.values()) material.dispose();
    this.colourMaterials.clear();
    this.visibilityRule = null;
    this.applyVisibility();
    this.modelCenterMm.set(0, 0, 0);
    this.tween = null;
  }

  /** Releases everything, including the canvas. */
  dispose(): void {
    this.clear();
    this.resizeObserver?.disconnect();
    window.removeEventListener('resize', this.onWindowResize);
    this.renderer.setAnimationLoop(null);
    this.controls.dispose();
    this.modelMaterial.dispose();
    this.visibilityUniform.value.dispose();
    this.fillMaterial.dispose();
    this.edgeMaterial.dispose();
    this.renderer.dispose();
    this.renderer.domElement.remove();
  }
}
