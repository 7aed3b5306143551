// The command-line tool fails the same way whatever went wrong: the JSON
// envelope on stderr and exit status 1 (bad usage alone exits 2 with the
// usage text).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const cli = join(here, '..', '..', 'build', 'native', 'bin', 'quarnix');
const wall = join(here, '..', '..', '..', 'shared', 'samples', 'wall-with-opening-and-window.ifc');

const run = (...args) => spawnSync(cli, args, { encoding: 'utf8' });

test('every failure is the envelope on stderr with status 1', () => {
  const cases = [
    { args: ['manifest', '/nonexistent/model.ifc'], error: 'cannot read /nonexistent/model.ifc: No such file or directory' },
    { args: ['buffer', wall, '--options', '{bad'], error: 'invalid buffer options: not JSON: {bad' },
    { args: ['buffer', wall, '--options', '"bucket"'], error: 'invalid buffer options: expected a JSON object or array' },
    { args: ['projection', wall, '{bad'], part: 'invalid projection options: ' },
  ];
  for (const c of cases) {
    if (c.args.includes(wall) && !existsSync(wall)) continue;
    const result = run(...c.args);
    assert.equal(result.status, 1, `${c.args.join(' ')}: ${result.stderr}`);
    const { error } = JSON.parse(result.stderr);
    if (c.error) assert.equal(error, c.error);
    else assert.ok(error.includes(c.part), error);
  }
  assert.equal(run('manifest').status, 2);
});

test('info --all lists every drawn element, as many as the manifest counts', { skip: !existsSync(wall) }, () => {
  const manifest = JSON.parse(run('manifest', wall).stdout);
  const drawn = manifest.chunks.reduce((sum, chunk) => sum + chunk.element_count, 0);
  const all = run('info', wall, '--all');
  assert.equal(all.status, 0, all.stderr);
  const lines = all.stdout.trim().split('\n').map((line) => JSON.parse(line));
  assert.deepEqual(lines.map((info) => info.instance_index), [...Array(drawn).keys()]);
  assert.equal(run('buffer', wall, '--options', ' {"bucket": null} ').status, 0);
});
