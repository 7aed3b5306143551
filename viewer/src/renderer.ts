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
  FrontSide,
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
  OrthographicCamera,
  PerspectiveCamera,
  Plane,
  PlaneGeometry,
  Raycaster,
  RedFormat,
  Scene,
  SRGBColorSpace,
  UnsignedByteType,
  Vector2,
  Vector3,
  WebGLRenderer,
  WebGLRenderTarget,
} from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { OCT_NORMAL_GLSL } from './oct-normal';
import {
  clampPose,
  clampZoomFactor,
  orthoHalfHeight,
  pivotOnAxis,
  presetPose,
  wheelFactor,
  zoomAbout,
  type ModelBox,
  type Pose,
  type PresetView,
  type Vec3,
} from './navigation';
import { colourKey, isTransparent, type ChunkStyles, type Rgba } from './styles';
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

/** Drawing-buffer scale of the first moving frames: a quarter of the pixels to fill. */
export const MOTION_PIXEL_SCALE = 0.5;
/** The moving frames' scale adapts between these to keep near the target frame time. */
export const MOTION_PIXEL_SCALE_MIN = 0.35;
export const MOTION_FRAME_TARGET_MS = 33;
/** How long the view must stay unchanged before the antialiased still frame is drawn. */
export const STILL_FRAME_DELAY_MS = 180;
/** Samples of the still frame's antialiasing. */
export const STILL_FRAME_SAMPLES = 4;
/** Colour of the inside of a cut solid, seen through a section. */
export const CUT_FACE_COLOR = 0xd9534f;
export const XRAY_COLOR = 0x9aa4b2;
export const XRAY_OPACITY = 0.12;
/**
 * While a model streams in, the frames its chunks ask for are drawn at most this often,
 * and no more often than keeps drawing under `STREAM_DRAW_SHARE` of the time: a frame
 * draws everything loaded so far, so one frame per chunk would make each chunk cost more
 * than the last (seconds each on a software renderer, once a large model is half in).
 */
export const STREAM_FRAME_INTERVAL_MIN_MS = 100;
export const STREAM_DRAW_SHARE = 0.2;
/**
 * Past this cost of a plain frame the still frame is drawn without multisampling: on a
 * software renderer with a large model the antialiased frame costs several plain ones
 * (seconds), during which the page answers nothing.
 */
export const STILL_FRAME_MULTISAMPLE_MAX_COST_MS = 250;
/** Angular speed of the benchmark orbit, radians per second. */
export const BENCHMARK_ORBIT_RAD_PER_S = 0.8;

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

/** A pick with the picked triangle's corners, for snapping. */
export interface SurfacePick {
  hit: PickResult;
  /** The three corners of the triangle under the pointer, world millimetres. */
  triangleMm: [Vec3, Vec3, Vec3];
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
  fill: Mesh;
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

  /** Scene-metre helpers drawn over the model by the tools (measurement, markers). */
  readonly overlayRoot = new Group();
  /** Frames drawn since the page loaded (a still frame and a moving one count alike). */
  framesDrawn = 0;
  private readonly orthoCamera = new OrthographicCamera(-1, 1, 1, -1, 0.1, 5000);
  private orthographic = false;
  private loopRunning = false;
  private renderDue = false;
  /** A moving frame was the last drawn: one antialiased frame is owed once still. */
  private stillFrameDue = false;
  private userDriving = false;
  private benchmarkRunning = false;
  private readonly basePixelRatio: number;
  private pixelRatioNow: number;
  private stillTarget: WebGLRenderTarget | null = null;
  private blitScene: Scene | null = null;
  private blitCamera: OrthographicCamera | null = null;
  private blitMaterial: MeshBasicMaterial | null = null;
  private readonly sectionUniform = { value: 0 };
  private readonly cutColourUniform = { value: new Color(CUT_FACE_COLOR) };
  private readonly xrayMaterial: MeshLambertMaterial;
  private xray = false;
  private readonly hiddenInstances = new Set<number>();
  private readonly clearListeners: (() => void)[] = [];
  private readonly onWheel = (event: WheelEvent) => this.handleWheel(event);
  private readonly onPointerDown = (event: PointerEvent) => this.handlePointerDown(event);

  constructor(host: HTMLElement, options: ViewerOptions = {}) {
    // Z up for every object the library creates from here on.
    Object3D.DEFAULT_UP.set(0, 0, 1);
    this.host = host;
    this.gridRequested = options.grid === true;

    // No multisampling on the canvas itself: moving frames go without, and the still
    // frame is antialiased through a multisampled target (see drawStill).
    this.renderer = new WebGLRenderer({ antialias: false, powerPreference: 'high-performance' });
    this.basePixelRatio = Math.min(globalThis.devicePixelRatio || 1, 2);
    this.pixelRatioNow = this.basePixelRatio;
    this.renderer.setPixelRatio(this.basePixelRatio);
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
      this.userDriving = true;
      this.requestRender();
    });
    this.controls.addEventListener('end', () => this.requestRender());
    this.controls.addEventListener('change', () => this.requestRender());
    // The wheel zooms about the cursor (handleWheel), not about the orbit target.
    this.controls.enableZoom = false;
    this.controls.update();
    const canvas = this.renderer.domElement;
    canvas.addEventListener('wheel', this.onWheel, { passive: false });
    // Before the orbit's own handler, so the pivot is in place when the drag starts.
    host.addEventListener('pointerdown', this.onPointerDown, { capture: true });
    this.orthoCamera.up.set(0, 0, 1);

    this.scene.add(new HemisphereLight(HEMISPHERE_SKY_COLOR, HEMISPHERE_GROUND_COLOR, HEMISPHERE_INTENSITY));
    const sun = new DirectionalLight(DIRECTIONAL_COLOR, DIRECTIONAL_INTENSITY);
    sun.position.set(0.6, -1, 1.2);
    sun.target.position.set(0, 0, 0);
    this.scene.add(sun, sun.target);

    this.modelRoot.scale.setScalar(MM_TO_M);
    this.scene.add(this.modelRoot);
    this.overlayRoot.name = 'tool-overlay';
    this.scene.add(this.overlayRoot);

    this.visibilityUniform = { value: this.makeVisibilityTexture(this.instanceVisible) };
    this.modelMaterial = this.patchModelMaterial(new MeshLambertMaterial({ color: MODEL_COLOR, side: DoubleSide }));
    this.xrayMaterial = this.patchModelMaterial(
      new MeshLambertMaterial({ color: XRAY_COLOR, transparent: true, opacity: XRAY_OPACITY, depthWrite: false }),
    );
    this.xrayMaterial.name = 'xray';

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
      // The outline shows through whatever stands in front, so a selected element
      // inside another, or behind a wall, can still be seen.
      depthTest: false,
    });

    if (typeof ResizeObserver !== 'undefined') {
      this.resizeObserver = new ResizeObserver(() => this.resize());
      this.resizeObserver.observe(host);
    } else {
      window.addEventListener('resize', this.onWindowResize);
    }
    this.resize();
    this.requestRender();
  }

  /** Decodes the packed normals and applies instance visibility in the vertex stage. */
  private patchModelMaterial(material: MeshLambertMaterial, side: typeof FrontSide | typeof DoubleSide = DoubleSide): MeshLambertMaterial {
    // IFC bodies often arrive with inconsistent facet winding, hence double-sided unless
    // the engine says the triangles close a solid.
    material.side = side;
    material.userData.baseSide = side;
    if (this.sectionUniform.value > 0.5) material.side = DoubleSide;
    material.onBeforeCompile = (shader) => {
      shader.uniforms.ifcVisibility = this.visibilityUniform;
      shader.uniforms.ifcSectionActive = this.sectionUniform;
      shader.uniforms.ifcCutColour = this.cutColourUniform;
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
      this.colourMaterials.set(key, this.patchModelMaterial(material, singleSided ? FrontSide : DoubleSide));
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
    const hidden = this.hiddenInstances;
    for (let i = 0; i < data.length; i++) {
      data[i] = i >= count || ((!rule || rule(i)) && !hidden.has(i)) ? 255 : 0;
    }
    this.visibilityUniform.value.needsUpdate = true;
    this.updateOverlayVisibility();
    this.requestRender();
  }

  /** Hides instances on top of the visibility rule, until `showHiddenInstances`. */
  hideInstances(indices: Iterable<number>): void {
    for (const i of indices) this.hiddenInstances.add(i);
    this.applyVisibility();
  }

  /** Brings back every instance hidden by `hideInstances`. */
  showHiddenInstances(): void {
    this.hiddenInstances.clear();
    this.applyVisibility();
  }

  /** Instances hidden by `hideInstances`. */
  get hiddenInstanceCount(): number {
    return this.hiddenInstances.size;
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

  /**
   * Asks for a frame. Frames are drawn only when something changed: the loop runs while
   * the camera moves and stops after one antialiased still frame.
   */
  requestRender(): void {
    this.renderDue = true;
    this.startLoop();
  }

  private startLoop(): void {
    if (this.loopRunning || this.benchmarkRunning) return;
    this.loopRunning = true;
    this.renderer.setAnimationLoop(() => this.frame());
  }

  private stopLoop(): void {
    if (!this.loopRunning) return;
    this.loopRunning = false;
    this.renderer.setAnimationLoop(null);
  }

  /**
   * Marks a model streaming in until the returned function is called: meanwhile the
   * frames that new chunks ask for are drawn on a time budget and the antialiased still
   * frame waits for the end. Moves of the camera are drawn at once as always. Streams
   * may overlap (a newer open starts before an older one has wound down).
   */
  beginStreaming(): () => void {
    this.streams += 1;
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      this.streams -= 1;
      if (this.streams > 0) return;
      // The view is still: what the stream added goes straight into the still frame,
      // without a quick frame first.
      if (this.renderDue || this.stillFrameDue) {
        this.renderDue = false;
        this.stillFrameDue = true;
        this.stillAtMs = now();
        this.startLoop();
      }
    };
  }

  /** Whether a stream is in progress (see `beginStreaming`). */
  get streaming(): boolean {
    return this.streams > 0;
  }

  private streams = 0;
  /** When the last frame was drawn, until the next display frame has measured what it cost. */
  private drawStartedAtMs: number | null = null;
  /** What the last measured frame cost, from its start to the next display frame. */
  private frameCostMs = 0;
  private lastStreamFrameAtMs = -Infinity;

  /** The shortest gap between two frames drawn for streamed chunks. */
  get streamFrameIntervalMs(): number {
    return Math.max(STREAM_FRAME_INTERVAL_MIN_MS, this.frameCostMs / STREAM_DRAW_SHARE);
  }

  /** One display frame: advance the camera move, apply damping, draw if anything changed. */
  private frame(): void {
    const started = this.drawStartedAtMs;
    if (started !== null) {
      // The next display frame comes once the last one is through, whatever part of
      // its work ran outside the script (software rendering, a busy GPU).
      this.frameCostMs = now() - started;
      this.drawStartedAtMs = null;
    }
    const tweening = this.tween !== null;
    this.advanceTween(now());
    const due = this.renderDue;
    this.renderDue = false;
    const changed = this.controls.update();
    if (this.userDriving) this.keepInReach();
    if (!changed && !tweening && !this.pointerHeld) this.userDriving = false;
    const time = now();
    const moving = tweening || changed || this.pointerHeld;
    if (!moving && due && this.streams > 0 && time - this.lastStreamFrameAtMs < this.streamFrameIntervalMs) {
      // Chunks keep arriving: they are drawn together in a later frame.
      this.renderDue = true;
      return;
    }
    // Anything that changes the picture gets a quick frame at once; the antialiased
    // frame waits until the view has been still for a moment, so a run of wheel steps
    // or streamed chunks never pays for it more than once.
    if (moving || due) {
      this.drawStartedAtMs = time;
      if (this.streams > 0) this.lastStreamFrameAtMs = time;
      // Frames spaced out for a stream say nothing of how fast moving frames come.
      this.drawMoving(moving || this.streams === 0);
      this.stillAtMs = time + STILL_FRAME_DELAY_MS;
      return;
    }
    if (this.stillFrameDue && this.streams > 0) {
      // The still frame is drawn once the stream has ended (`beginStreaming`).
      this.stopLoop();
      return;
    }
    if (this.stillFrameDue) {
      if (time < this.stillAtMs) return;
      this.drawStill();
      // A change asked for during this frame keeps the loop for one more.
      if (!this.renderDue) this.stopLoop();
      return;
    }
    this.stopLoop();
  }

  private stillAtMs = 0;

  private pointerHeld = false;
  private readonly onPointerUp = () => {
    this.pointerHeld = false;
    window.removeEventListener('pointerup', this.onPointerUp);
    this.requestRender();
  };

  /** The camera the scene is drawn and picked with. */
  get viewCamera(): PerspectiveCamera | OrthographicCamera {
    if (!this.orthographic) return this.camera;
    // The orthographic view follows the orbit camera: same pose, a width that frames
    // what the perspective view shows at the target's distance.
    const o = this.orthoCamera;
    const distance = this.camera.position.distanceTo(this.controls.target);
    const half = orthoHalfHeight(distance, this.camera.fov);
    o.left = -half * this.camera.aspect;
    o.right = half * this.camera.aspect;
    o.top = half;
    o.bottom = -half;
    o.near = -this.camera.far;
    o.far = this.camera.far;
    o.position.copy(this.camera.position);
    o.quaternion.copy(this.camera.quaternion);
    o.updateProjectionMatrix();
    o.updateMatrixWorld();
    return o;
  }

  get isOrthographic(): boolean {
    return this.orthographic;
  }

  setOrthographic(on: boolean): void {
    this.orthographic = on;
    this.requestRender();
  }

  private setPixelScale(ratio: number): void {
    if (ratio === this.pixelRatioNow) return;
    this.pixelRatioNow = ratio;
    this.renderer.setPixelRatio(ratio);
    this.renderer.setSize(Math.max(this.host.clientWidth, 1), Math.max(this.host.clientHeight, 1), false);
  }

  private motionScale = MOTION_PIXEL_SCALE;
  private lastMovingAtMs = -1;
  private movingFrameMs = MOTION_FRAME_TARGET_MS;

  /**
   * Adapts the moving frames' resolution to how fast they come: fewer pixels where
   * drawing is slow (software rendering), up to full resolution where it is fast.
   */
  private adaptMotionScale(): void {
    const t = now();
    const last = this.lastMovingAtMs;
    this.lastMovingAtMs = t;
    // Only back-to-back frames tell the drawing speed.
    if (last < 0 || t - last > 500) return;
    this.movingFrameMs = 0.7 * this.movingFrameMs + 0.3 * (t - last);
    let scale = this.motionScale;
    if (this.movingFrameMs > 1.5 * MOTION_FRAME_TARGET_MS) scale *= 0.9;
    else if (this.movingFrameMs < 0.75 * MOTION_FRAME_TARGET_MS) scale *= 1.1;
    scale = Math.round(Math.max(MOTION_PIXEL_SCALE_MIN, Math.min(1, scale)) * 20) / 20;
    this.motionScale = scale;
  }

  /** A frame while moving: fewer pixels, no antialiasing. */
  private drawMoving(adapt = true): void {
    if (adapt) this.adaptMotionScale();
    else this.lastMovingAtMs = -1;
    this.setPixelScale(this.basePixelRatio * this.motionScale);
    this.renderer.render(this.scene, this.viewCamera);
    this.framesDrawn++;
    this.stillFrameDue = true;
  }

  /** The frame left on screen once still: full resolution, antialiased where the context allows. */
  drawStill(): void {
    this.setPixelScale(this.basePixelRatio);
    this.stillFrameDue = false;
    this.framesDrawn++;
    const camera = this.viewCamera;
    const capabilities = (this.renderer as { capabilities?: { isWebGL2?: boolean } }).capabilities;
    if (!capabilities?.isWebGL2 || this.frameCostMs > STILL_FRAME_MULTISAMPLE_MAX_COST_MS) {
      this.renderer.render(this.scene, camera);
      return;
    }
    const size = new Vector2();
    this.renderer.getDrawingBufferSize(size);
    let target = this.stillTarget;
    if (!target) {
      // An sRGB target keeps 8 bits enough for the darks: the hardware encodes on write
      // and decodes when the blit samples it.
      target = new WebGLRenderTarget(size.x, size.y, {
        samples: STILL_FRAME_SAMPLES,
        type: UnsignedByteType,
        colorSpace: SRGBColorSpace,
      });
      this.stillTarget = target;
      this.blitMaterial = new MeshBasicMaterial({ map: target.texture, depthTest: false, depthWrite: false, toneMapped: false });
      this.blitScene = new Scene();
      this.blitScene.add(new Mesh(new PlaneGeometry(2, 2), this.blitMaterial));
      this.blitCamera = new OrthographicCamera(-1, 1, 1, -1, 0, 1);
    } else if (target.width !== size.x || target.height !== size.y) {
      target.setSize(size.x, size.y);
    }
    this.renderer.setRenderTarget(target);
    this.renderer.render(this.scene, camera);
    this.renderer.setRenderTarget(null);
    // The section planes are the model's: the quad that copies the frame is not cut.
    const planes = this.renderer.clippingPlanes;
    this.renderer.clippingPlanes = [];
    this.renderer.render(this.blitScene!, this.blitCamera!);
    this.renderer.clippingPlanes = planes;
  }

  private resize(): void {
    const width = Math.max(this.host.clientWidth, 1);
    const height = Math.max(this.host.clientHeight, 1);
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.requestRender();
  }

  /** The model's box in scene metres. */
  get sceneBox(): ModelBox {
    const h = this.modelSizeM;
    return { min: [-h.x / 2, -h.y / 2, -h.z / 2], max: [h.x / 2, h.y / 2, h.z / 2] };
  }

  private get pose(): Pose {
    return { position: this.camera.position.toArray() as Vec3, target: this.controls.target.toArray() as Vec3 };
  }

  private setPose(pose: Pose): void {
    this.camera.position.set(...pose.position);
    this.controls.target.set(...pose.target);
  }

  /** Pulls the camera back within reach of the model after a user's move. */
  private keepInReach(): void {
    if (this.chunksById.size === 0) return;
    const clamped = clampPose(this.pose, this.sceneBox);
    const p = this.pose;
    const moved = clamped.position.some((c, k) => Math.abs(c - p.position[k]!) > 1e-9) ||
      clamped.target.some((c, k) => Math.abs(c - p.target[k]!) > 1e-9);
    if (moved) {
      this.setPose(clamped);
      this.camera.lookAt(this.controls.target);
    }
  }

  /** The scene point under a pointer, or on the plane through the target facing the camera. */
  private anchorAt(clientX: number, clientY: number, usePick: boolean): Vec3 | null {
    const ndc = this.toNdc(clientX, clientY);
    if (!ndc) return null;
    if (usePick) {
      const surface = this.pickSurface(clientX, clientY);
      if (surface) {
        const c = this.modelCenterMm;
        const [x, y, z] = surface.hit.pointMm;
        return [(x - c.x) * MM_TO_M, (y - c.y) * MM_TO_M, (z - c.z) * MM_TO_M];
      }
    }
    this.raycaster.setFromCamera(ndc, this.viewCamera);
    const normal = this.camera.getWorldDirection(new Vector3());
    const plane = new Plane().setFromNormalAndCoplanarPoint(normal, this.controls.target);
    const point = this.raycaster.ray.intersectPlane(plane, new Vector3());
    return point ? (point.toArray() as Vec3) : null;
  }

  private toNdc(clientX: number, clientY: number): Vector2 | null {
    const rect = this.renderer.domElement.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return null;
    return new Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
  }

  /** Zooms by `factor` about the scene point under the pointer, within the model's limits. */
  zoomAt(clientX: number, clientY: number, factor: number): void {
    const anchor = this.anchorAt(clientX, clientY, false) ?? (this.controls.target.toArray() as Vec3);
    const allowed = this.chunksById.size > 0 ? clampZoomFactor(this.pose, factor, this.sceneBox) : factor;
    this.tween = null;
    this.setPose(zoomAbout(this.pose, anchor, allowed));
    this.camera.lookAt(this.controls.target);
    this.controls.update();
    this.requestRender();
  }

  private handleWheel(event: WheelEvent): void {
    event.preventDefault();
    this.zoomAt(event.clientX, event.clientY, wheelFactor(event.deltaY));
  }

  /** Whether a press moves the orbit pivot to the depth of the point under it. */
  orbitAtCursor = true;

  private handlePointerDown(event: PointerEvent): void {
    if (event.target !== this.renderer.domElement) return;
    this.pointerHeld = true;
    window.addEventListener('pointerup', this.onPointerUp);
    if (!this.orbitAtCursor || event.button !== 0 || this.chunksById.size === 0) return;
    // Orbit about the depth of what was pressed, without moving the view.
    const point = this.anchorAt(event.clientX, event.clientY, true);
    if (!point) return;
    this.tween = null;
    const pivot = pivotOnAxis(this.pose, point);
    this.controls.target.set(...pivot);
  }

  /** Moves to a preset view of the whole model. */
  setPresetView(view: PresetView, durationMs: number = CAMERA_TWEEN_MS): void {
    const whole = this.wholeModelPose();
    const pose = presetPose(view, [0, 0, 0], whole.position.length());
    this.applyPose(
      { position: new Vector3(...pose.position), target: new Vector3(...pose.target), near: whole.near, far: whole.far },
      durationMs,
    );
  }

  /** Frames the whole model without changing what is shown. */
  fitAll(durationMs: number = CAMERA_TWEEN_MS): void {
    this.applyPose(this.wholeModelPose(), durationMs);
  }

  /**
   * Clipping planes in world millimetres (normal, and the point the plane passes
   * through); what lies on the normal's negative side is cut away. Null removes them.
   */
  setClipPlanesMm(planes: { normal: Vec3; pointMm: Vec3 }[] | null): void {
    const c = this.modelCenterMm;
    const list = (planes ?? []).map(({ normal, pointMm }) => {
      const n = new Vector3(...normal).normalize();
      const p = new Vector3((pointMm[0] - c.x) * MM_TO_M, (pointMm[1] - c.y) * MM_TO_M, (pointMm[2] - c.z) * MM_TO_M);
      return new Plane().setFromNormalAndCoplanarPoint(n, p);
    });
    this.clipPlanes = list;
    this.renderer.clippingPlanes = list;
    const active = list.length > 0 ? 1 : 0;
    if (active !== this.sectionUniform.value) {
      this.sectionUniform.value = active;
      // Cut solids show their insides: every model material draws both sides meanwhile.
      for (const material of this.modelMaterials()) {
        material.side = active ? DoubleSide : (material.userData.baseSide as typeof DoubleSide) ?? DoubleSide;
      }
    }
    this.requestRender();
  }

  private clipPlanes: Plane[] = [];

  get clipPlaneCount(): number {
    return this.clipPlanes.length;
  }

  private modelMaterials(): MeshLambertMaterial[] {
    return [this.modelMaterial, ...this.colourMaterials.values()];
  }

  /** Draws everything but the selection as faint grey. */
  setXray(on: boolean): void {
    if (on === this.xray) return;
    this.xray = on;
    for (const chunk of this.chunksByMesh.values()) this.applyChunkMaterial(chunk);
    this.fillMaterial.opacity = on ? 0.85 : SELECTION_FILL_OPACITY;
    this.requestRender();
  }

  get xrayEnabled(): boolean {
    return this.xray;
  }

  private readonly ownMaterials = new Map<Mesh, Material | Material[]>();

  private applyChunkMaterial(chunk: LoadedChunk): void {
    const mesh = chunk.mesh;
    if (!this.ownMaterials.has(mesh)) this.ownMaterials.set(mesh, mesh.material);
    mesh.material = this.xray ? this.xrayMaterial : this.ownMaterials.get(mesh)!;
  }

  private readonly highlightListeners: (() => void)[] = [];

  /** Called after the selection overlay is drawn, moved or removed, and after visibility changes. */
  onHighlightChange(listener: () => void): void {
    this.highlightListeners.push(listener);
  }

  /** Called whenever the model is cleared, before the next one. */
  onClear(listener: () => void): void {
    this.clearListeners.push(listener);
  }

  /** The identity table entry of each instance index. */
  get identities(): readonly string[] {
    return this.guidTable;
  }

  /**
   * The benchmark orbit: turns the camera about the target at a fixed angular speed for
   * the duration, drawing every animation frame as a moving frame.
   */
  orbit(durationMs: number): Promise<{ frames: number; fps: number }> {
    this.stopLoop();
    this.benchmarkRunning = true;
    this.tween = null;
    return new Promise((done) => {
      let frames = 0;
      let first = -1;
      let last = 0;
      const step = (t: number) => {
        if (first < 0) first = last = t;
        const angle = ((t - last) / 1000) * BENCHMARK_ORBIT_RAD_PER_S;
        last = t;
        const target = this.controls.target;
        const p = this.camera.position.clone().sub(target);
        p.set(p.x * Math.cos(angle) - p.y * Math.sin(angle), p.x * Math.sin(angle) + p.y * Math.cos(angle), p.z);
        this.camera.position.copy(target).add(p);
        this.camera.lookAt(target);
        this.drawMoving();
        frames++;
        if (t - first < durationMs) {
          requestAnimationFrame(step);
          return;
        }
        this.benchmarkRunning = false;
        this.requestRender();
        const seconds = (t - first) / 1000;
        done({ frames, fps: seconds > 0 ? (frames - 1) / seconds : 0 });
      };
      requestAnimationFrame(step);
    });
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
    this.requestRender();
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
    if (this.xray) this.applyChunkMaterial(loaded);
    this.requestRender();
    return loaded;
  }

  /** The element under a pointer position in page pixels, or null. */
  pick(clientX: number, clientY: number): PickResult | null {
    return this.pickSurface(clientX, clientY)?.hit ?? null;
  }

  /** Like `pick`, with the corners of the triangle under the pointer. */
  pickSurface(clientX: number, clientY: number): SurfacePick | null {
    const ndc = this.toNdc(clientX, clientY);
    if (!ndc) return null;
    this.scene.updateMatrixWorld();
    this.camera.updateMatrixWorld();
    this.raycaster.setFromCamera(ndc, this.viewCamera);
    const hits = this.raycaster.intersectObjects(this.modelRoot.children, false);
    for (const hit of hits) {
      const chunk = this.chunksByMesh.get(hit.object);
      // The library's ray test does not skip hidden objects; a hidden storey must not
      // report identities for geometry that is not on screen.
      if (!chunk || !hit.face || !chunk.mesh.visible) continue;
      const instanceIndex = chunk.instanceIndex[hit.face.a * 3 + 2]!;
      // Nor for an element hidden by class or isolation.
      if (!this.isInstanceVisible(instanceIndex)) continue;
      // Behind an active section plane there is nothing to pick.
      if (this.clipPlanes.some((plane) => plane.distanceToPoint(hit.point) < 0)) continue;
      const c = this.modelCenterMm;
      const corner = (v: number): Vec3 => {
        const w = v * VERTEX_WORDS;
        const s = chunk.quantScaleMm;
        const o = chunk.quantOriginMm;
        return [o[0] + chunk.vertexU16[w]! * s, o[1] + chunk.vertexU16[w + 1]! * s, o[2] + chunk.vertexU16[w + 2]! * s];
      };
      return {
        hit: {
          chunkId: chunk.chunkId,
          storeyLevel: chunk.storeyLevel,
          storeyName: chunk.storeyName,
          instanceIndex,
          identity: this.guidTable[instanceIndex] ?? null,
          pointMm: [hit.point.x / MM_TO_M + c.x, hit.point.y / MM_TO_M + c.y, hit.point.z / MM_TO_M + c.z],
        },
        triangleMm: [corner(hit.face.a), corner(hit.face.b), corner(hit.face.c)],
      };
    }
    return null;
  }

  /** Page pixel position of a world millimetre point, or null when behind the camera. */
  projectMm(pointMm: Vec3): [number, number] | null {
    const rect = this.renderer.domElement.getBoundingClientRect();
    const c = this.modelCenterMm;
    const camera = this.viewCamera;
    camera.updateMatrixWorld();
    const v = new Vector3((pointMm[0] - c.x) * MM_TO_M, (pointMm[1] - c.y) * MM_TO_M, (pointMm[2] - c.z) * MM_TO_M);
    v.project(camera);
    if (v.z > 1 || v.z < -1) return null;
    return [rect.left + ((v.x + 1) / 2) * rect.width, rect.top + ((1 - v.y) / 2) * rect.height];
  }

  /** A world millimetre point in scene metres. */
  toSceneM(pointMm: Vec3): Vector3 {
    const c = this.modelCenterMm;
    return new Vector3((pointMm[0] - c.x) * MM_TO_M, (pointMm[1] - c.y) * MM_TO_M, (pointMm[2] - c.z) * MM_TO_M);
  }

  /** The model's box in world millimetres. */
  get modelBoundsMm(): BboxMm {
    const c = this.modelCenterMm;
    const h = this.modelSizeM.clone().multiplyScalar(0.5 / MM_TO_M);
    return [c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z];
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
    this.overlay = { instanceIndex, chunkIds: [...chunkIds], group, fill, fillGeometry, edgeGeometry };
    this.updateOverlayVisibility();
    this.requestRender();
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
    this.requestRender();
    for (const listener of this.highlightListeners) listener();
  }

  /** Whether a selection overlay is currently drawn and visible. */
  get highlightVisible(): boolean {
    return this.overlay !== null && this.overlay.group.visible && this.overlay.fill.visible;
  }

  /** Whether the selection's outline is drawn (it stays when the element itself is hidden). */
  get selectionOutlineVisible(): boolean {
    return this.overlay !== null && this.overlay.group.visible;
  }

  // Hiding the selected element's storey must not leave its wash floating in space. An
  // element hidden on its own keeps its outline, so the selection can still be found.
  private updateOverlayVisibility(): void {
    const overlay = this.overlay;
    if (!overlay) return;
    overlay.group.visible = overlay.chunkIds.some((id) => this.chunksById.get(id)?.mesh.visible === true);
    overlay.fill.visible = this.isInstanceVisible(overlay.instanceIndex);
    for (const listener of this.highlightListeners) listener();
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
    this.requestRender();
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
    this.requestRender();
  }

  /** Shows every chunk, and every instance hidden by `hideInstances`. */
  showAllChunks(): void {
    for (const chunk of this.chunksByMesh.values()) chunk.mesh.visible = true;
    if (this.hiddenInstances.size > 0) {
      this.hiddenInstances.clear();
      this.applyVisibility();
    }
    this.updateOverlayVisibility();
    this.requestRender();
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
    for (const listener of this.clearListeners) listener();
    for (const chunk of this.chunksByMesh.values()) {
      this.modelRoot.remove(chunk.mesh);
      chunk.mesh.geometry.dispose();
    }
    this.ownMaterials.clear();
    this.hiddenInstances.clear();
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
    this.stopLoop();
    this.renderer.setAnimationLoop(null);
    this.renderer.domElement.removeEventListener('wheel', this.onWheel);
    this.host.removeEventListener('pointerdown', this.onPointerDown, { capture: true });
    window.removeEventListener('pointerup', this.onPointerUp);
    this.controls.dispose();
    this.modelMaterial.dispose();
    this.xrayMaterial.dispose();
    this.stillTarget?.dispose();
    this.blitMaterial?.dispose();
    this.visibilityUniform.value.dispose();
    this.fillMaterial.dispose();
    this.edgeMaterial.dispose();
    this.renderer.dispose();
    this.renderer.domElement.remove();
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
