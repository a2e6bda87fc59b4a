import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import importPlugin from 'eslint-plugin-import';
import tseslint from 'typescript-eslint';

// The interface's imports run one way: the shell draws the pages, pages use
// components, shared code and the bridge, and none of those reach back up.
//
//   shell → pages → components, shared, bridge
//
// Checks of correctness only; the code's layout is left to its authors.

// Zone paths are read from this folder, wherever ESLint is started from.
const basePath = fileURLToPath(new URL('.', import.meta.url));

const pages = readdirSync(new URL('./pages', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

const siblingPages = pages.map((page) => ({
  target: `./pages/${page}`,
  from: './pages',
  except: [`./${page}`],
  message: 'A page never imports a sibling page: move what both need to ui/components, ui/shared or ui/bridge.',
}));

const lowerLayers = [
  {
    target: ['./bridge', './shared', './components'],
    from: ['./pages', './shell'],
    message: 'The bridge, shared code and components serve every page: they never depend on a page or the shell.',
  },
  {
    target: './bridge',
    from: ['./shared', './components'],
    message: 'The bridge is the wire contract alone: it stands below shared code and components.',
  },
];

const pageOverShell = {
  target: './pages',
  from: './shell',
  message: 'A page never imports the shell: the shell hands it what it needs through its props.',
};

const tests = ['**/*.test.ts', '**/*.test.tsx'];

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  { files: ['eslint.config.js'], languageOptions: { globals: { URL: 'readonly' } } },
  tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { import: importPlugin },
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
    },
    settings: {
      'import/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
    },
    rules: {
      'import/no-cycle': ['error', { ignoreExternal: true }],
      'import/no-self-import': 'error',
      'import/no-useless-path-segments': 'error',
      'import/no-restricted-paths': ['error', { basePath, zones: [...lowerLayers, ...siblingPages] }],
      // Unused names fail the type check already; a leading underscore marks one left out on purpose.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_' },
      ],
    },
  },
  {
    // A page never reaches into the shell that draws it. Its tests may: some
    // exercise the page inside the real shell, as the user meets it.
    files: ['pages/**/*.{ts,tsx}'],
    ignores: tests,
    rules: {
      'import/no-restricted-paths': ['error', { basePath, zones: [pageOverShell, ...siblingPages] }],
    },
  },
);
