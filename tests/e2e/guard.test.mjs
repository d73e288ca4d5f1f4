// Pages of other origins, in real Chromium, trying to make the program act
// through the player's browser: pictures, no-cors fetches, frames, a form and
// links. The program must keep its history, start nothing and live on; a link
// to the program itself still opens the page.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  browserArgs, launchBrowser, sleep, startApp, waitFor,
} from './support.mjs';

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

// Everything another page can send without asking the program first.
function attackPage(base, runId) {
  const body = JSON.stringify({ src: 'Cloudflare', game: 'cs2', secs: 10 });
  return `<!DOCTYPE html><html><body>
<img src="${base}/api/history/clear" onerror="window.refused = (window.refused || 0) + 1">
<img src="${base}/api/quit" onerror="window.refused = (window.refused || 0) + 1">
<img src="${base}/api/history/delete?id=${runId}" onerror="window.refused = (window.refused || 0) + 1">
<iframe src="${base}/api/remove?id=x"></iframe>
<iframe src="${base}/"></iframe>
<iframe name="sink"></iframe>
<form id="form" method="post" action="${base}/api/gt/start" target="sink" enctype="text/plain">
<input name='{"game":"cs2","x":"' value='"}'></form>
<a id="action" href="${base}/api/history/clear">clear</a>
<a id="page" href="${base}/">LinkWeft</a>
<script>
window.fetched = Promise.all([
  fetch('${base}/api/start', { mode: 'no-cors' }),
  fetch('${base}/api/speed/start', { mode: 'no-cors', method: 'POST', body: '${body}' }),
  fetch('${base}/api/pre/start', { mode: 'no-cors', method: 'POST', body: '${body}' }),
  fetch('${base}/api/config', { mode: 'no-cors', method: 'POST', body: '{"Interval":5000}' }),
].map((p) => p.then(() => 'sent', () => 'failed')));
document.getElementById('form').submit();
</script></body></html>`;
}

// A page server on host (127.0.0.2 is another site; another port of
// 127.0.0.1 is the same site, which is not the same origin).
async function servePage(host, html) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(html());
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  return { origin: `http://${host}:${server.address().port}`, close: () => server.close() };
}

test('guard: pages of another site or port cannot act through the browser', async (exe) => {
  const folder = mkdtempSync(join(tmpdir(), 'linkweft-guard-'));
  const program = join(folder, 'linkweft');
  copyFileSync(exe, program);
  const app = await startApp(program, { LINKWEFT_DEMO: '1' });
  // The other site's address is looked up no more than the program's.
  const args = browserArgs.map((arg) => (arg.startsWith('--host-resolver-rules=') ? `${arg}, EXCLUDE 127.0.0.2` : arg));
  const browser = await launchBrowser({ args });
  const servers = [];
  try {
    await waitFor(async () => (await app.get('/api/history/status')).on, 10000, 'the history file');
    await app.post('/api/pre/start', { game: 'cs2', secs: 10 });
    await sleep(1500);
    await app.post('/api/pre/stop', {});
    const runs = await waitFor(async () => {
      const list = await app.get('/api/history/runs');
      return list.length === 1 && list;
    }, 10000, 'the pre-check in the history');
    const { interval } = await app.state();

    for (const host of ['127.0.0.2', '127.0.0.1']) {
      const attacker = await servePage(host, () => attackPage(app.base, runs[0].id));
      servers.push(attacker);
      const { page } = browser;
      await page.goto(attacker.origin + '/');
      assert.deepEqual(await page.evaluate(() => window.fetched), ['sent', 'sent', 'sent', 'sent'], host);
      await page.waitForFunction(() => window.refused === 3);
      await sleep(800);  // the form's post, and the quit request's delay had it been taken

      // Links: one to an action is refused, one to the program opens the page.
      const [refused] = await Promise.all([page.waitForNavigation(), page.click('#action')]);
      assert.equal(refused.status(), 403, host);
      await page.goBack();
      const [opened] = await Promise.all([page.waitForNavigation(), page.click('#page')]);
      assert.equal(opened.status(), 200, host);
      assert.equal(page.url(), app.base + '/');
      await page.waitForSelector('[data-view="hist"]');

      assert.ok(await app.running(), `${host}: the program ended`);
      assert.deepEqual((await app.get('/api/history/runs')).map((run) => run.id), [runs[0].id], host);
      const state = await app.state();
      assert.equal(state.running, false, `${host}: the monitor started`);
      assert.equal(state.interval, interval, `${host}: the monitor's settings changed`);
      assert.equal((await app.get('/api/speed/state')).running, false, `${host}: a speed test started`);
      assert.equal((await app.get('/api/gt/state')).running, false, `${host}: a server test started`);
      const pre = await app.get('/api/pre/state');
      assert.ok(Object.values(pre).every((run) => !run.running), `${host}: a pre-check started`);
    }
  } finally {
    for (const server of servers) server.close();
    await browser.close();
    await app.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
