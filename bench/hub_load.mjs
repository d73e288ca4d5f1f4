// What the open game detail costs the browser: main-thread busy time per
// second, all browser processes and JS heap, from Chromium's performance metrics, with VALORANT open
// (15 regions) first at rest and then side by side while its server test runs
// in demo mode, restarted whenever it ends, rows and radar updating all along.
//   node bench/hub_load.mjs build/linkweft [seconds of testing, default 60]
import { resolve } from 'node:path';
import { ensureIsolated } from '../tests/e2e/isolate.mjs';
import { browserCpuSeconds } from './browser_cpu.mjs';

const [exeArg, secondsArg = '60'] = process.argv.slice(2);
if (!exeArg) {
  console.error('usage: node bench/hub_load.mjs path/to/linkweft [seconds]');
  process.exit(2);
}
const exe = resolve(exeArg);
const seconds = Number(secondsArg);
ensureIsolated(import.meta.url, [exe, secondsArg]);

const { launchBrowser, sleep, startApp } = await import('../tests/e2e/support.mjs');

const app = await startApp(exe, { LINKWEFT_DEMO: '1' });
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

// Runs `during` once a second while measuring, for a phase of the given length.
async function measure(phaseSeconds, during = async () => {}) {
  const before = await metrics();
  const cpuBefore = browserCpuSeconds(browser.profile);
  const wallStart = Date.now();
  while (Date.now() - wallStart < phaseSeconds * 1000) {
    await sleep(1000);
    await during();
  }
  const after = await metrics();
  const cpuAfter = browserCpuSeconds(browser.profile);
  const wall = (Date.now() - wallStart) / 1000;
  return {
    browser: (cpuAfter - cpuBefore) / wall,
    busy: (after.TaskDuration - before.TaskDuration) / wall,
    script: (after.ScriptDuration - before.ScriptDuration) / wall,
    layout: (after.LayoutDuration - before.LayoutDuration) / wall,
    style: (after.RecalcStyleDuration - before.RecalcStyleDuration) / wall,
  };
}

const mb = (bytes) => (bytes / 1048576).toFixed(2) + ' MB';
const pct = (share) => (share * 100).toFixed(1) + ' %';
const line = (m) => `main thread busy ${pct(m.busy)} of a core (script ${pct(m.script)}, layout ${pct(m.layout)}, style ${pct(m.style)}), all browser processes ${pct(m.browser)}`;

// The pre-check, stability and route engines may be missing from this build,
// and the program answers unknown paths with the whole page; stand in for
// them with their idle answers, so the figures are those of the full program.
const idle = { '/api/pre/state': '{}', '/api/st/state': '{"cur":"","runs":{}}', '/api/rt/state': 'null' };
const standIns = [];
for (const [path, body] of Object.entries(idle)) {
  const answer = await fetch(app.base + path);
  if ((answer.headers.get('content-type') || '').startsWith('application/json')) continue;
  standIns.push(path);
  await page.route(app.base + path, (route) => route.fulfill({ contentType: 'application/json', body }));
}
await page.goto(app.base + '/');
await page.evaluate(() => localStorage.setItem('op_lang', 'en'));
await page.reload();
await page.click('[data-view="game"]');
await page.waitForSelector('.gc >> nth=12');
await page.selectOption('#gPings', '30');
await page.click('.gc[data-game="valorant"]');
await page.waitForSelector('#gPick .pk-count');
await sleep(3000);
const rest = await measure(20);

let starts = 0;
async function keepTesting() {
  if ((await page.textContent('#gdStart')) === 'Test servers') {
    await page.click('#gdStart');
    starts++;
  }
}
await keepTesting();
await page.waitForFunction(() => document.querySelectorAll('#gRows .srow').length === 15);
await sleep(3000);
const heapStart = await heapAfterGc();
const rawStart = (await metrics()).JSHeapUsedSize;
const testing = await measure(seconds, keepTesting);
const rawEnd = (await metrics()).JSHeapUsedSize;
const heapEnd = await heapAfterGc();
const state = await app.get('/api/gt/state');
const probes = state.runs.valorant.servers.reduce((n, s) => n + s.sent, 0);

// The same test without the background animation, to show the hub's own share.
await page.evaluate(() => document.getElementById('bg').remove());
const still = await measure(20, keepTesting);
// And without the radar's canvas as well, to show the radar's share.
await page.evaluate(() => document.getElementById('gRadar').remove());
const noRadar = await measure(20, keepTesting);

console.log(`stand-ins for missing engines: ${standIns.join(', ') || 'none'}`);
console.log(`VALORANT open, 15 regions, 30 probes each; tests started: ${starts}; probes in the last run so far: ${probes}`);
console.log(`game open, no test, 20 s:        ${line(rest)}`);
console.log(`test running, ${seconds} s:            ${line(testing)}`);
console.log(`  ratio running / rest: ${(testing.busy / rest.busy).toFixed(2)}`);
console.log(`  without the background, 20 s: ${line(still)}`);
console.log(`  without the background and the radar, 20 s: ${line(noRadar)}`);
console.log(`  JS heap after GC: start ${mb(heapStart)}, end ${mb(heapEnd)}, growth ${mb(heapEnd - heapStart)}`);
console.log(`  JS heap without GC: start ${mb(rawStart)}, end ${mb(rawEnd)}`);

await browser.close();
await app.stop();
