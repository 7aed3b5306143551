import { describe, expect, it } from 'vitest';
import { HierarchyIndex, formatCount, type HierarchyChunkInput } from './hierarchy';
import { nodeLabel, treeFromHierarchy } from './spatial-tree';

/** A chunk whose triangles are owned by the listed instances, one triangle per entry. */
function chunkOf(chunkId: number, storeyLevel: number, storeyName: string | null, owners: number[]): HierarchyChunkInput {
  const instanceIndex = new Uint32Array(owners.length * 3 * 3);
  const indexArray = new Uint16Array(owners.length * 3);
  owners.forEach((owner, t) => {
    for (let k = 0; k < 3; k++) {
      const v = t * 3 + k;
      instanceIndex[v * 3 + 2] = owner;
      indexArray[t * 3 + k] = v;
    }
  });
  return { chunkId, storeyLevel, storeyName, instanceIndex, indexArray };
}

describe('HierarchyIndex', () => {
  it('gives an element in two storeys a leaf in each, sharing one chunk list', () => {
    const index = new HierarchyIndex();
    index.add(chunkOf(0, 1, 'Ground', [5, 5, 6]));
    index.add(chunkOf(1, 2, 'First', [5]));
    const model = index.build(['a', 'b', 'c', 'd', 'e', 'guid-5', 'guid-6']);
    const [ground, first] = model.storeys;
    expect(ground!.elements.map((e) => [e.identity, e.triangleCount, e.chunkIds])).toEqual([
      ['guid-5', 2, [0, 1]],
      ['guid-6', 1, [0]],
    ]);
    expect(first!.elements.map((e) => [e.identity, e.triangleCount, e.chunkIds])).toEqual([['guid-5', 1, [0, 1]]]);
    expect(model.chunksByInstance.get(5)).toEqual([0, 1]);
  });

  it('names a storey from its first chunk that carries a name, and sorts ties by instance', () => {
    const index = new HierarchyIndex();
    index.add(chunkOf(3, 2, null, [9, 4]));
    index.add(chunkOf(4, 2, 'Level 1', [7]));
    index.add(chunkOf(5, 1, null, [1]));
    const model = index.build([]);
    expect(model.storeys.map((s) => [s.level, s.name, s.chunkIds, s.triangleCount])).toEqual([
      [1, null, [5], 1],
      [2, 'Level 1', [3, 4], 3],
    ]);
    expect(model.storeys[1]!.elements.map((e) => e.instanceIndex)).toEqual([4, 7, 9]);
    expect(model.storeys[1]!.elements[0]!.identity).toBeNull();
  });
});

describe('treeFromHierarchy', () => {
  it('lists each storey with its elements by identity, carrying chunks and instances', () => {
    const index = new HierarchyIndex();
    index.add(chunkOf(0, 0, 'Ground', [5, 5, 6]));
    index.add(chunkOf(1, 1, null, [6]));
    const tree = treeFromHierarchy(index.build(['', '', '', '', '', 'guid-5']));
    const [project] = tree.roots;
    expect(project!.children.map((s) => [nodeLabel(s), s.chunks, s.drawnCount])).toEqual([
      ['Ground (IfcBuildingStorey)', [0], 2],
      ['level 1 (IfcBuildingStorey)', [1], 1],
    ]);
    const ground = project!.children[0]!;
    expect(ground.children.map((e) => [nodeLabel(e), e.instanceIndex, e.identity])).toEqual([
      ['guid-5 (IfcProduct)', 5, 'guid-5'],
      ['#6 (IfcProduct)', 6, null],
    ]);
    // Element 6 is in both storeys: both rows select it.
    expect(tree.byInstance.get(6)!.length).toBe(2);
    expect(tree.nodeCount).toBe(6);
  });
});

describe('formatCount', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [10018, '10,018'],
    [1234567, '1,234,567'],
  ])('writes %i as %s', (value, text) => {
    expect(formatCount(value)).toBe(text);
  });
});
