import { describe, expect, it } from 'vitest';
import { plainWords, tailEndsEarly } from './error-text';
import { IfcEngineError, toEngineError } from './mesh-source';

const envelope = (op: string, text: string) => toEngineError(op, JSON.stringify({ error: text }));

describe('plainWords', () => {
  it.each([
    ['a grammar error in a file cut short', envelope('open_ifc', "mesh buffer parse error: expected 'specific token' at token index 300855"), true, 'ファイルが途中で切れています。'],
    ['an unterminated string at the end', envelope('open_ifc', 'mesh buffer parse error: invalid string literal at byte 46: unterminated string'), null, 'ファイルが途中で切れています。'],
    ['a missing header', envelope('open_ifc', "mesh buffer parse error: expected keyword 'ISO-10303-21' at token index 0"), false, 'IFC ファイルではありません'],
    ['the size ceiling, with the limit', envelope('open_ifc', 'mesh buffer parse error: input exceeds 536870912-byte ceiling'), false, 'ファイルが大きすぎます。このエンジンで開けるのは 512 MiB までです。'],
    ['a module out of memory', toEngineError('open_ifc', new Error('engine memory allocation failed')), null, 'メモリが足りません。'],
    ['an abort for memory', toEngineError('open_ifc', 'RuntimeError: Aborted(OOM)'), null, 'メモリが足りません。'],
    ['another trap', toEngineError('mesh_chunk', new WebAssembly.RuntimeError('unreachable')), null, 'エンジンが処理を中断しました。'],
  ])('%s', (_what, error, endsEarly, ja) => {
    const words = plainWords(error, { endsEarly });
    expect(words?.ja.startsWith(ja)).toBe(true);
    expect(words?.en.length).toBeGreaterThan(10);
  });

  it.each([
    ['a grammar error inside a complete file', envelope('open_ifc', "mesh buffer parse error: expected 'value' at token index 52"), false],
    ['a grammar error where the tail could not be read', envelope('open_ifc', "mesh buffer parse error: expected 'value' at token index 52"), null],
    ['an unexpected character', envelope('open_ifc', 'mesh buffer parse error: unexpected character "B"'), true],
    ['a shell failure', new IfcEngineError('native_open', 'native_open: forbidden path', 'forbidden path'), null],
  ])('keeps the engine text alone for %s', (_what, error, endsEarly) => {
    expect(plainWords(error, { endsEarly })).toBeNull();
  });

  it('tells a file cut short by its tail', () => {
    const bytes = (text: string) => new TextEncoder().encode(text);
    expect(tailEndsEarly(bytes('#9=IFCWALL($);\nENDSEC;\nEND-ISO-10303-21;\n'))).toBe(false);
    expect(tailEndsEarly(bytes('#9=IFCWALL($);\n#10=IFCWA'))).toBe(true);
  });
});
