import { copyFileSync, existsSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vitest/config';

const repo = resolve(import.meta.dirname, '..');
// The samples made by others live beside the repository and are packaged only when present.
const sampleDirs = [join(repo, 'fixtures'), join(repo, '..', 'shared', 'samples')];

/** Every sample model file to package, by file name (the first folder wins). */
function sampleFiles(): Map<string, string> {
  const files = new Map<string, string>();
  for (const dir of sampleDirs) {
    if (!existsSync(dir)) continue;
    for (const name of readdirSync(dir).sort()) {
      if (/\.ifc$/i.test(name) && !files.has(name)) files.set(name, join(dir, name));
    }
  }
  return files;
}

const samples = sampleFiles();

/** Copies the packaged samples (and the project's notices) next to the page. */
function packageSamples(): Plugin {
  return {
    name: 'quarnix-package-samples',
    apply: 'build',
    writeBundle(options) {
      const out = options.dir ?? resolve(import.meta.dirname, '../build/web');
      for (const [name, path] of samples) copyFileSync(path, join(out, name));
      for (const notice of ['README.md', 'NOTICE.md']) {
        const path = join(repo, 'fixtures', notice);
        if (existsSync(path)) copyFileSync(path, join(out, notice));
      }
    },
  };
}

// The page is served from build/web by any static server (or the desktop shell's
// asset scheme), so every asset path is relative to the page.
export default defineConfig({
  base: './',
  define: {
    __QUARNIX_PACKAGED_SAMPLES__: JSON.stringify([...samples.keys()]),
  },
  plugins: [packageSamples()],
  // The engine worker is an ES module, like the page: it imports the engine's glue.
  worker: { format: 'es' },
  build: {
    outDir: '../build/web',
    emptyOutDir: true,
    target: 'es2022',
    assetsDir: 'assets',
    // three.js alone is over the default warning size; the page is one module.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
  },
});
