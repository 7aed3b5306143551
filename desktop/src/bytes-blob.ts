// A file's bytes held by the page, seen as a Blob.
//
// In WebKitGTK a Blob's data lives in another process: turning a 100 MB read into a
// Blob, reading its first and last bytes back for the input check, and copying it into
// the engine's worker slice by slice each cost seconds. The host's read already brings
// the bytes into the page, so the desktop keeps them there and answers what the
// controller asks of a Blob (its size, slices, their bytes) from them; the engine source
// hands the bytes themselves to its worker.

export class BytesBlob extends Blob {
  readonly data: Uint8Array;

  constructor(bytes: Uint8Array) {
    super([]);
    this.data = bytes;
    // Own properties: the Blob underneath is empty.
    Object.defineProperty(this, 'size', { value: bytes.length, enumerable: true });
    Object.defineProperty(this, 'type', { value: '', enumerable: true });
  }

  /** Blob.slice's rules: negative offsets count from the end, out-of-range ones clamp. */
  override slice(start?: number, end?: number): BytesBlob {
    const size = this.data.length;
    const at = (value: number | undefined, fallback: number) => {
      if (value === undefined) return fallback;
      // A whole number as the web's [Clamp] conversion makes it: nearest, ties to even.
      const x = Number(value) || 0;
      const n = Math.abs(x % 1) === 0.5 ? 2 * Math.round(x / 2) : Math.round(x);
      return n < 0 ? Math.max(size + n, 0) : Math.min(n, size);
    };
    const from = at(start, 0);
    const to = Math.max(at(end, size), from);
    return new BytesBlob(this.data.subarray(from, to));
  }

  override async arrayBuffer(): Promise<ArrayBuffer> {
    return this.data.slice().buffer as ArrayBuffer;
  }

  override async text(): Promise<string> {
    return new TextDecoder().decode(this.data);
  }

  override stream(): ReadableStream<Uint8Array<ArrayBuffer>> {
    return new Blob([this.data as Uint8Array<ArrayBuffer>]).stream();
  }
}
