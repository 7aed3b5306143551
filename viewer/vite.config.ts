import { defineConfig } from 'vitest/config';

// The page is served from build/web by any static server (or the desktop shell's
// asset scheme), so every asset path is relative to the page.
export default defineConfig({
  base: './',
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
