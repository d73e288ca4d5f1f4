// The match watch in real Chromium against the real executable: a demo watch
// started from the game detail and stopped from the hub, and a fixed watch
// with incidents whose next alert comes by the long poll; screenshots.
import assert from 'node:assert/strict';
import { openDetail, panelSession, shoot } from './panels.test.mjs';
import { sleep, waitFor } from './support.mjs';

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const text = (page, selector) => page.locator(selector).first().textContent();
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));

test('watch: started in the game detail in demo mode, a line per series, shown and stopped on the hub', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    const starts = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/wt/start') starts.push(JSON.parse(request.postData()));
    });
    await openDetail(page, app, 'valorant');
    assert.equal(await text(page, '#gWatch .wt-btn'), 'Watch while I play');
    assert.deepEqual(await texts(page, '#gWatch select option'), ['1 h', '2 h', '3 h', '4 h', '5 h', '6 h']);
    await page.selectOption('#gWatch select', '2');
    await page.locator('#gWatch .wt-check input').nth(0).uncheck();
    await page.click('#gWatch .wt-btn');
    await waitFor(() => starts.length === 1, 5000, 'the watch start');
    assert.deepEqual(starts, [{ game: 'valorant', region: '', hours: 2, sound: false, notify: true }]);

    await page.waitForFunction(() => document.querySelectorAll('#gWatch .wt-line').length === 6);
    assert.deepEqual(await texts(page, '#gWatch .wt-name'),
      ['Game server', 'UDP beacon', 'Your router (gateway)', 'Provider\'s router', 'Iranian reference', 'International reference']);
    await page.waitForFunction(() => document.querySelector('#gWatch .wt-line[data-series="gateway"] .wt-state')?.textContent === 'ok');
    assert.equal(await text(page, '#gWatch .wt-line[data-series="gateway"] .wt-host'), '192.168.1.1');
    assert.equal(await text(page, '#gWatch .wt-btn'), 'Stop watching');
    const run = await app.get('/api/wt/state');
    assert.equal(run.hours, 2);
    assert.equal(run.sound, false);

    // A lab test leaves it running.
    await page.click('#gdStart');
    await sleep(1000);
    assert.equal((await app.get('/api/wt/state')).running, true);

    await page.click('#gdBack');
    await page.waitForFunction(() => /^Watching .+: (clean|broken) · \d+ incidents?$/.test(document.querySelector('#hubWatch .wt-hub-line')?.textContent));
    await page.click('#hubWatch .btn.stop');
    await waitFor(async () => (await app.get('/api/wt/state')).running === false, 5000, 'the watch to stop');
    await page.waitForFunction(() => document.querySelector('#hubWatch select'));
    assert.equal(await text(page, '#hubWatch .btn.primary'), 'Watch while I play');

    // Kept in the history, and opened from there with its 10-second series, without the controls.
    const watches = await waitFor(async () => {
      const runs = await app.get('/api/history/runs?kind=watch');
      return runs.length ? runs : null;
    }, 5000, 'the watch in the history');
    await page.click('[data-view="hist"]');
    await page.waitForSelector(`#hRunRows tr[data-run="${watches[0].id}"]`);
    assert.ok((await text(page, `#hRunRows tr[data-run="${watches[0].id}"]`)).includes('Match watch'));
    await page.click(`tr[data-run="${watches[0].id}"] .h-acts button:first-child`);
    await page.waitForFunction(() => document.querySelectorAll('#gdet.past #gWatch .wt-line').length === 6);
    assert.equal(await page.isVisible('#gWatch .wt-tools'), false);
    assert.ok((await text(page, '#gWatch .wt-summary')).length > 0);
    assert.equal(await text(page, '#gWatch .wt-word .pill'), 'ended');
  });
});

const bucket = (n, l, a) => ({ n, l, a, m: a, s: 0, d: l >= 3 ? 1 : 0 });
const timeline = (broken) => Array.from({ length: 120 }, (_, i) => (broken.includes(i) ? bucket(4, 4, 0) : bucket(4, 0, 40 + (i % 5))));
const figures = (lost) => ({ sent: 40, lost, loss: lost * 2.5, avg: 42, max: 80, spikes: 0, drops: lost >= 3 ? 1 : 0, longestOut: lost ? 2500 : 0 });
const base = 1_800_000_000;

function fixedWatch(running) {
  const series = [
    ['game', 'vie.valve.example', 'ICMP', 'ok', [30, 31, 80]],
    ['beacon', 'ec2.example', 'UDP', 'absent', []],
    ['gateway', '192.168.1.1', 'ICMP', 'ok', [30, 31]],
    ['access', '', 'ICMP', 'silent', []],
    ['ir', 'ir.example', 'TCP', 'ok', []],
    ['intl', 'intl.example', 'TCP', 'ok', [80]],
  ].map(([name, ip, via, state, broken]) => ({
    name, host: ip, ip, via, state, buckets: state === 'absent' ? [] : timeline(broken), first: 0,
  }));
  const all = (game, gateway, intl) => ({
    game: figures(game), beacon: figures(0), gateway: figures(gateway), access: figures(0), ir: figures(0), intl: figures(intl),
  });
  return {
    running, game: 'valorant', region: 'eu-central-1', started: base, hours: 3, elapsed: 240, sound: true, notify: true,
    series,
    incidents: [
      { start: base + 60, end: base + 64, where: 'own', alert: 1, figures: all(8, 6, 0) },
      { start: base + 160, end: running ? 0 : base + 162, where: 'international', alert: 2, figures: all(4, 0, 4) },
    ],
    summary: { incidents: 2, seconds: 6, where: { international: 1, own: 1 } },
  };
}

test('watch: incidents with their sentences, the next alert by the long poll as a banner, the summary; screenshots', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    let state = fixedWatch(true);
    let stateAsks = 0;
    await page.route('**/api/wt/state', (route) => {
      stateAsks += 1;
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify(state) });
    });
    const asked = [];
    let release;
    const released = new Promise((resolve) => {
      release = resolve;
    });
    await page.route('**/api/wt/wait?*', async (route) => {
      const after = new URL(route.request().url()).searchParams.get('after');
      asked.push(after);
      // The third alert once the page is hidden, then a quiet long poll.
      if (after === '2') {
        await released;
        await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ alert: 3, where: 'server', start: base + 230 }) });
      } else {
        await sleep(1500);
        await route.fulfill({ contentType: 'application/json', body: 'null' }).catch(() => {});
      }
    });
    await openDetail(page, app, 'valorant');
    await page.waitForFunction(() => document.querySelectorAll('#gWatch .wt-inc').length === 2);
    await waitFor(() => asked.length > 0, 5000, 'the long poll');
    assert.equal(asked[0], '2', 'a page opened during a watch waits after its last alert');
    assert.deepEqual(await texts(page, '#gWatch .wt-where'), ['your own network (Wi-Fi, cable, router)', 'the international link']);
    assert.ok((await text(page, '#gWatch .wt-inc .wt-when')).includes(' – '));
    assert.ok((await texts(page, '#gWatch .wt-when'))[1].endsWith('lasting'));
    assert.ok((await text(page, '#gWatch .wt-inc-figs')).startsWith('Game server: loss 20% · avg 42 ms'));
    assert.equal(await text(page, '#gWatch .wt-word .pill'), 'broken');
    assert.equal(await text(page, '#gWatch .wt-line[data-series="access"] .wt-state'), 'silent to echoes');
    assert.equal(await page.locator('#wtBanner').isHidden(), true);

    // Hidden (as a minimised window is), the page still hears of the alert at once: it is a waiting request, not a timer.
    // The lab's poll slow to answer, so that one asked before the page hid answers after the third incident came.
    const slowPoll = async (route) => {
      await sleep(1000);
      await route.continue().catch(() => {});
    };
    await page.route('**/api/pre/state', slowPoll);
    await sleep(600);
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    // The state after the alert holds a third incident, which a hidden page does not draw until it shows.
    const third = fixedWatch(true);
    third.incidents[1].end = base + 162;
    third.incidents.push({ ...third.incidents[1], start: base + 230, end: 0, where: 'server', alert: 3 });
    state = third;
    const asksBefore = stateAsks;
    release();
    await page.waitForSelector('#wtBanner:not([hidden])', { state: 'attached' });
    assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');
    await waitFor(() => stateAsks > asksBefore, 5000, 'the state asked after the alert');
    await sleep(1500);
    assert.equal(await page.locator('#gWatch .wt-inc').count(), 2, 'a hidden page draws nothing');
    await page.unroute('**/api/pre/state', slowPoll);
    await page.evaluate(() => {
      delete document.visibilityState;
      delete document.hidden;
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await page.waitForFunction(() => document.querySelectorAll('#gWatch .wt-inc').length === 3);
    assert.match(await text(page, '#wtBanner .wt-banner-text'), /^The line broke at \d\d:\d\d: the game's server or its route$/);
    assert.ok(asked.includes('3'), 'then it waits after the new one');
    await shoot(page, 'watch-running-en.png', '#gWatch');

    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gWatch .wt-where')?.textContent === 'شبکه‌ی خود شما (وای‌فای، کابل، مودم)');
    await shoot(page, 'watch-running-fa.png', '#gWatch');
    await page.click('#wtBanner .btn');
    assert.equal(await page.locator('#wtBanner').isHidden(), true);

    state = fixedWatch(false);
    await page.waitForSelector('#gWatch .wt-summary');
    assert.match(await text(page, '#gWatch .wt-summary'), /^۲ رخداد: /);
    await shoot(page, 'watch-ended-fa.png', '#gWatch');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gWatch .wt-summary')?.textContent.startsWith('2 incidents: 1 in your own network at '));
    assert.match(await text(page, '#gWatch .wt-summary'), /, 1 on the international link at \d\d:\d\d, 6 s$/);
    await shoot(page, 'watch-ended-en.png', '#gWatch');
  });
});
