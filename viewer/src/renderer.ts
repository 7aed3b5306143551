// The 3D view of one page, assembled from its parts: the scene and render loop
// (scene-view), the model's chunks and materials (model-chunks), instance visibility,
// picking, the selection overlay, section clipping and its caps, and the camera
// (camera-navigation).
// This class only wires them together and gives the controller and the tools one place
// to ask; each part does its own job.

import type { OrthographicCamera, PerspectiveCamera, Scene, Vector3, WebGLRenderer, Group } from 'three';
import type { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { CAMERA_TWEEN_MS, CameraNavigation } from './camera-navigation';
import { InstanceVisibility } from './instance-visibility';
import { ModelChunks, type LoadedChunk } from './model-chunks';
import { ModelSpace } from './model-space';
import type { ModelBox, PresetView, Vec3 } from './navigation';
import { Picker, type PickResult, type SurfacePick } from './picking';
import { SectionCaps } from './section-caps';
import { SectionClipping, type ClipPlaneMm } from './section-clipping';
import { SceneView } from './scene-view';
import { SelectionOverlay } from './selection-overlay';
import type { ChunkStyles } from './styles';
import type { BboxMm, ChunkHeader, ManifestChunk } from './types';

export { MM_TO_M } from './model-space';
export { CAMERA_TWEEN_MS, FOCUS_PADDING, MIN_FOCUS_RADIUS_M, DEFAULT_VIEW_DIRECTION } from './camera-navigation';
export { MODEL_COLOR, MODEL_PROGRAM_CACHE_KEY, blobWindow, planDrawGroups, type LoadedChunk } from './model-chunks';
export { VISIBILITY_TEXTURE_WIDTH } from './instance-visibility';
export type { PickResult, SurfacePick } from './picking';

export interface ViewerOptions {
  /** Draw a ground grid under the model; only exactly true asks for one. */
  grid?: boolean;
}

/** Draws mesh chunks in one host element; owns its scene, camera, controls and canvas. */
export class Viewer {
  readonly view: SceneView;
  readonly space = new ModelSpace();
  readonly chunks: ModelChunks;
  readonly visibility: InstanceVisibility;
  readonly picker: Picker;
  readonly selection: SelectionOverlay;
  readonly clipping: SectionClipping;
  readonly caps: SectionCaps;
  readonly navigation: CameraNavigation;
  private gridRequested: boolean;
  private readonly clearListeners: (() => void)[] = [];

  constructor(host: HTMLElement, options: ViewerOptions = {}) {
    this.gridRequested = options.grid === true;
    const view = new SceneView(host);
    this.view = view;
    const requestRender = () => view.requestRender();
    this.clipping = new SectionClipping(view.renderer, this.space, () => [...this.chunks.materials(), ...this.selection.materials(), ...this.view.gridMaterials()]);
    this.visibility = new InstanceVisibility(() => {
      this.selection?.updateVisibility();
      requestRender();
    });
    this.chunks = new ModelChunks(view.modelRoot, this.space, {
      ifcVisibility: this.visibility.uniform,
      ifcSectionActive: this.clipping.activeUniform,
      ifcCutColour: this.clipping.cutColourUniform,
    });
    this.caps = new SectionCaps(view.scene, view.modelRoot, this.chunks, this.visibility.uniform);
    this.clipping.onChange((active) => {
      this.chunks.setSectionActive(active);
      this.caps.set(this.clipping.list, this.space.sizeM.length());
      requestRender();
    });
    // A chunk may bring colours of its own: a section on screen cuts them too.
    this.chunks.onChunkAdded(() => this.clipping.applyTo(this.chunks.materials()));
    this.selection = new SelectionOverlay(view.modelRoot, this.chunks, this.visibility, requestRender);
    this.picker = new Picker(view.renderer.domElement, view.modelRoot, this.space, this.chunks, this.visibility, this.clipping);
    this.navigation = new CameraNavigation({
      host,
      canvas: view.renderer.domElement,
      space: this.space,
      picker: this.picker,
      hasModel: () => this.chunks.count > 0,
      requestRender,
    });
    view.onResize((aspect) => this.navigation.setAspect(aspect));
    view.attach(this.navigation);
  }

  // ---- the parts, under the names the page and its tests know ----

  get scene(): Scene {
    return this.view.scene;
  }
  get renderer(): WebGLRenderer {
    return this.view.renderer;
  }
  get modelRoot(): Group {
    return this.view.modelRoot;
  }
  get overlayRoot(): Group {
    return this.view.overlayRoot;
  }
  get camera(): PerspectiveCamera {
    return this.navigation.camera;
  }
  get controls(): OrbitControls {
    return this.navigation.controls;
  }
  get viewCamera(): PerspectiveCamera | OrthographicCamera {
    return this.navigation.viewCamera;
  }
  get framesDrawn(): number {
    return this.view.framesDrawn;
  }
  get streaming(): boolean {
    return this.view.streaming;
  }
  get streamFrameIntervalMs(): number {
    return this.view.streamFrameIntervalMs;
  }
  get orbitAtCursor(): boolean {
    return this.navigation.orbitAtCursor;
  }
  set orbitAtCursor(on: boolean) {
    this.navigation.orbitAtCursor = on;
  }

  requestRender(): void {
    this.view.requestRender();
  }
  beginStreaming(): () => void {
    return this.view.beginStreaming();
  }
  drawStill(): void {
    this.view.drawStill();
  }

  // ---- the model ----

  /** Sets whether the next `setModelBounds` draws a grid. */
  enableGrid(enabled: boolean): void {
    this.gridRequested = enabled === true;
  }

  /** Recentres on the model box and rebuilds the grid; call before adding chunks. */
  setModelBounds(bboxMm: BboxMm, fitCamera: boolean): void {
    this.space.setBounds(bboxMm);
    this.view.setGrid(this.gridRequested ? this.space : null);
    this.requestRender();
    // A new model is shown at once, never flown to from the previous model's camera.
    if (fitCamera) this.navigation.fitAll(0);
  }

  addChunk(header: ChunkHeader, blob: Uint8Array, manifestEntry?: ManifestChunk | null, styles?: ChunkStyles | null): LoadedChunk {
    const chunk = this.chunks.add(header, blob, manifestEntry, styles);
    this.requestRender();
    return chunk;
  }

  /** Stores the identity table used by `pick`, and sizes the visibility to it. */
  setGuidTable(table: readonly string[]): void {
    this.chunks.identities = table;
    this.visibility.setInstanceCount(table.length);
  }

  get identities(): readonly string[] {
    return this.chunks.identities;
  }
  get loadedChunks(): LoadedChunk[] {
    return this.chunks.all;
  }
  get colourMaterialCount(): number {
    return this.chunks.colourMaterialCount;
  }
  /** The model centre in world millimetres. */
  get modelCenter(): [number, number, number] {
    const c = this.space.centerMm;
    return [c.x, c.y, c.z];
  }
  get modelBoundsMm(): BboxMm {
    return this.space.boundsMm;
  }
  get sceneBox(): ModelBox {
    return this.space.sceneBox;
  }
  toSceneM(pointMm: Vec3): Vector3 {
    return this.space.toSceneM(pointMm);
  }
  instanceBoundsMm(instanceIndex: number, chunkIds: readonly number[]): BboxMm | null {
    return this.chunks.instanceBoundsMm(instanceIndex, chunkIds);
  }

  /** Page pixel position of a world millimetre point, or null when behind the camera. */
  projectMm(pointMm: Vec3): [number, number] | null {
    const rect = this.renderer.domElement.getBoundingClientRect();
    const camera = this.viewCamera;
    camera.updateMatrixWorld();
    const v = this.space.toSceneM(pointMm).project(camera);
    if (v.z > 1 || v.z < -1) return null;
    return [rect.left + ((v.x + 1) / 2) * rect.width, rect.top + ((1 - v.y) / 2) * rect.height];
  }

  // ---- picking ----

  pick(clientX: number, clientY: number): PickResult | null {
    return this.pickSurface(clientX, clientY)?.hit ?? null;
  }
  pickSurface(clientX: number, clientY: number): SurfacePick | null {
    return this.picker.pickSurface(clientX, clientY, this.viewCamera);
  }

  // ---- visibility ----

  /** Shows or hides the named chunks; unknown ids are skipped. */
  setChunksVisible(chunkIds: readonly number[], visible: boolean): void {
    this.chunks.setVisible(chunkIds, visible);
    this.caps.syncVisibility();
    this.selection.updateVisibility();
    this.requestRender();
  }

  /** Shows every chunk, and every instance hidden by `hideInstances`. */
  showAllChunks(): void {
    this.chunks.showAll();
    this.caps.syncVisibility();
    this.visibility.showHidden();
    this.selection.updateVisibility();
    this.requestRender();
  }
  hideInstances(indices: Iterable<number>): void {
    this.visibility.hide(indices);
  }
  showHiddenInstances(): void {
    this.visibility.showHidden();
  }
  get hiddenInstanceCount(): number {
    return this.visibility.hiddenCount;
  }
  setInstanceVisibility(rule: ((instanceIndex: number) => boolean) | null): void {
    this.visibility.setRule(rule);
  }
  isInstanceVisible(instanceIndex: number): boolean {
    return this.visibility.isVisible(instanceIndex);
  }

  // ---- selection ----

  highlightInstance(instanceIndex: number, chunkIds: readonly number[]): boolean {
    return this.selection.show(instanceIndex, chunkIds);
  }
  clearHighlight(): void {
    this.selection.clear();
  }
  get highlightVisible(): boolean {
    return this.selection.visible;
  }
  get selectionOutlineVisible(): boolean {
    return this.selection.outlineVisible;
  }
  onHighlightChange(listener: () => void): void {
    this.selection.onChange(listener);
  }

  // ---- clipping and X-ray ----

  setClipPlanesMm(planes: ClipPlaneMm[] | null): void {
    this.clipping.set(planes);
  }
  get clipPlaneCount(): number {
    return this.clipping.count;
  }
  setXray(on: boolean): void {
    if (on === this.chunks.xrayEnabled) return;
    this.chunks.setXray(on);
    this.selection.setXray(on);
    this.requestRender();
  }
  get xrayEnabled(): boolean {
    return this.chunks.xrayEnabled;
  }

  // ---- camera ----

  get cameraMoving(): boolean {
    return this.navigation.moving;
  }
  get isOrthographic(): boolean {
    return this.navigation.isOrthographic;
  }
  setOrthographic(on: boolean): void {
    this.navigation.setOrthographic(on);
  }
  focusBoundsMm(bboxMm: BboxMm, durationMs: number = CAMERA_TWEEN_MS): void {
    this.navigation.focusBoundsMm(bboxMm, durationMs);
  }
  /** Frames one element; false (camera untouched) when none of its vertices is loaded. */
  focusInstance(instanceIndex: number, chunkIds: readonly number[], durationMs: number = CAMERA_TWEEN_MS): boolean {
    const bounds = this.chunks.instanceBoundsMm(instanceIndex, chunkIds);
    if (!bounds) return false;
    this.navigation.focusBoundsMm(bounds, durationMs);
    return true;
  }
  /** Shows every chunk and moves to the whole-model view. */
  resetView(durationMs: number = CAMERA_TWEEN_MS): void {
    // Pulling back to a model with storeys still hidden looks broken.
    this.showAllChunks();
    this.navigation.fitAll(durationMs);
  }
  fitAll(durationMs: number = CAMERA_TWEEN_MS): void {
    this.navigation.fitAll(durationMs);
  }
  setPresetView(view: PresetView, durationMs: number = CAMERA_TWEEN_MS): void {
    this.navigation.setPresetView(view, durationMs);
  }
  zoomAt(clientX: number, clientY: number, factor: number): void {
    this.navigation.zoomAt(clientX, clientY, factor);
  }

  // ---- lifecycle ----

  /** Called whenever the model is cleared, before the next one. */
  onClear(listener: () => void): void {
    this.clearListeners.push(listener);
  }

  /** Drops every chunk and the overlay before the next model. */
  clear(): void {
    // The overlay is built from the chunks' vertex data, so it goes first.
    this.selection.clear();
    for (const listener of this.clearListeners) listener();
    this.caps.clear();
    this.chunks.clear();
    this.picker.clear();
    this.view.setGrid(null);
    this.visibility.reset();
    this.space.reset();
    this.navigation.reset();
  }

  /** Releases everything, including the canvas. */
  dispose(): void {
    this.clear();
    this.navigation.dispose();
    this.selection.dispose();
    this.caps.dispose();
    this.chunks.dispose();
    this.visibility.dispose();
    this.view.dispose();
  }
}
