// The element index of what is on screen, built from what the mesh surface carries
// (each chunk's storey, the per-vertex instance index and the identity table): which
// chunks carry each element, which the selection needs, and the storeys with their
// elements, which list the model when its spatial tree cannot be read.

/** The slice of a loaded chunk the index needs; no scene types. */
export interface HierarchyChunkInput {
  chunkId: number;
  storeyLevel: number;
  storeyName: string | null;
  /** Element v × 3 + 2 is vertex v's instance index. */
  instanceIndex: Uint32Array;
  indexArray: Uint16Array | Uint32Array;
}

export interface HierarchyElement {
  instanceIndex: number;
  identity: string | null;
  /** Triangles this element contributes to this storey. */
  triangleCount: number;
  /** Every loaded chunk that carries a triangle of this element, in any storey. */
  chunkIds: number[];
}

export interface HierarchyStorey {
  level: number;
  name: string | null;
  /** The storey's loaded chunks in arrival order. */
  chunkIds: number[];
  /** By triangle count descending, then instance index ascending. */
  elements: HierarchyElement[];
  triangleCount: number;
}

export interface ModelHierarchy {
  storeys: HierarchyStorey[];
  chunksByInstance: Map<number, number[]>;
}

interface StoreyAccumulator {
  level: number;
  name: string | null;
  chunkIds: number[];
  triangles: Map<number, number>;
  triangleCount: number;
}

/** Accumulates counts while chunks stream in; one pass per chunk over its triangles. */
export class HierarchyIndex {
  private readonly storeys = new Map<number, StoreyAccumulator>();
  private readonly chunksByInstance = new Map<number, number[]>();

  /** Once per chunk that reached the scene, in chunk id order. */
  add(chunk: HierarchyChunkInput): void {
    let storey = this.storeys.get(chunk.storeyLevel);
    if (!storey) {
      storey = { level: chunk.storeyLevel, name: chunk.storeyName, chunkIds: [], triangles: new Map(), triangleCount: 0 };
      this.storeys.set(chunk.storeyLevel, storey);
    } else if (storey.name === null) {
      // Chunks of one storey are sub-splits of it; the first that names it wins.
      storey.name = chunk.storeyName;
    }
    storey.chunkIds.push(chunk.chunkId);
    const { instanceIndex, indexArray } = chunk;
    for (let t = 0; t + 2 < indexArray.length; t += 3) {
      // Every vertex of a triangle belongs to one product, so the first decides.
      const instance = instanceIndex[indexArray[t]! * 3 + 2]!;
      storey.triangles.set(instance, (storey.triangles.get(instance) ?? 0) + 1);
      storey.triangleCount += 1;
      const chunks = this.chunksByInstance.get(instance);
      // Chunks arrive in id order, so a duplicate can only be the previous push.
      if (!chunks) this.chunksByInstance.set(instance, [chunk.chunkId]);
      else if (chunks[chunks.length - 1] !== chunk.chunkId) chunks.push(chunk.chunkId);
    }
  }

  /** Once, after the stream. */
  build(guidTable: readonly string[]): ModelHierarchy {
    const storeys = [...this.storeys.values()]
      .sort((a, b) => a.level - b.level)
      .map((s): HierarchyStorey => {
        const elements = [...s.triangles.entries()].map(
          ([instanceIndex, triangleCount]): HierarchyElement => ({
            instanceIndex,
            identity: guidTable[instanceIndex] ?? null,
            triangleCount,
            chunkIds: this.chunksByInstance.get(instanceIndex) ?? [],
          }),
        );
        // The elements that dominate a storey are the ones a user looks for by eye.
        elements.sort((a, b) => b.triangleCount - a.triangleCount || a.instanceIndex - b.instanceIndex);
        return { level: s.level, name: s.name, chunkIds: [...s.chunkIds], elements, triangleCount: s.triangleCount };
      });
    return { storeys, chunksByInstance: this.chunksByInstance };
  }
}

/** Counts with a comma every three digits. */
export function formatCount(value: number): string {
  return Math.trunc(value).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}
