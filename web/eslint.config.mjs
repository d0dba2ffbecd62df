// ESLint for the page, the service worker, the tests, the server, the benchmarks and the tools
// (make lint-web, tools/lint-js): rules that catch faults only. The layout is Prettier's
// (.prettierrc.json: 100 columns as in the C++, single quotes), applied by tools/format-js.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/', 'bench/lighthouse/node_modules/'] },
  js.configs.recommended,
  {
    files: ['**/*.js', '**/*.mjs'],
    // Debian 12's node 18 runs the tests: nothing newer than ES2022.
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // An argument or a caught error named only to say what it is may stay unused.
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'no-var': 'error',
      'prefer-const': 'error',
    },
  },
  // The page's scripts run in the browser, the service worker in its own global scope.
  { files: ['site/**'], ignores: ['site/sw.js'], languageOptions: { globals: globals.browser } },
  { files: ['site/sw.js'], languageOptions: { globals: globals.serviceworker } },
  // Node scripts; the tests and benchmarks also hand functions to the browser (page.evaluate).
  {
    files: ['*.mjs', 'tools/**', 'test/**', 'bench/**'],
    languageOptions: { globals: globals.node },
  },
  { files: ['tools/**', 'test/**', 'bench/**'], languageOptions: { globals: globals.browser } },
];
