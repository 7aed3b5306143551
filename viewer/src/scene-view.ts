// The scene and its drawing: the canvas, lights and grid, and a render loop that draws
// only when something changed. While the view moves it draws quick frames at a reduced
// resolution; once still, one antialiased frame; while a model streams in, its chunks
// are drawn together on a time budget.

import {
  Color,
  type Camera,
  type Material,
  DirectionalLight,
  GridHelper,
  Group,
  HemisphereLight,
  Mesh,
  MeshBasicMaterial,
  Object3D,
  OrthographicCamera,
  PlaneGeometry,
  Scene,
  SRGBColorSpace,
  UnsignedByteType,
  Vector2,
  WebGLRenderer,
  WebGLRenderTarget,
} from 'three';
import { MM_TO_M, type ModelSpace } from './model-space';

export const CLEAR_COLOR = 0x11151b;
export const HEMISPHERE_SKY_COLOR = 0xdfe8f5;
export const HEMISPHERE_GROUND_COLOR = 0x2a2f38;
export const HEMISPHERE_INTENSITY = 2.2;
export const DIRECTIONAL_COLOR = 0xffffff;
export const DIRECTIONAL_INTENSITY = 1.6;
export const GRID_DIVISIONS = 20;
export const GRID_CENTER_LINE_COLOR = 0x3a4351;
export const GRID_LINE_COLOR = 0x232a34;

/** Drawing-buffer scale of the first moving frames: a quarter of the pixels to fill. */
export const MOTION_PIXEL_SCALE = 0.5;
/** The moving frames' scale adapts between these to keep near the target frame time. */
export const MOTION_PIXEL_SCALE_MIN = 0.35;
export const MOTION_FRAME_TARGET_MS = 33;
/** How long the view must stay unchanged before the antialiased still frame is drawn. */
export const STILL_FRAME_DELAY_MS = 180;
/** Samples of the still frame's antialiasing. */
export const STILL_FRAME_SAMPLES = 4;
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

function now(): number {
  return performance.now();
}

/** What moves the view between frames (the camera and its controls). */
export interface FrameDriver {
  /** Advances one display frame; true while the view is moving. */
  step(timeMs: number): boolean;
  /** The camera to draw with. */
  readonly viewCamera: Camera;
}

export class SceneView {
  readonly scene = new Scene();
  readonly renderer: WebGLRenderer;
  /** Every chunk and the selection overlay; scaled from millimetres to metres. */
  readonly modelRoot = new Group();
  /** Scene-metre helpers drawn over the model by the tools (measurement, markers). */
  readonly overlayRoot = new Group();
  /** Frames drawn since the page loaded (a still frame and a moving one count alike). */
  framesDrawn = 0;

  private readonly host: HTMLElement;
  private driver: FrameDriver | null = null;
  private readonly resizeListeners: ((aspect: number) => void)[] = [];
  private readonly resizeObserver: ResizeObserver | null = null;
  private readonly onWindowResize = () => this.resize();
  private grid: GridHelper | null = null;
  private loopRunning = false;
  private renderDue = false;
  /** A moving frame was the last drawn: one antialiased frame is owed once still. */
  private stillFrameDue = false;
  private stillAtMs = 0;
  private held = false;
  private readonly basePixelRatio: number;
  private pixelRatioNow: number;
  private stillTarget: WebGLRenderTarget | null = null;
  private blitScene: Scene | null = null;
  private blitCamera: OrthographicCamera | null = null;
  private blitMaterial: MeshBasicMaterial | null = null;
  private streams = 0;
  /** When the last frame was drawn, until the next display frame has measured what it cost. */
  private drawStartedAtMs: number | null = null;
  /** What the last measured frame cost, from its start to the next display frame. */
  private frameCostMs = 0;
  private lastStreamFrameAtMs = -Infinity;
  private motionScale = MOTION_PIXEL_SCALE;
  private lastMovingAtMs = -1;
  private movingFrameMs = MOTION_FRAME_TARGET_MS;

  constructor(host: HTMLElement) {
    // Z up for every object the library creates from here on.
    Object3D.DEFAULT_UP.set(0, 0, 1);
    this.host = host;
    // No multisampling on the canvas itself: moving frames go without, and the still
    // frame is antialiased through a multisampled target (see drawStill). The stencil
    // buffer draws the caps of cut solids.
    this.renderer = new WebGLRenderer({ antialias: false, stencil: true, powerPreference: 'high-performance' });
    this.basePixelRatio = Math.min(globalThis.devicePixelRatio || 1, 2);
    this.pixelRatioNow = this.basePixelRatio;
    this.renderer.setPixelRatio(this.basePixelRatio);
    this.renderer.setClearColor(new Color(CLEAR_COLOR), 1);
    host.appendChild(this.renderer.domElement);

    this.scene.add(new HemisphereLight(HEMISPHERE_SKY_COLOR, HEMISPHERE_GROUND_COLOR, HEMISPHERE_INTENSITY));
    const sun = new DirectionalLight(DIRECTIONAL_COLOR, DIRECTIONAL_INTENSITY);
    sun.position.set(0.6, -1, 1.2);
    sun.target.position.set(0, 0, 0);
    this.scene.add(sun, sun.target);

    this.modelRoot.scale.setScalar(MM_TO_M);
    this.scene.add(this.modelRoot);
    this.overlayRoot.name = 'tool-overlay';
    this.scene.add(this.overlayRoot);

    if (typeof ResizeObserver !== 'undefined') {
      this.resizeObserver = new ResizeObserver(() => this.resize());
      this.resizeObserver.observe(host);
    } else {
      window.addEventListener('resize', this.onWindowResize);
    }
  }

  /** Sets what moves the view; the first size and frame follow. */
  attach(driver: FrameDriver): void {
    this.driver = driver;
    this.resize();
    this.requestRender();
  }

  /** Called with the new aspect whenever the canvas changes size. */
  onResize(listener: (aspect: number) => void): void {
    this.resizeListeners.push(listener);
  }

  /** The grid's materials (a section cuts the grid with the model). */
  gridMaterials(): Material[] {
    const grid = this.grid;
    if (!grid) return [];
    return Array.isArray(grid.material) ? grid.material : [grid.material];
  }

  /** A grid under the model box, or none. */
  setGrid(space: ModelSpace | null): void {
    if (this.grid) {
      this.scene.remove(this.grid);
      this.grid.dispose();
      this.grid = null;
    }
    if (!space) return;
    const size = space.sizeM;
    const side = 2 * Math.max(size.x, size.y, 1);
    const grid = new GridHelper(side, GRID_DIVISIONS, GRID_CENTER_LINE_COLOR, GRID_LINE_COLOR);
    grid.rotation.x = Math.PI / 2;
    grid.position.set(0, 0, -size.z / 2);
    this.scene.add(grid);
    this.grid = grid;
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
    if (this.loopRunning || this.held) return;
    this.loopRunning = true;
    this.renderer.setAnimationLoop(() => this.frame());
  }

  private stopLoop(): void {
    if (!this.loopRunning) return;
    this.loopRunning = false;
    this.renderer.setAnimationLoop(null);
  }

  /** Stops the loop until `release`: someone else draws every frame meanwhile (the benchmark orbit). */
  hold(): void {
    this.stopLoop();
    this.held = true;
  }

  release(): void {
    this.held = false;
    this.requestRender();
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

  get streaming(): boolean {
    return this.streams > 0;
  }

  /** The shortest gap between two frames drawn for streamed chunks. */
  get streamFrameIntervalMs(): number {
    return Math.max(STREAM_FRAME_INTERVAL_MIN_MS, this.frameCostMs / STREAM_DRAW_SHARE);
  }

  /** One display frame: move the camera, draw if anything changed. */
  private frame(): void {
    const driver = this.driver;
    if (!driver) return;
    const started = this.drawStartedAtMs;
    if (started !== null) {
      // The next display frame comes once the last one is through, whatever part of
      // its work ran outside the script (software rendering, a busy GPU).
      this.frameCostMs = now() - started;
      this.drawStartedAtMs = null;
    }
    const due = this.renderDue;
    this.renderDue = false;
    const moving = driver.step(now());
    const time = now();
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

  private setPixelScale(ratio: number): void {
    if (ratio === this.pixelRatioNow) return;
    this.pixelRatioNow = ratio;
    this.renderer.setPixelRatio(ratio);
    this.renderer.setSize(Math.max(this.host.clientWidth, 1), Math.max(this.host.clientHeight, 1), false);
  }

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

  private get camera(): Camera {
    return this.driver!.viewCamera;
  }

  /** A frame while moving: fewer pixels, no antialiasing. */
  drawMoving(adapt = true): void {
    if (adapt) this.adaptMotionScale();
    else this.lastMovingAtMs = -1;
    this.setPixelScale(this.basePixelRatio * this.motionScale);
    this.renderer.render(this.scene, this.camera);
    this.framesDrawn++;
    this.stillFrameDue = true;
  }

  /** The frame left on screen once still: full resolution, antialiased where the context allows. */
  drawStill(): void {
    this.setPixelScale(this.basePixelRatio);
    this.stillFrameDue = false;
    this.framesDrawn++;
    const camera = this.camera;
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
        stencilBuffer: true,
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
    this.renderer.render(this.blitScene!, this.blitCamera!);
  }

  private resize(): void {
    const width = Math.max(this.host.clientWidth, 1);
    const height = Math.max(this.host.clientHeight, 1);
    this.renderer.setSize(width, height, false);
    for (const listener of this.resizeListeners) listener(width / height);
    this.requestRender();
  }

  dispose(): void {
    this.setGrid(null);
    this.resizeObserver?.disconnect();
    window.removeEventListener('resize', this.onWindowResize);
    this.stopLoop();
    this.renderer.setAnimationLoop(null);
    this.stillTarget?.dispose();
    this.blitMaterial?.dispose();
    this.renderer.dispose();
    this.renderer.domElement.remove();
  }
}
