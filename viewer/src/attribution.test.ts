import { describe, expect, it } from 'vitest';
import { buildAttributions, renderAttributionPanel } from './attribution';

const table = buildAttributions(new Set(['synthetic-tower-1024p-8s.ifc', 'wall-with-opening-and-window.ifc']));
const entry = (id: string) => table.find((a) => a.id === id)!;

function rows(container: HTMLElement): [string, string][] {
  return [...container.querySelectorAll('.attr-row')].map((row) => [
    row.querySelector('dt')!.textContent!,
    row.querySelector('dd')!.textContent!,
  ]);
}

describe('sample table', () => {
  it('lists the six samples smallest first and packages only the files present', () => {
    expect(table.map((a) => a.id)).toEqual([
      'minimal-wall',
      'ifc43-stair',
      'wall-opening-window',
      'synthetic-tower',
      'ifc43-building',
      'synthetic-office',
    ]);
    expect(table.filter((a) => a.fixturePath !== null).map((a) => a.fixturePath)).toEqual([
      'wall-with-opening-and-window.ifc',
      'synthetic-tower-1024p-8s.ifc',
    ]);
    expect(table.map((a) => a.noticeRequired)).toEqual([false, true, true, false, true, false]);
  });
});

describe('renderAttributionPanel', () => {
  it('shows a project sample in four rows without the obligation', () => {
    const container = document.createElement('section');
    renderAttributionPanel(container, entry('synthetic-tower'));
    expect(container.querySelector('h2')!.textContent).toBe('モデル出典');
    expect(rows(container).map(([term]) => term)).toEqual(['タイトル', '作者・権利者', 'ライセンス', '改変の有無']);
    expect(rows(container)[0]![1]).toBe('synthetic-tower-1024p-8s.ifc (generated)');
    expect(container.querySelector('.attr-required')).toBeNull();
  });

  it('shows a CC BY sample with its links and the obligation', () => {
    const container = document.createElement('section');
    renderAttributionPanel(container, entry('wall-opening-window'));
    expect(rows(container).map(([term]) => term)).toEqual([
      'タイトル',
      '作者・権利者',
      'ライセンス',
      'ライセンス全文',
      '入手元',
      '改変の有無',
    ]);
    const [licence, source] = container.querySelectorAll('a');
    expect([licence!.textContent, licence!.href, licence!.target, licence!.rel]).toEqual([
      'https://creativecommons.org/licenses/by/4.0/',
      'https://creativecommons.org/licenses/by/4.0/',
      '_blank',
      'noreferrer noopener',
    ]);
    expect(source!.textContent).toBe('source');
    expect(container.querySelector('.attr-required')!.textContent).toBe(
      'この表示はライセンス上の義務です（配布物での表示要求）。',
    );
  });

  it("replaces a notice with the user's-file text", () => {
    const container = document.createElement('section');
    renderAttributionPanel(container, entry('ifc43-stair'));
    renderAttributionPanel(container, null);
    expect(container.querySelectorAll('.attr-row').length).toBe(0);
    expect(container.querySelector('.attr-empty')!.textContent).toBe(
      '読み込み中のモデルは利用者が選んだファイルです。出典・ライセンスは配布元の表示に従ってください。',
    );
  });
});
