// Sample models and their attribution. Some of the samples' licences (CC BY 4.0) require
// the notice to travel with the running application, so the attribution panel is a
// functional part of the page, not decoration. For a user's own file the panel says
// that nothing is known about its rights instead of showing a stale notice.

export interface ModelAttribution {
  id: string;
  label: string;
  /** File of the packaged sample relative to the page; null while it is not packaged. */
  fixturePath: string | null;
  /** The work's title; also the name under which the sample is opened. */
  title: string;
  creator: string;
  sourceUrl: string | null;
  licenseName: string;
  licenseUrl: string | null;
  changeStatement: string;
  /** True when the licence obliges the running application to show the notice. */
  noticeRequired: boolean;
}

const PROJECT_CREATOR = 'quarnix project';
const PROJECT_LICENSE = "quarnix project sample, distributed with the application under the project's terms";
const CC_BY_4 = 'Creative Commons Attribution 4.0 International (CC BY 4.0)';
const CC_BY_4_URL = 'https://creativecommons.org/licenses/by/4.0/';
const GENERATED =
  "Generated deterministically by this project's sample generator and committed, so that the application builds without the generator's tool chain.";

type Entry = Omit<ModelAttribution, 'fixturePath'> & { file: string };

// Smallest first: the ones to reach for when checking whether anything renders at all.
const ENTRIES: readonly Entry[] = [
  {
    id: 'minimal-wall',
    label: '最小の 1 枚壁 (minimal wall)',
    file: 'minimal_wall_u1_2026-07.ifc',
    title: 'minimal_wall_u1_2026-07.ifc',
    creator: PROJECT_CREATOR,
    sourceUrl: null,
    licenseName: PROJECT_LICENSE,
    licenseUrl: null,
    changeStatement: 'Authored in this repository.',
    noticeRequired: false,
  },
  {
    id: 'ifc43-stair',
    label: 'IFC4.3 階段 (buildingSMART International, MIT) — 形状なし',
    file: 'pass-blt003-IfcStair-aggregating-IfcStairFlight.ifc',
    title: 'pass-blt003-IfcStair-aggregating-IfcStairFlight.ifc',
    creator: 'buildingSMART International Ltd (Copyright (c) buildingSMART International Ltd)',
    sourceUrl:
      'https://github.com/buildingSMART/ifc-gherkin-rules/blob/e2b27c1d9c2cfd9538cd1f6d41d44bba0f24b070/test/files/BLT/blt003/pass-blt003-IfcStair-aggregating-IfcStairFlight.ifc',
    licenseName: 'MIT',
    licenseUrl: null,
    changeStatement: 'Unmodified, byte-identical copy of the source file; file name unchanged.',
    noticeRequired: true,
  },
  {
    id: 'wall-opening-window',
    label: '開口・窓つき壁 (Jon Mirtschin, Tim Chipman, CC BY 4.0)',
    file: 'wall-with-opening-and-window.ifc',
    title: 'wall-with-opening-and-window.ifc',
    creator:
      'Jon Mirtschin (geometryGym) and Tim Chipman (Constructivity), as the buildingSMART sample collection attributes its IFC4 documentation examples; the file header names Peter Bonsma / RDF Ltd. Rights: "(C) original authors".',
    sourceUrl:
      'https://github.com/buildingsmart-community/Community-Sample-Test-Files/blob/7ddf57a201f88a0c213d5322b02ed15e94a60a40/IFC%204.0.2.1%20(IFC%204)/ISO%20Spec%20archive/wall-with-opening-and-window.ifc',
    licenseName: CC_BY_4,
    licenseUrl: CC_BY_4_URL,
    changeStatement: 'Unmodified, byte-identical copy of the source file; file name unchanged.',
    noticeRequired: true,
  },
  {
    id: 'synthetic-tower',
    label: '合成タワー (synthetic tower, 1024 products / 8 storeys)',
    file: 'synthetic-tower-1024p-8s.ifc',
    title: 'synthetic-tower-1024p-8s.ifc (generated)',
    creator: PROJECT_CREATOR,
    sourceUrl: null,
    licenseName: PROJECT_LICENSE,
    licenseUrl: null,
    changeStatement: GENERATED,
    noticeRequired: false,
  },
  {
    id: 'ifc43-building',
    label: 'IFC4.3 建築モデル (buildingSMART International, CC BY 4.0)',
    file: 'Building-Architecture.ifc',
    title: 'Building-Architecture.ifc',
    creator:
      'The original owners ("(C) original owners"), published by buildingSMART International in its sample files; made with IFC-manager for SketchUp 5.3.3.',
    sourceUrl:
      'https://github.com/buildingSMART/Sample-Test-Files/blob/48e7d81eb57f0eea66ffac48dd213e02a4cc60f9/IFC%204.3.2.0%20(IFC4X3_ADD2)/PCERT-Sample-Scene/Building-Architecture.ifc',
    licenseName: CC_BY_4,
    licenseUrl: CC_BY_4_URL,
    changeStatement:
      "Reassembled from a text index of the source, not downloaded whole: its content is unmodified as far as could be checked, but it has no trailing line break, and the source's line endings could not be compared. File name unchanged.",
    noticeRequired: true,
  },
  {
    id: 'synthetic-office',
    label: '合成オフィスビル (synthetic office, 10,018 products / 16 storeys)',
    file: 'synthetic-office-10018p-16s.ifc',
    title: 'synthetic-office-10018p-16s.ifc (generated)',
    creator: PROJECT_CREATOR,
    sourceUrl: null,
    licenseName: PROJECT_LICENSE,
    licenseUrl: null,
    changeStatement:
      "Generated deterministically by this project's sample generator in its office building mode and committed, so that the application builds without the generator's tool chain.",
    noticeRequired: false,
  },
];

/** The sample table for a build that packaged the given files. */
export function buildAttributions(packagedFiles: ReadonlySet<string>): readonly ModelAttribution[] {
  return Object.freeze(
    ENTRIES.map(({ file, ...entry }) => Object.freeze({ ...entry, fixturePath: packagedFiles.has(file) ? file : null })),
  );
}

/** File names the page build packaged beside the page (set by the build). */
const PACKAGED_SAMPLE_FILES: readonly string[] =
  typeof __QUARNIX_PACKAGED_SAMPLES__ !== 'undefined' ? __QUARNIX_PACKAGED_SAMPLES__ : [];

export const MODEL_ATTRIBUTIONS: readonly ModelAttribution[] = buildAttributions(new Set(PACKAGED_SAMPLE_FILES));

export function findAttribution(id: string): ModelAttribution | null {
  return MODEL_ATTRIBUTIONS.find((entry) => entry.id === id) ?? null;
}

function link(href: string, text: string): HTMLAnchorElement {
  const a = document.createElement('a');
  a.href = href;
  a.textContent = text;
  a.target = '_blank';
  a.rel = 'noreferrer noopener';
  return a;
}

/** Replaces the container's content with the notice of a sample, or the user's-file text. */
export function renderAttributionPanel(container: HTMLElement, attribution: ModelAttribution | null): void {
  container.replaceChildren();
  const heading = document.createElement('h2');
  heading.textContent = 'モデル出典';
  container.append(heading);
  if (!attribution) {
    const empty = document.createElement('p');
    empty.className = 'attr-empty';
    empty.textContent =
      '読み込み中のモデルは利用者が選んだファイルです。出典・ライセンスは配布元の表示に従ってください。';
    container.append(empty);
    return;
  }
  const list = document.createElement('dl');
  list.className = 'attr-list';
  const row = (term: string, value: string | Node) => {
    const group = document.createElement('div');
    group.className = 'attr-row';
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.append(value);
    group.append(dt, dd);
    list.append(group);
  };
  row('タイトル', attribution.title);
  row('作者・権利者', attribution.creator);
  row('ライセンス', attribution.licenseName);
  if (attribution.licenseUrl) row('ライセンス全文', link(attribution.licenseUrl, attribution.licenseUrl));
  if (attribution.sourceUrl) row('入手元', link(attribution.sourceUrl, 'source'));
  row('改変の有無', attribution.changeStatement);
  container.append(list);
  if (attribution.noticeRequired) {
    const required = document.createElement('p');
    required.className = 'attr-required';
    required.textContent = 'この表示はライセンス上の義務です（配布物での表示要求）。';
    container.append(required);
  }
}
