// What each view costs the browser while it is open and nothing changes: the
// main thread's busy time per second from Chromium's metrics, over the same
// stretch in the dashboard and in the history (with a month of history kept).
//   node bench/view_idle.mjs build/linkweft [seconds per view, default 30]
import { resolve } from 'node:path';
import { ensureIsolated } from '../tests/e2e/isolate.mjs';

const [exeArg, secondsArg = '30'] = process.argv.slice(2);
if (!exeArg) {
  console.error('usage: node bench/view_idle.mjs path/to/linkweft [seconds]');
  process.exit(2);
}
const exe = resolve(exeArg);
const seconds = Number(secondsArg);
ensureIsolated(import.meta.url, [exe, secondsArg]);

const { launchBrowser, sleep, startApp } = await import('../tests/e2e/support.mjs');

const app = await startApp(exe);
const browser = await launchBrowser();
try {
  const { page, context } = browser;
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const busy = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'TaskDuration').value;
  };
  await page.goto(app.base + '/');
  await page.bringToFront();
  for (const view of ['net', 'hist', 'net', 'hist']) {
    await page.click(`[data-view="${view}"]`);
    await sleep(3000);
    const before = await busy();
    await sleep(seconds * 1000);
    const used = (await busy()) - before;
    console.log(`${view === 'net' ? 'dashboard' : 'history  '}  main thread busy ${((used / seconds) * 1000).toFixed(1)} ms per second`);
  }
} finally {
  await browser.close();
  await app.stop();
}
