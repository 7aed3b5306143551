import { describe, expect, it } from 'vitest';
import { ClassFilter, renderClassList } from './class-filter';
import { buildSpatialTree } from './spatial-tree';

// A storey holding a room (with a chair in it), a wall with an opening, and a stair
// aggregating its flight; plus a proxy contained nowhere.
const tree = () =>
  buildSpatialTree(
    JSON.stringify({
      root: {
        class: 'IfcProject',
        name: 'P',
        children: [
          {
            class: 'IfcBuildingStorey',
            name: 'L1',
            chunks: [0],
            children: [
              {
                class: 'IfcSpace',
                name: 'Room',
                instance_index: 0,
                children: [{ class: 'IfcFurniture', name: 'Chair', instance_index: 1, children: [] }],
              },
              {
                class: 'IfcWall',
                name: 'Wall',
                instance_index: 2,
                children: [{ class: 'IfcOpeningElement', name: 'Hole', instance_index: 3, children: [] }],
              },
              {
                class: 'IfcStair',
                name: 'Stair',
                instance_index: null,
                children: [{ class: 'IfcStairFlight', name: 'Flight', instance_index: 4, children: [] }],
              },
              { class: 'IfcWall', name: 'Wall 2', instance_index: 5, children: [] },
            ],
          },
        ],
      },
      uncontained: [{ class: 'IfcBuildingElementProxy', name: 'Proxy', instance_index: 6, children: [] }],
    }),
    [],
  );

const visible = (filter: ClassFilter) => [0, 1, 2, 3, 4, 5, 6, 7].filter((i) => filter.isVisible(i));

describe('ClassFilter', () => {
  it('counts the classes of the tree and starts with spaces and openings hidden', () => {
    const filter = new ClassFilter(tree());
    expect(filter.classes.map((c) => [c.cls, c.count, c.hidden])).toEqual([
      ['IfcBuildingElementProxy', 1, false],
      ['IfcFurniture', 1, false],
      ['IfcOpeningElement', 1, true],
      ['IfcSpace', 1, true],
      ['IfcStair', 1, false],
      ['IfcStairFlight', 1, false],
      ['IfcWall', 2, false],
    ]);
    // The chair stays although its room is hidden; 7 is not in the tree and is always drawn.
    expect(visible(filter)).toEqual([1, 2, 4, 5, 6, 7]);
    expect(filter.showsEverything).toBe(false);
  });

  it('shows a drawn site and keeps rooms and zones hidden until asked; the site passes nothing on', () => {
    const site = buildSpatialTree(
      JSON.stringify({
        root: {
          class: 'IfcProject',
          name: 'P',
          children: [
            {
              class: 'IfcSite',
              name: 'Terrain',
              instance_index: 0,
              children: [
                {
                  class: 'IfcBuildingStorey',
                  name: 'L1',
                  chunks: [0],
                  children: [
                    { class: 'IfcSpace', name: 'Room', instance_index: 1, children: [] },
                    { class: 'IfcSpatialZone', name: 'Zone', instance_index: 2, children: [] },
                    { class: 'IfcWall', name: 'Wall', instance_index: 3, children: [] },
                  ],
                },
              ],
            },
          ],
        },
        uncontained: [],
      }),
      [],
    );
    const filter = new ClassFilter(site);
    const shown = () => [0, 1, 2, 3].filter((i) => filter.isVisible(i));
    expect(filter.classes.map((c) => [c.cls, c.count, c.hidden])).toEqual([
      ['IfcSite', 1, false],
      ['IfcSpace', 1, true],
      ['IfcSpatialZone', 1, true],
      ['IfcWall', 1, false],
    ]);
    expect(shown()).toEqual([0, 3]);
    filter.setClassHidden('IfcSpace', false);
    filter.setClassHidden('IfcSite', true);
    expect(shown()).toEqual([1, 3]);
  });

  it.each([
    ['IfcStair', [1, 2, 5, 6, 7]],
    ['IfcWall', [1, 4, 6, 7]],
    ['IfcFurniture', [2, 4, 5, 6, 7]],
  ])('hiding %s hides its elements and the parts they aggregate', (cls, shown) => {
    const filter = new ClassFilter(tree());
    filter.setClassHidden(cls, true);
    expect(visible(filter)).toEqual(shown);
  });

  it('isolates one element whatever its class, and show all undoes isolation and every hidden class', () => {
    const filter = new ClassFilter(tree());
    filter.setClassHidden('IfcWall', true);
    filter.isolate(3);
    expect([filter.isolatedInstance, visible(filter)]).toEqual([3, [3]]);
    filter.showAll();
    expect([filter.isolatedInstance, visible(filter), filter.showsEverything]).toEqual([null, [0, 1, 2, 3, 4, 5, 6, 7], true]);
  });

  it('lists the classes as boxes that change the filter, and re-reads its state', () => {
    const filter = new ClassFilter(tree());
    // A box only reacts to a click once it is in the document.
    const host = document.body.appendChild(document.createElement('div'));
    let changes = 0;
    const refresh = renderClassList(host, filter, () => (changes += 1));
    const box = (cls: string) => host.querySelector<HTMLInputElement>(`input[data-class="${cls}"]`)!;
    expect([box('IfcSpace').checked, box('IfcWall').checked]).toEqual([false, true]);
    expect(host.querySelector('.class-row')!.textContent).toBe('IfcBuildingElementProxy1');
    box('IfcWall').click();
    expect([changes, filter.isVisible(2)]).toEqual([1, false]);
    filter.showAll();
    refresh();
    expect([box('IfcSpace').checked, box('IfcWall').checked]).toEqual([true, true]);
    host.remove();
  });
});
