// A simulated DOM for page tests; import it before anything that touches the page. (The stock DOM environment
// transforms modules for the browser, which cannot find the tests outside frontend/, so the tests keep Node's
// transforms and install the DOM themselves.) Torn down when the test file's worker ends.
import { afterAll } from 'vitest';
import { builtinEnvironments } from 'vitest/environments';

const dom = await builtinEnvironments['happy-dom'].setup(globalThis, {});
afterAll(() => dom.teardown(globalThis));
