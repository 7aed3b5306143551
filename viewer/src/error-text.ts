// Plain words for a failed open. The engine's texts are exact and meant for a
// developer ("expected 'specific token' at token index 300855"); the page leads with
// what happened in words a user can act on, and keeps the engine's text behind them.

import type { InputRejected } from './input-guard';
import type { IfcEngineError } from './mesh-source';

export interface PlainWords {
  /** One Japanese sentence or two. */
  ja: string;
  /** The same in English. */
  en: string;
}

export interface FailureContext {
  /**
   * Whether the file stops before its closing "END-ISO-10303-21;": true, false, or null
   * when the page could not look.
   */
  endsEarly: boolean | null;
}

/** The closing keyword of every complete IFC-SPF file. */
export const SPF_END_KEYWORD = 'END-ISO-10303-21';
/** How much of a file's tail is searched for the closing keyword (comments may follow it). */
export const TAIL_SCAN_BYTES = 4096;

/** Whether a file's last bytes lack the closing keyword, i.e. the file was cut short. */
export function tailEndsEarly(tail: Uint8Array): boolean {
  let text = '';
  for (const b of tail) text += String.fromCharCode(b);
  return !text.includes(SPF_END_KEYWORD);
}

function sizeText(bytes: number): string {
  if (bytes >= 1024 ** 3 && bytes % 1024 ** 3 === 0) return `${bytes / 1024 ** 3} GiB`;
  if (bytes >= 1024 ** 2 && bytes % 1024 ** 2 === 0) return `${bytes / 1024 ** 2} MiB`;
  return `${bytes} B`;
}

const MEMORY = /out of memory|\bOOM\b|memory allocation failed|allocation failed|could not allocate|cannot enlarge memory|array buffer allocation|RangeError:.*memory|maximum memory/i;
const TRAP = /RuntimeError|unreachable|\babort\b|Aborted/i;
const CEILING = /input exceeds (\d+)-byte ceiling/;
const NOT_SPF = /expected keyword 'ISO-10303-21' at token index 0|unexpected character .* at byte 0\b/;
const ENDS = /unexpected end|end of input|end of file|unterminated/i;
const GRAMMAR_AT_TOKEN = /at token index \d+/;

/**
 * The plain-word reading of an open's failure, or null when there is none better than
 * the engine's own text (the page then shows that text as it is).
 */
export function plainWords(error: IfcEngineError, context: FailureContext = { endsEarly: null }): PlainWords | null {
  const text = `${error.message}\n${error.raw}`;
  if (MEMORY.test(text)) {
    return {
      ja: 'メモリが足りません。このモデルを開くにはメモリが不足しています。ほかのモデルやアプリを閉じるか、小さいファイルで試してください。',
      en: 'Not enough memory to open this model. Close other models or programs, or try a smaller file.',
    };
  }
  const ceiling = CEILING.exec(text);
  if (ceiling) {
    const limit = sizeText(Number(ceiling[1]));
    return {
      ja: `ファイルが大きすぎます。このエンジンで開けるのは ${limit} までです。`,
      en: `The file is too large: this engine opens files of up to ${limit}.`,
    };
  }
  if (NOT_SPF.test(text)) {
    return {
      ja: 'IFC ファイルではありません（先頭に ISO-10303-21 の見出しがありません）。',
      en: 'Not an IFC file (it does not start with the ISO-10303-21 header).',
    };
  }
  if (ENDS.test(text) || (context.endsEarly === true && GRAMMAR_AT_TOKEN.test(text))) {
    return {
      ja: 'ファイルが途中で切れています。ダウンロードやコピーが最後まで終わったか確かめてください。',
      en: 'The file ends early. Check that its download or copy finished.',
    };
  }
  if (TRAP.test(text)) {
    return {
      ja: 'エンジンが処理を中断しました。このモデルは開けませんでしたが、ほかのファイルはそのまま開けます。',
      en: 'The engine stopped while opening this model. Other files can still be opened.',
    };
  }
  if (error.op === 'engine_worker') {
    return {
      ja: 'エンジンを起動できませんでした。',
      en: 'The engine could not be started.',
    };
  }
  return null;
}

/**
 * The plain words of a file the page refused before the engine saw it: its message, a
 * Japanese line and an English one. The step's code and the technical detail wait behind
 * them, as an engine's text does.
 */
export function refusalWords(rejected: Pick<InputRejected, 'message'>): PlainWords {
  const [ja = '', ...rest] = rejected.message.split('\n');
  return { ja, en: rest.join(' ') };
}
