import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The studio serves the built page from its own scheme (vorlane://app/), so
  // every asset is referenced relative to index.html rather than to a server root.
  base: './',
  publicDir: 'public',
  // esbuild's own JSX transform is all the build needs; there is no hot-reload plugin.
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // The web view is a recent WebKitGTK; no legacy output is wanted.
    target: 'es2022',
    // Small images would otherwise become data: URLs; keep them as files so the
    // layout of dist/ stays predictable for the host's resource bundle.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        // The code editor (CodeMirror) is the largest dependency; it loads with
        // the pages that edit code only, as one chunk named after it.
        manualChunks(id) {
          return /[\\/]node_modules[\\/](@codemirror|@lezer|style-mod|w3c-keyname|crelt)[\\/]/.test(id) ? 'code-editor' : undefined;
        },
      },
      onwarn(warning, warn) {
        // lucide-react marks its modules "use client" for server-rendering
        // frameworks; the directive means nothing in this bundle.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE' && warning.id?.includes('lucide-react')) return;
        warn(warning);
      },
    },
  },
  server: {
    port: 5173,
    strictPort: false,
  },
  test: {
    include: ['{shell,components,pages,bridge,shared}/**/*.test.{ts,tsx}'],
    environment: 'node',
    setupFiles: ['testing/layout-stubs.ts'],
    // East of UTC, so that a local date and a UTC date of the same instant can differ.
    env: { TZ: 'Europe/Paris' },
  },
});
