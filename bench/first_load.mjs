// How long the page takes to start on a busy machine: the program (demo mode)
// and a headless Chromium pinned to cores 2 and 3 beside two busy loops on the
// same cores, timed from navigation until the page is translated and has drawn
// the monitor's first state. Each load is a first one: a fresh program and a
// fresh browser context (empty cache). Prints every load, the median and the range.
//   node bench/first_load.mjs build/linkweft [other builds ...] [loads, default 10]
// Several builds take turns load by load, so that whatever else the machine
// does falls on each of them alike. The busy loops are started and ended by
// the script itself.
import { spawn } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { ensureIsolated } from '../tests/e2e/isolate.mjs';

const args = process.argv.slice(2);
const loadsArg = /^\d+$/.test(args[args.length - 1] ?? '') ? args.pop() : '10';
if (!args.length) {
  console.error('usage: node bench/first_load.mjs path/to/linkweft [other builds ...] [loads]');
  process.exit(2);
}
const exes = args.map((arg) => resolve(arg));
const loads = Number(loadsArg);
ensureIsolated(import.meta.url, [...exes, loadsArg]);

const { chromium } = await import('playwright-core');
const { browserArgs, chromiumPath, startApp } = await import('../tests/e2e/support.mjs');

const cores = '2,3';
// Playwright and startApp start a plain executable; these start it pinned.
const wrappers = mkdtempSync(join(tmpdir(), 'linkweft-first-load-'));
function pinned(name, target) {
  const path = join(wrappers, name);
  writeFileSync(path, `#!/bin/sh\nexec taskset -c ${cores} "${target}" "$@"\n`);
  chmodSync(path, 0o755);
  return path;
}
const pinnedApps = exes.map((exe, i) => pinned('linkweft' + i, exe));
const pinnedChromium = pinned('chromium', chromiumPath);

const hogs = [0, 1].map(() => spawn('taskset', ['-c', cores, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }));
const stopHogs = () => {
  for (const hog of hogs) hog.kill('SIGKILL');
};
process.on('exit', stopHogs);

// Translated (the first text key filled) and the answer to the first state
// request taken in; asked at every frame, so what it drew is in place.
function started() {
  const translated = document.querySelector('[data-t]')?.textContent !== '';
  const answered = performance.getEntriesByType('resource').some((entry) => entry.name.endsWith('/api/state') && entry.responseEnd > 0);
  return translated && answered ? performance.now() : false;
}

const browser = await chromium.launch({
  executablePath: pinnedChromium,
  headless: true,
  args: browserArgs,
});

const times = exes.map(() => []);
try {
  for (let i = 0; i < loads; i++) {
    for (const [which, exe] of pinnedApps.entries()) {
      const app = await startApp(exe, { LINKWEFT_DEMO: '1' });
      const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      const page = await context.newPage();
      try {
        await page.goto(app.base + '/', { waitUntil: 'commit' });
        const handle = await page.waitForFunction(started, null, { polling: 'raf', timeout: 60000 });
        const ms = await handle.jsonValue();
        times[which].push(ms);
        console.log(`${exes[which]} load ${i + 1}: ${Math.round(ms)} ms`);
      } finally {
        await context.close();
        await app.stop();
      }
    }
  }
} finally {
  await browser.close();
  stopHogs();
  rmSync(wrappers, { recursive: true, force: true });
}

for (const [which, exe] of exes.entries()) {
  const sorted = times[which].slice().sort((a, b) => a - b);
  const middle = sorted.length / 2;
  const median = sorted.length % 2 ? sorted[Math.floor(middle)] : (sorted[middle - 1] + sorted[middle]) / 2;
  console.log(`${exe}: first load with two busy loops on cores ${cores}: median ${Math.round(median)} ms, `
    + `range ${Math.round(sorted[0])}–${Math.round(sorted[sorted.length - 1])} ms over ${sorted.length} loads`);
}
