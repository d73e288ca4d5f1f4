// Runs the page's end-to-end tests against the real executable:
//   node tests/e2e/run.mjs path/to/linkweft [name filter]
// Everything runs inside a network namespace of its own with only loopback.
import { resolve } from 'node:path';
import { ensureIsolated } from './isolate.mjs';

const [exeArg, filter = ''] = process.argv.slice(2);
if (!exeArg) {
  console.error('usage: node tests/e2e/run.mjs path/to/linkweft [filter]');
  process.exit(2);
}
const exe = resolve(exeArg);

ensureIsolated(import.meta.url, [exe, filter]);

const tests = [];
for (const file of ['./page.test.mjs', './hub.test.mjs', './panels.test.mjs', './fonts.test.mjs', './history.test.mjs',
  './watch.test.mjs', './guard.test.mjs']) {
  tests.push(...(await import(file)).tests);
}
let passed = 0;
let failed = 0;
for (const { name, fn } of tests) {
  if (filter && !name.includes(filter)) continue;
  const started = Date.now();
  try {
    await fn(exe);
    passed++;
    console.log(`ok   ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    failed++;
    console.log(`FAIL ${name}\n     ${(error && error.stack) || error}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
