import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const repositoryRoot = fileURLToPath(new URL('..', import.meta.url));
const pageTests = fileURLToPath(new URL('../tests/pages/', import.meta.url));
const frontendEntry = fileURLToPath(new URL('./index.html', import.meta.url));
const quietExperimentalWarning = process.allowedNodeEnvironmentFlags.has('--disable-warning')
  ? ['--disable-warning=ExperimentalWarning'] : [];

// Page tests live outside frontend/, where no node_modules is found: their package imports resolve as if they
// were written inside frontend/.
function packagesForPageTests() {
  return {
    name: 'packages-for-page-tests',
    enforce: 'pre',
    resolveId(source, importer, options) {
      if (!importer?.startsWith(pageTests) || /^[./\0]/.test(source) || source.startsWith('virtual:')) return null;
      return this.resolve(source, frontendEntry, { ...options, skipSelf: true });
    },
  };
}

// The panel is built from index.html + src/; everything in public/ is copied as written (its inline scripts are
// hashed for the content security policy, so they must not be rebundled).
export default defineConfig({
  plugins: [react(), packagesForPageTests()],
  base: '/',
  // Pictures stay files under /assets/ rather than data addresses inside the script.
  build: { outDir: 'dist', emptyOutDir: true, assetsInlineLimit: 0 },
  // The test server loads the page tests from outside frontend/.
  server: { fs: { allow: [repositoryRoot] } },
  test: {
    dir: repositoryRoot,
    include: ['tests/pages/**/*.test.{js,jsx}'],
    // CI runs these beside the desktop tests on a loaded machine; a test that loads a page may take longer than
    // the default 5 s there without being stuck.
    testTimeout: 30000,
    // One module graph a worker rather than one a file: setting up each file's page environment afresh was most of
    // the run's time. Every file resets what it touches (mock bridge, DOM, timers) itself.
    isolate: false,
    // The page loader runs each page's module scripts as real ES modules inside the page's own global. Node 18
    // cannot silence that flag's warning by name and refuses the option that would.
    poolOptions: { forks: { execArgv: ['--experimental-vm-modules', ...quietExperimentalWarning] } },
  },
});
