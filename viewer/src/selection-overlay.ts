// The selection's marking in the view: a translucent green wash over the element's
// triangles and its outline, drawn over the model without touching its materials. The
// outline shows through whatever stands in front, so a selected element inside another,
// or behind a wall, can still be found.

import { BufferAttribute, BufferGeometry, DoubleSide, EdgesGeometry, Group, LineBasicMaterial, LineSegments, Mesh, MeshBasicMaterial } from 'three';
import type { InstanceVisibility } from './instance-visibility';
import type { ModelChunks } from './model-chunks';

export const SELECTION_COLOR = 0x4ade80;
export const SELECTION_FILL_OPACITY = 0.25;
/** The wash is stronger over an X-rayed model, where everything else is faint. */
export const SELECTION_XRAY_FILL_OPACITY = 0.85;
export const SELECTION_EDGE_OPACITY = 0.8;
export const SELECTION_EDGE_THRESHOLD_DEG = 20;
export const SELECTION_RENDER_ORDER = 999;

interface Overlay {
  instanceIndex: number;
  chunkIds: number[];
  group: Group;
  fill: Mesh;
  fillGeometry: BufferGeometry;
  edgeGeometry: EdgesGeometry;
}

export class SelectionOverlay {
  private readonly fillMaterial: MeshBasicMaterial;
  private readonly edgeMaterial: LineBasicMaterial;
  private overlay: Overlay | null = null;
  private readonly listeners: (() => void)[] = [];

  constructor(
    private readonly root: Group,
    private readonly chunks: ModelChunks,
    private readonly visibility: InstanceVisibility,
    private readonly requestRender: () => void,
  ) {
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
      depthTest: false,
    });
  }

  /** Draws the overlay over the element's triangles; true when drawn. */
  show(instanceIndex: number, chunkIds: readonly number[]): boolean {
    const current = this.overlay;
    if (
      current &&
      current.instanceIndex === instanceIndex &&
      current.chunkIds.length === chunkIds.length &&
      current.chunkIds.every((id, i) => id === chunkIds[i])
    ) {
      return true;
    }
    const positions = this.chunks.instanceTriangles(instanceIndex, chunkIds);
    this.clear();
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
    this.root.add(group);
    this.overlay = { instanceIndex, chunkIds: [...chunkIds], group, fill, fillGeometry, edgeGeometry };
    this.updateVisibility();
    this.requestRender();
    return true;
  }

  /** Removes the overlay; the element's own material was never touched. */
  clear(): void {
    const overlay = this.overlay;
    if (!overlay) return;
    this.root.remove(overlay.group);
    overlay.fillGeometry.dispose();
    overlay.edgeGeometry.dispose();
    this.overlay = null;
    this.requestRender();
    for (const listener of this.listeners) listener();
  }

  /** Whether an overlay is drawn and its wash visible. */
  get visible(): boolean {
    return this.overlay !== null && this.overlay.group.visible && this.overlay.fill.visible;
  }

  /** Whether the outline is drawn (it stays when the element itself is hidden). */
  get outlineVisible(): boolean {
    return this.overlay !== null && this.overlay.group.visible;
  }

  /**
   * Hiding the selected element's storey must not leave its wash floating in space. An
   * element hidden on its own keeps its outline, so the selection can still be found.
   */
  updateVisibility(): void {
    const overlay = this.overlay;
    if (!overlay) return;
    overlay.group.visible = overlay.chunkIds.some((id) => this.chunks.get(id)?.mesh.visible === true);
    overlay.fill.visible = this.visibility.isVisible(overlay.instanceIndex);
    for (const listener of this.listeners) listener();
  }

  /** The wash and the outline (a section cuts them as it cuts the model). */
  materials(): (MeshBasicMaterial | LineBasicMaterial)[] {
    return [this.fillMaterial, this.edgeMaterial];
  }

  setXray(on: boolean): void {
    this.fillMaterial.opacity = on ? SELECTION_XRAY_FILL_OPACITY : SELECTION_FILL_OPACITY;
  }

  /** Called after the overlay is drawn, moved or removed, and after visibility changes. */
  onChange(listener: () => void): void {
    this.listeners.push(listener);
  }

  dispose(): void {
    this.clear();
    this.fillMaterial.dispose();
    this.edgeMaterial.dispose();
  }
}
