// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MAX_INPUT_BYTES, inspectInputBytes, inspectInputSize, looksLikeIfcSpf, sanitizeHead } from './input-guard';

const ascii = (text: string) => new TextEncoder().encode(text);
const concat = (...parts: (Uint8Array | number[])[]) => Uint8Array.from(parts.flatMap((p) => [...p]));
const BOM = [0xef, 0xbb, 0xbf];

describe('inspectInputBytes', () => {
  it.each([
    ['an empty file', new Uint8Array(), 'empty', 'rejected — empty file (0 B)'],
    ['a zip', concat([0x50, 0x4b, 0x03, 0x04], ascii('ISO-10303-21;')), 'zip', 'rejected — zip archive (PK\\x03\\x04)'],
    ['a lone byte order mark', Uint8Array.from(BOM), 'not_spf', 'rejected — no ISO-10303-21 header'],
    ['text without the header', ascii('<?xml version="1.0"?>'), 'not_spf', 'rejected — no ISO-10303-21 header'],
  ])('rejects %s', (_what, bytes, reason, note) => {
    const result = inspectInputBytes(bytes);
    expect(result).toMatchObject({ ok: false, reason, note });
  });

  it('quotes the exact messages of an empty file and a zip', () => {
    expect(inspectInputBytes(new Uint8Array())).toMatchObject({
      message:
        'ファイルが空です（0 バイト）。ダウンロードが完了しているか確認してください。\nThe file is empty (0 bytes). Check that the download finished.',
      detail: 'viewer-side pre-check: the file is 0 bytes long, so nothing was sent to open_ifc. The engine was not called.',
    });
    expect(inspectInputBytes(Uint8Array.from([0x50, 0x4b, 0x03, 0x04]))).toMatchObject({
      message:
        'これは ZIP 形式です（.ifczip の可能性）。展開してから開いてください。\nThis is a ZIP archive (possibly .ifczip). Extract it first and open the .ifc inside.',
      detail:
        'viewer-side pre-check: the file starts with 50 4b 03 04 (PK\\x03\\x04, a zip local file header). This viewer reads IFC-SPF only; it does not unzip. The engine was not called.',
    });
  });

  it('reports a lone mark in a plain sentence, with the empty head and the mark clause in the detail', () => {
    const result = inspectInputBytes(Uint8Array.from(BOM));
    expect(result).toMatchObject({
      message:
        'IFC ファイルではありません（先頭に ISO-10303-21 の見出しがありません）。IFC (.ifc) ファイルを選んでください。ifcXML と ifczip はこのビューアでは開けません。\n' +
        'This is not an IFC file: it does not start with the ISO-10303-21 header. Choose an IFC (.ifc) file; ifcXML and ifczip are not supported here.',
      detail:
        'viewer-side pre-check: no "ISO-10303-21" in the first 4096 bytes (after stripping a UTF-8 BOM); the file begins with "". The engine was not called; had it been, it would have reported a parse error at token index 0.',
    });
  });

  it('does not take a zip behind a byte order mark for a zip', () => {
    const result = inspectInputBytes(concat(BOM, [0x50, 0x4b, 0x03, 0x04, 0x14]));
    expect(result.ok).toBe(false);
    if (!result.ok) {
      expect(result.reason).toBe('not_spf');
      // The head is quoted in the detail only: a binary head never reaches the sentence.
      expect(result.message).not.toContain('PK');
      expect(result.detail).toContain('the file begins with "PK···"');
    }
  });

  it('strips a byte order mark without copying and says so', () => {
    const bytes = concat(BOM, ascii('ISO-10303-21;\nHEADER;'));
    const result = inspectInputBytes(bytes);
    expect(result).toMatchObject({ ok: true, note: 'ok — UTF-8 BOM stripped (3 B)' });
    if (result.ok) {
      expect(result.bytes.length).toBe(bytes.length - 3);
      expect(result.bytes.buffer).toBe(bytes.buffer);
    }
    const plain = ascii('/* made by hand */ ISO-10303-21;');
    expect(inspectInputBytes(plain)).toEqual({ ok: true, bytes: plain, note: 'ok' });
  });
});

describe('looksLikeIfcSpf', () => {
  it.each([
    [4084, true],
    [4085, false],
  ])('finds the keyword at offset %i: %s', (offset, found) => {
    const bytes = new Uint8Array(offset + 12).fill(0x20);
    bytes.set(ascii('ISO-10303-21'), offset);
    expect(looksLikeIfcSpf(bytes)).toBe(found);
  });
});

describe('sanitizeHead', () => {
  it.each([
    ['exactly 40 printable bytes', 'a'.repeat(40), 'a'.repeat(40)],
    ['41 bytes', 'a'.repeat(41), `${'a'.repeat(40)}…`],
    ['a line feed and a tab', 'x\ny\tz', 'x·y·z'],
    ['non-ASCII text', 'é', '··'],
  ])('writes %s', (_what, text, head) => {
    expect(sanitizeHead(ascii(text))).toBe(head);
  });
});

describe('inspectInputSize', () => {
  it.each([0, 1, MAX_INPUT_BYTES])('lets %i bytes through', (size) => {
    expect(inspectInputSize(size)).toBeNull();
  });

  it('refuses anything over 512 MiB, naming the size and the limit', () => {
    expect(MAX_INPUT_BYTES).toBe(512 * 1024 * 1024);
    expect(inspectInputSize(MAX_INPUT_BYTES + 1)).toMatchObject({ ok: false, reason: 'too_large' });
    expect(inspectInputSize(2 ** 31)).toEqual({
      ok: false,
      reason: 'too_large',
      note: 'rejected — larger than 512 MiB (2147483648 B)',
      message:
        'ファイルが大きすぎます（2147483648 バイト）。このビューアで開けるのは 512 MiB（536870912 バイト）までです。\n' +
        'The file is too large (2147483648 bytes). This viewer opens files of up to 512 MiB (536870912 bytes).',
      detail:
        "viewer-side pre-check: the file is 2147483648 bytes, over the engine's 536870912-byte input ceiling, so it was not read. The engine was not called.",
    });
  });
});
