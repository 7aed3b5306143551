import { describe, expect, it } from 'vitest';
import { decodeChunkStyles } from './styles';

const GOOD = '{"chunk_id":3,"palette":[[204,204,204,255],[120,170,220,64]],"runs":[[0,3600,0],[3600,96,1],[3696,1200,0]]}';

describe('decodeChunkStyles', () => {
  it('accepts runs that cover the index buffer exactly', () => {
    const styles = decodeChunkStyles(GOOD, 3, 4896);
    expect(styles.palette).toEqual([
      [204, 204, 204, 255],
      [120, 170, 220, 64],
    ]);
    expect(styles.runs).toHaveLength(3);
  });

  it.each([
    ['the engine envelope', '{"error": "handle 1 has no chunk 3"}', 'mesh_chunk_styles: handle 1 has no chunk 3'],
    ['another chunk', GOOD.replace('"chunk_id":3', '"chunk_id":4'), 'chunk_id 4 for chunk 3'],
    ['no palette', '{"chunk_id":3,"palette":[],"runs":[]}', 'empty or missing palette'],
    ['a channel above 255', GOOD.replace('[120,170,220,64]', '[120,170,220,256]'), 'bad palette entry'],
    ['three channels', GOOD.replace('[120,170,220,64]', '[120,170,220]'), 'bad palette entry'],
    ['a gap between runs', GOOD.replace('[3600,96,1]', '[3603,93,1]'), 'run starts at 3603, expected 3600'],
    ['overlapping runs', GOOD.replace('[3696,1200,0]', '[3690,1206,0]'), 'run starts at 3690'],
    ['a run of part of a triangle', GOOD.replace('[3600,96,1],[3696,1200,0]', '[3600,97,1],[3697,1199,0]'), 'run of 97 indices'],
    ['an empty run', GOOD.replace('[3600,96,1]', '[3600,0,1],[3600,96,1]'), 'run of 0 indices'],
    ['a palette index past the palette', GOOD.replace('[3600,96,1]', '[3600,96,2]'), 'palette index 2 of 2'],
    ['a negative start', '{"chunk_id":3,"palette":[[1,1,1,255]],"runs":[[-3,3,0]]}', 'bad run'],
    ['runs short of the buffer', GOOD, 'runs cover 4896 of 5000 indices'],
  ])('refuses %s', (_what, json, message) => {
    const indexCount = message.includes('5000') ? 5000 : 4896;
    expect(() => decodeChunkStyles(json, 3, indexCount)).toThrow(message);
  });
});
