// How much the open dashboard costs the browser: main-thread busy time per
// second and JS heap, read from Chromium's performance metrics, for the page
// at rest and then side by side with 22 loopback targets probed every second,
// with the window focused and with it open but not focused.
//   node bench/page_load.mjs build/linkweft [seconds of probing, default 60]
import { resolve } from 'node:path';
import { ensureIsolated } from '../tests/e2e/isolate.mjs';
import { browserCpuSeconds } from './browser_cpu.mjs';

const [exeArg, secondsArg = '60'] = process.argv.slice(2);
if (!exeArg) {
  console.error('usage: node bench/page_load.mjs path/to/linkweft [seconds]');
  process.exit(2);
}
const exe = resolve(exeArg);
const seconds = Number(secondsArg);
ensureIsolated(import.meta.url, [exe, secondsArg]);

const { launchBrowser, openPort, refusedPort, silentPort, sleep, startApp } = await import('../tests/e2e/support.mjs');

const app = await startApp(exe);
const ports = [];
// 18 answering, 2 refusing, 2 silent: lines, failure bars and time-outs all drawn.
for (let i = 0; i < 22; i++) {
  const make = i < 18 ? openPort : i < 20 ? refusedPort : silentPort;
  const port = await make();
  ports.push(port);
  await app.post('/api/add', { name: `Target ${i + 1}`, host: `127.0.0.1:${port.port}` });
}

const browser = await launchBrowser();
const { page, context } = browser;
const cdp = await context.newCDPSession(page);
await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });

async function metrics() {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

async function heapAfterGc() {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await metrics()).JSHeapUsedSize;
}

// Busy share of one core over a phase, from the renderer's main-thread task time.
async function measure(phaseSeconds) {
  const before = await metrics();
  const cpuBefore = browserCpuSeconds(browser.profile);
  const wallStart = Date.now();
  await sleep(phaseSeconds * 1000);
  const after = await metrics();
  const cpuAfter = browserCpuSeconds(browser.profile);
  const wall = (Date.now() - wallStart) / 1000;
  return {
    browserPerSecond: (cpuAfter - cpuBefore) / wall,
    busyPerSecond: (after.TaskDuration - before.TaskDuration) / wall,
    scriptPerSecond: (after.ScriptDuration - before.ScriptDuration) / wall,
    layoutPerSecond: (after.LayoutDuration - before.LayoutDuration) / wall,
  };
}

const mb = (bytes) => (bytes / 1048576).toFixed(2) + ' MB';
const pct = (share) => (share * 100).toFixed(1) + ' %';

await page.goto(app.base + '/');
await page.waitForSelector('.tcard >> nth=21');
await sleep(3000);
const rest = await measure(20);

await page.click('#runBtn');
await sleep(5000);
const heapStart = await heapAfterGc();
const rawStart = (await metrics()).JSHeapUsedSize;
const probing = await measure(seconds);
const rawEnd = (await metrics()).JSHeapUsedSize;
const heapEnd = await heapAfterGc();
const state = await app.state();
// The same probing with the window open beside another one that has the focus.
// Playwright makes every page believe it is focused; without that emulation,
// and with a second window brought to the front, the page sees what a player's
// game in front does to it: a blur, hasFocus() false, still visible. (Headless
// windows never become hidden, so a hidden page is not measured here; the page
// rests the same way then, and draws nothing at all.)
await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
const front = await context.newPage();
await front.bringToFront();
const unfocused = await measure(seconds);
const focusSeen = await page.evaluate(() => document.hasFocus());
await front.close();
await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: true });
await page.bringToFront();
// The same probing with the page's motion (background web, logo pulse, score
// band: they share one clock, which stops with the background's canvas) taken
// away, to show its share.
await page.evaluate(() => document.getElementById('bg').remove());
const still = await measure(20);

console.log(`targets: ${state.stats.length}, running: ${state.running}, probes sent: ${state.stats.reduce((n, s) => n + s.sent, 0)}`);
console.log(`page at rest (motion, 800 ms poll of 22 idle targets), 20 s:`);
console.log(`  main thread busy ${pct(rest.busyPerSecond)} of a core (script ${pct(rest.scriptPerSecond)}, layout ${pct(rest.layoutPerSecond)})`);
console.log(`  all browser processes ${pct(rest.browserPerSecond)} of a core`);
console.log(`probing 22 targets every second, ${seconds} s:`);
console.log(`  main thread busy ${pct(probing.busyPerSecond)} of a core (script ${pct(probing.scriptPerSecond)}, layout ${pct(probing.layoutPerSecond)})`);
console.log(`  all browser processes ${pct(probing.browserPerSecond)} of a core`);
console.log(`  ratio probing / rest: ${(probing.busyPerSecond / rest.busyPerSecond).toFixed(2)}`);
console.log(`  window not focused (hasFocus ${focusSeen}), ${seconds} s: main thread ${pct(unfocused.busyPerSecond)}, all browser processes ${pct(unfocused.browserPerSecond)} of a core`);
console.log(`  without the motion, 20 s: main thread ${pct(still.busyPerSecond)}, all browser processes ${pct(still.browserPerSecond)} of a core`);
console.log(`  JS heap after GC: start ${mb(heapStart)}, end ${mb(heapEnd)}, growth ${mb(heapEnd - heapStart)}`);
console.log(`  JS heap without GC: start ${mb(rawStart)}, end ${mb(rawEnd)}`);

await browser.close();
await app.stop();
for (const port of ports) port.close();
