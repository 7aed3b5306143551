import { describe, expect, it } from 'vitest';
import { BytesBlob } from './bytes-blob';

const source = new Uint8Array([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);

async function contents(blob: Blob): Promise<number[]> {
  return [...new Uint8Array(await blob.arrayBuffer())];
}

describe('BytesBlob', () => {
  // The controller reads a file's head, its tail and a rest past a byte order mark
  // through slice: each must cut exactly where a real Blob would.
  it.each([
    [undefined, undefined],
    [0, 4],
    [3, undefined],
    [-4, undefined],
    [-20, 2],
    [8, 100],
    [6, 3],
    [10, 12],
    [2.7, 5.2],
    [1.5, 2.5],
    [-3, -1],
  ])('slice(%s, %s) cuts as a Blob does', async (start, end) => {
    const ours = new BytesBlob(source).slice(start, end);
    const real = new Blob([source]).slice(start, end);
    expect(ours).toBeInstanceOf(BytesBlob);
    expect(ours.size).toBe(real.size);
    expect(await contents(ours)).toEqual(await contents(real));
  });

  it('slices of slices stay within their parent and share its bytes', async () => {
    const middle = new BytesBlob(source).slice(2, 8);
    const inner = middle.slice(-2);
    expect(await contents(inner)).toEqual([6, 7]);
    expect(inner.data.buffer).toBe(source.buffer);
  });

  it('hands out copies, so a reader cannot change the file', async () => {
    const blob = new BytesBlob(source.slice());
    new Uint8Array(await blob.arrayBuffer()).fill(99);
    expect(await contents(blob)).toEqual([...source]);
    expect(blob).toBeInstanceOf(Blob);
    expect(await new BytesBlob(new TextEncoder().encode('ISO-10303-21;')).text()).toBe('ISO-10303-21;');
  });
});
