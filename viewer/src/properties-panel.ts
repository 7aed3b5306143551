// The properties panel: what the engine knows of the selected element (its identity,
// where it stands, its type and materials, and its property and quantity sets), with
// every value written the way a user reads it and copied with one click.
//
// The text comes from a model file, so every field is checked for its shape and a
// field of an unexpected shape is written as plain JSON rather than breaking the panel.

import { parseEngineJson } from './mesh-source';

export interface ElementRef {
  express_id: number | null;
  class: string;
  name: string | null;
}

export interface ElementProperty {
  name: string;
  value: unknown;
  type: string | null;
  unit: string | null;
}

export interface PropertySet {
  name: string;
  source: string;
  kind: string;
  properties: ElementProperty[];
}

export interface ElementInfo {
  instance_index: number;
  express_id: number | null;
  class: string;
  global_id: string | null;
  name: string | null;
  description: string | null;
  object_type: string | null;
  tag: string | null;
  predefined_type: string | null;
  storey: ElementRef | null;
  space: ElementRef | null;
  type: ElementRef | null;
  materials: string[];
  property_sets: PropertySet[];
}

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function ref(value: unknown): ElementRef | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Record<string, unknown>;
  if (typeof r.class !== 'string') return null;
  return {
    express_id: typeof r.express_id === 'number' ? r.express_id : null,
    class: r.class,
    name: text(r.name),
  };
}

/** Reads the engine's element text into checked records; throws on the failure envelope. */
export function decodeElementInfo(json: string): ElementInfo {
  const parsed = parseEngineJson('element_info', json);
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new Error('element_info: not an object');
  const r = parsed as Record<string, unknown>;
  const sets: PropertySet[] = [];
  if (Array.isArray(r.property_sets)) {
    for (const raw of r.property_sets) {
      if (typeof raw !== 'object' || raw === null) continue;
      const s = raw as Record<string, unknown>;
      const properties: ElementProperty[] = [];
      if (Array.isArray(s.properties)) {
        for (const p of s.properties) {
          if (typeof p !== 'object' || p === null) continue;
          const q = p as Record<string, unknown>;
          properties.push({ name: text(q.name) ?? '?', value: q.value ?? null, type: text(q.type), unit: text(q.unit) });
        }
      }
      sets.push({ name: text(s.name) ?? '?', source: text(s.source) ?? 'instance', kind: text(s.kind) ?? 'properties', properties });
    }
  }
  return {
    instance_index: typeof r.instance_index === 'number' ? r.instance_index : -1,
    express_id: typeof r.express_id === 'number' ? r.express_id : null,
    class: text(r.class) ?? '?',
    global_id: text(r.global_id),
    name: text(r.name),
    description: text(r.description),
    object_type: text(r.object_type),
    tag: text(r.tag),
    predefined_type: text(r.predefined_type),
    storey: ref(r.storey),
    space: ref(r.space),
    type: ref(r.type),
    materials: Array.isArray(r.materials) ? r.materials.filter((m): m is string => typeof m === 'string') : [],
    property_sets: sets,
  };
}

/**
 * A number as people read it: whole numbers as they are, others to three decimals
 * without trailing zeros, and small magnitudes to three significant digits so that
 * 0.00042 does not read as 0.
 */
export function formatNumber(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  if (Number.isInteger(value)) return String(value);
  const magnitude = Math.abs(value);
  if (magnitude >= 1e15 || magnitude < 1e-9) return value.toExponential(3).replace(/\.?0+e/, 'e');
  const digits = magnitude >= 0.1 ? 3 : Math.min(12, 2 - Math.floor(Math.log10(magnitude)));
  const fixed = value.toFixed(digits);
  return fixed.includes('.') ? fixed.replace(/\.?0+$/, '') : fixed;
}

/** A bare value: numbers, booleans, texts, lists, bounds and tables; null reads "—". */
export function formatBareValue(value: unknown): string {
  if (value === null || value === undefined) return '—';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') return formatNumber(value);
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) return value.map(formatBareValue).join(', ');
  if (typeof value === 'object') {
    const o = value as Record<string, unknown>;
    if ('lower' in o || 'upper' in o) {
      const lower = o.lower === null || o.lower === undefined ? '…' : formatBareValue(o.lower);
      const upper = o.upper === null || o.upper === undefined ? '…' : formatBareValue(o.upper);
      return `${lower} – ${upper}`;
    }
    const defining = o.defining;
    const defined = o.defined;
    if (Array.isArray(defining) && Array.isArray(defined)) {
      const pairs = defining.map((d: unknown, i) => `${formatBareValue(d)} → ${formatBareValue(defined[i])}`);
      return pairs.join('; ');
    }
  }
  return JSON.stringify(value);
}

/** A value with its unit: "4500 mm", "12.3 m²", "90°"; no unit on texts, booleans or blanks. */
export function formatValue(value: unknown, unit: string | null): string {
  const bare = formatBareValue(value);
  if (unit === null || unit === '' || value === null || value === undefined) return bare;
  if (typeof value === 'string' || typeof value === 'boolean') return bare;
  return unit === '°' ? `${bare}°` : `${bare} ${unit}`;
}

function refText(r: ElementRef | null): string | null {
  if (!r) return null;
  return r.name !== null && r.name !== '' ? `${r.name} (${r.class})` : r.class;
}

/** The identity rows of the panel, in order: [label, value] with null for absent values. */
export function elementFields(info: ElementInfo): [string, string | null][] {
  return [
    ['class', info.class],
    ['Name', info.name],
    ['GlobalId', info.global_id],
    ['Description', info.description],
    ['ObjectType', info.object_type],
    ['Tag', info.tag],
    ['PredefinedType', info.predefined_type],
    ['storey', refText(info.storey)],
    ['space', refText(info.space)],
    ['type', refText(info.type)],
    ['materials', info.materials.length > 0 ? info.materials.join(', ') : null],
  ];
}

/** Puts a text on the clipboard; false (never a throw) when the page may not. */
export async function copyText(value: string): Promise<boolean> {
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (!clipboard || typeof clipboard.writeText !== 'function') return false;
  try {
    await clipboard.writeText(value);
    return true;
  } catch {
    return false;
  }
}

function make<K extends keyof HTMLElementTagNameMap>(tag: K, className?: string, content?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (content !== undefined) node.textContent = content;
  return node;
}

/** One row: the label, the value and its copy button. */
function valueRow(label: string, value: string): HTMLDivElement {
  const row = make('div', 'kv-row prop-row');
  const dd = make('dd');
  const valueText = make('span', 'prop-value', value);
  // The icon is drawn by the style sheet: no font is needed for it.
  const copy = make('button', 'copy-button');
  copy.type = 'button';
  copy.title = '値をコピー / copy the value';
  copy.setAttribute('aria-label', `${label} をコピー / copy`);
  copy.addEventListener('click', () => {
    void copyText(value).then((done) => {
      copy.textContent = done ? '✓' : '×';
      copy.classList.add('has-result');
      copy.title = done ? 'コピーしました / copied' : 'コピーできません / cannot copy here';
    });
  });
  dd.append(valueText, copy);
  row.append(make('dt', undefined, label), dd);
  return row;
}

const SOURCE_LABEL: Record<string, string> = { type: 'type', instance: '' };

/** Replaces the host's content with the element's fields and property sets. */
export function renderProperties(host: HTMLElement, info: ElementInfo): void {
  const fields = make('dl', 'kv prop-fields');
  for (const [label, value] of elementFields(info)) {
    if (value !== null) fields.append(valueRow(label, value));
  }
  const groups: HTMLElement[] = [];
  for (const set of info.property_sets) {
    const details = make('details', 'prop-set');
    details.open = true;
    const summary = make('summary', undefined, set.name);
    const tags = [SOURCE_LABEL[set.source] ?? set.source, set.kind === 'quantities' ? 'qto' : ''].filter((t) => t !== '');
    if (tags.length > 0) summary.append(make('span', 'prop-set-tag', tags.join(' · ')));
    const list = make('dl', 'kv');
    for (const p of set.properties) list.append(valueRow(p.name, formatValue(p.value, p.unit)));
    if (set.properties.length === 0) list.append(make('p', 'hint', '（空）/ (empty)'));
    details.append(summary, list);
    groups.push(details);
  }
  host.replaceChildren(fields, ...groups);
}

/** Replaces the host's content with one hint line. */
export function renderPropertiesHint(host: HTMLElement, message: string): void {
  host.replaceChildren(make('p', 'hint', message));
}
