// Builds the desktop application's page into build/desktop-web: the viewer's page and
// style sheet with the desktop shell front as its entry, the samples the viewer's build
// packages, and (copied by scripts/build-desktop.sh) the engine module.

import { resolve } from 'node:path';
import { mergeConfig, type Plugin, type UserConfig } from 'vite';
import viewerConfig from '../viewer/vite.config.ts';

const desktopDir = import.meta.dirname;
const viewerDir = resolve(desktopDir, '../viewer');
const WEB_ENTRY = './src/web-main.ts';
const DESKTOP_ENTRY = '../desktop/src/main.ts';

/** Swaps the page's browser entry for the desktop one; fails the build if the page changed shape. */
function desktopEntry(): Plugin {
  return {
    name: 'quarnix-desktop-entry',
    transformIndexHtml: {
      order: 'pre',
      handler(html) {
        const tag = `src="${WEB_ENTRY}"`;
        if (!html.includes(tag)) throw new Error(`desktop page build: the page no longer loads ${WEB_ENTRY}`);
        return html.replace(tag, `src="${DESKTOP_ENTRY}"`);
      },
    },
  };
}

// The viewer's own test settings stay with the viewer.
const { test: _viewerTests, ...viewerBuild } = viewerConfig as UserConfig & { test?: unknown };

export default mergeConfig(viewerBuild, {
  root: viewerDir,
  plugins: [desktopEntry()],
  build: {
    outDir: resolve(desktopDir, '../build/desktop-web'),
    // The page script ships with its source map, so a failure inside the app can be read.
    sourcemap: true,
    emptyOutDir: true,
  },
} satisfies UserConfig);
