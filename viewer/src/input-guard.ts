// The input guard: names the user's actual problem (an interrupted download, an archive
// never extracted, a file that was never IFC) before the engine would report a parse
// error at token index 0. It rejects only on evidence in the first bytes and validates
// nothing about IFC; the one thing it repairs (a UTF-8 byte order mark, which the
// engine's tokenizer does not skip) it reports in the diagnostics.

export const UTF8_BOM: readonly number[] = Object.freeze([0xef, 0xbb, 0xbf]);
export const ZIP_MAGIC: readonly number[] = Object.freeze([0x50, 0x4b, 0x03, 0x04]);
/**
 * How far into the file the SPF keyword is looked for: enough for a byte order mark,
 * blank lines and a comment ahead of the header, and cheap on files of hundreds of MiB.
 */
export const HEADER_SCAN_BYTES = 4096;
/** How much of the file's head is quoted back on a rejection. */
export const HEAD_SAMPLE_CHARS = 40;

const SPF_KEYWORD = 'ISO-10303-21';

/**
 * The largest input the engine opens (its reader's ceiling, 512 MiB). A larger file is
 * refused before it is read: reading it only for the engine to refuse it cost minutes
 * and more memory than the file's size.
 */
export const MAX_INPUT_BYTES = 536_870_912;

export type InputGuardReason = 'empty' | 'zip' | 'not_spf' | 'too_large';

export interface InputAccepted {
  ok: true;
  /** The input itself, or a view of it without the byte order mark (no copy). */
  bytes: Uint8Array;
  note: string;
}

export interface InputRejected {
  ok: false;
  reason: InputGuardReason;
  note: string;
  /** One Japanese line, a line break, one English line. */
  message: string;
  /** Technical detail, shown where an engine failure would show the engine's text. */
  detail: string;
}

export type InputGuardResult = InputAccepted | InputRejected;

function startsWith(bytes: Uint8Array, prefix: readonly number[]): boolean {
  return bytes.length >= prefix.length && prefix.every((b, i) => bytes[i] === b);
}

/** True when "ISO-10303-21" occurs in the first 4096 bytes, each byte read as one character. */
export function looksLikeIfcSpf(bytes: Uint8Array): boolean {
  const end = Math.min(bytes.length, HEADER_SCAN_BYTES);
  let text = '';
  for (let i = 0; i < end; i++) text += String.fromCharCode(bytes[i]!);
  return text.includes(SPF_KEYWORD);
}

/**
 * The first `limit` bytes as printable ASCII, every other byte as "·", then "…" when
 * the input is longer: a head that is not text cannot put control characters, line
 * breaks or direction marks into a message.
 */
export function sanitizeHead(bytes: Uint8Array, limit: number = HEAD_SAMPLE_CHARS): string {
  let head = '';
  const end = Math.min(bytes.length, limit);
  for (let i = 0; i < end; i++) {
    const b = bytes[i]!;
    head += b >= 0x20 && b <= 0x7e ? String.fromCharCode(b) : '\u00b7';
  }
  return bytes.length > limit ? `${head}\u2026` : head;
}

/** Classifies the bytes a shell is about to hand to the engine. */
export function inspectInputBytes(bytes: Uint8Array): InputGuardResult {
  // Emptiness first: every other test would misreport it.
  if (bytes.length === 0) {
    return {
      ok: false,
      reason: 'empty',
      note: 'rejected — empty file (0 B)',
      message:
        'ファイルが空です（0 バイト）。ダウンロードが完了しているか確認してください。\n' +
        'The file is empty (0 bytes). Check that the download finished.',
      detail:
        'viewer-side pre-check: the file is 0 bytes long, so nothing was sent to open_ifc. The engine was not called.',
    };
  }
  // A zip's head is not text, so this comes before any text is sampled.
  if (startsWith(bytes, ZIP_MAGIC)) {
    return {
      ok: false,
      reason: 'zip',
      note: 'rejected — zip archive (PK\\x03\\x04)',
      message:
        'これは ZIP 形式です（.ifczip の可能性）。展開してから開いてください。\n' +
        'This is a ZIP archive (possibly .ifczip). Extract it first and open the .ifc inside.',
      detail:
        'viewer-side pre-check: the file starts with 50 4b 03 04 (PK\\x03\\x04, a zip local file header). This viewer reads IFC-SPF only; it does not unzip. The engine was not called.',
    };
  }
  // The mark is never valid in an IFC-SPF file, so it goes whether or not a header follows,
  // and the header test then sees what the engine's tokenizer would see.
  const bomStripped = startsWith(bytes, UTF8_BOM);
  const rest = bomStripped ? bytes.subarray(UTF8_BOM.length) : bytes;
  if (!looksLikeIfcSpf(rest)) {
    const head = sanitizeHead(rest);
    return {
      ok: false,
      reason: 'not_spf',
      note: 'rejected — no ISO-10303-21 header',
      message:
        'IFC ファイルではありません（先頭に ISO-10303-21 の見出しがありません）。IFC (.ifc) ファイルを選んでください。ifcXML と ifczip はこのビューアでは開けません。\n' +
        'This is not an IFC file: it does not start with the ISO-10303-21 header. Choose an IFC (.ifc) file; ifcXML and ifczip are not supported here.',
      detail:
        `viewer-side pre-check: no "${SPF_KEYWORD}" in the first ${HEADER_SCAN_BYTES} bytes` +
        (bomStripped ? ' (after stripping a UTF-8 BOM)' : '') +
        `; the file begins with "${head}"` +
        '. The engine was not called; had it been, it would have reported a parse error at token index 0.',
    };
  }
  return { ok: true, bytes: rest, note: bomStripped ? 'ok — UTF-8 BOM stripped (3 B)' : 'ok' };
}

/**
 * Judges a file by its size alone, before any byte of it is read (a picked or dropped
 * File knows its size): null when the engine could take it, a rejection when it is
 * larger than the engine's ceiling.
 */
export function inspectInputSize(size: number): InputRejected | null {
  if (!(size > MAX_INPUT_BYTES)) return null;
  return {
    ok: false,
    reason: 'too_large',
    note: `rejected — larger than 512 MiB (${size} B)`,
    message:
      `ファイルが大きすぎます（${size} バイト）。このビューアで開けるのは 512 MiB（${MAX_INPUT_BYTES} バイト）までです。\n` +
      `The file is too large (${size} bytes). This viewer opens files of up to 512 MiB (${MAX_INPUT_BYTES} bytes).`,
    detail:
      `viewer-side pre-check: the file is ${size} bytes, over the engine's ${MAX_INPUT_BYTES}-byte input ceiling, so it was not read. The engine was not called.`,
  };
}
