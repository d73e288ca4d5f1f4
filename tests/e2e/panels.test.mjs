// The game detail's pre-check, stability and route panels in real Chromium
// against the real executable: demo mode for running them, fixed states served
// to the page for the page's own rules.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeRouteNetwork, relayConfig, routeHosts, routeNetworkUnavailable } from './route_network.mjs';
import { launchBrowser, sleep, startApp, waitFor } from './support.mjs';
import { hop, region, timed, trace } from '../web/fixtures.mjs';

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const shotDir = process.env.LINKWEFT_E2E_SHOTS || '';

// One executable (demo mode unless `env` says otherwise) and one browser, always torn down.
export async function panelSession(exe, body, { env = { LINKWEFT_DEMO: '1' }, viewport } = {}) {
  const app = await startApp(exe, env);
  const browser = await launchBrowser({ viewport });
  const errors = [];
  browser.page.on('pageerror', (error) => errors.push(String(error)));
  try {
    await body({ app, page: browser.page });
    assert.deepEqual(errors, [], 'script errors on the page');
  } finally {
    await browser.close();
    await app.stop();
  }
}

const text = (page, selector) => page.locator(selector).first().textContent();
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));

export async function openDetail(page, app, id, language = 'en') {
  await page.goto(app.base + '/');
  await page.evaluate((l) => localStorage.setItem('op_lang', l), language);
  await page.reload();
  await page.click('[data-view="game"]');
  await page.waitForSelector(`.gc[data-game="${id}"]`);
  await page.click(`.gc[data-game="${id}"]`);
  await page.waitForSelector('#gdet:not([hidden])');
  await page.waitForSelector('#gPick .pk-count, #gPick .warn');
}

// The whole page, made as tall as it is; then the one card on its own.
export async function shoot(page, name, card) {
  if (!shotDir) return;
  mkdirSync(shotDir, { recursive: true });
  await sleep(600);
  await page.locator(card).screenshot({ path: join(shotDir, name) });
}

// Bodies of the requests to one path, in order.
function recordBodies(page, path) {
  const bodies = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === path) bodies.push(request.postData() ? JSON.parse(request.postData()) : null);
  });
  return bodies;
}

// Serves the page a state of our own for one path; set(value) changes it.
async function fixedState(page, path, initial) {
  let value = initial;
  await page.route('**' + path, (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(value) }));
  return { set(next) { value = next; } };
}

// In the page: the game lab's poll, run now and awaited until it has drawn.
const labPoll = async () => (await import('/js/core/lab.js')).gpoll();

// Serves `state` for one part of the game lab (st, rt) and waits until the
// page has taken it up and drawn it.
async function show(page, fixed, key, state) {
  fixed.set(state);
  const json = JSON.stringify(state);
  await waitFor(() => page.evaluate(async ([k, expected]) => {
    const lab = await import('/js/core/lab.js');
    await lab.gpoll();
    return JSON.stringify(lab.gl[k]) === expected;
  }, [key, json]), 10000, `the page to take up the ${key} state`);
}

// ---------------------------------------------------------------- pre-check

test('pre-check: run, provisional verdicts, language switch, stop, verdicts and summary', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    const starts = recordBodies(page, '/api/pre/start');
    await openDetail(page, app, 'valorant');
    assert.equal(await page.isVisible('#gPre'), false);
    assert.equal(await text(page, '#gdPre'), 'Pre-match check');
    assert.equal(await page.locator('#gdPre svg').count(), 1);

    await page.click('#gdPre');
    await page.waitForSelector('#gPre:not([hidden]) .pre-row:not(.pnl-colhead)');
    assert.deepEqual(starts, [{ game: 'valorant', secs: 25, codes: [] }]);
    await page.waitForFunction(() => document.getElementById('gdPre').textContent === 'Stop check');
    assert.equal(await text(page, '#gPre .pnl-head .h'), 'Pre-match check');
    assert.deepEqual(await texts(page, '#gPre .pnl-colhead > div'),
      ['Region', 'UDP — game traffic', 'Normal ping (reference)', 'Result']);
    await page.waitForFunction(() => /^[1-9]\d* \/ 25 s$/.test(document.querySelector('#gPre .pnl-clock').textContent));

    // Brazil sees every UDP echo refused in demo mode: rejected while the run goes on.
    const brazil = page.locator('#gPre .pre-row', { hasText: 'BR – São Paulo' });
    await waitFor(async () => (await brazil.locator('.pc3 .pill').textContent()) === 'Actively rejected', 10000, 'Brazil rejected');
    assert.match(await brazil.locator('.pc1 .pre-rej').textContent(), /^rejected \d+$/);
    // While running: the program's order, no descriptions, no summary.
    const state = (await app.get('/api/pre/state')).valorant;
    assert.equal(state.running, true);
    assert.deepEqual(await texts(page, '#gPre .pnl-rows .r-name'), state.servers.map((s) => s.name));
    assert.equal(await page.locator('#gPre .pre-desc').count(), 0);
    assert.equal(await page.locator('#gPre .pnl-best').count(), 0);
    assert.equal(await page.locator('#gPre .pc1 .muted:text-is("—")').count(), 0, 'every valorant region has a beacon');

    // Persian while it runs: the frame is built anew in that language.
    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gPre .pnl-head .h').textContent === 'بررسی پیش از مسابقه');
    assert.match(await text(page, '#gPre .pnl-clock'), /^[۰-۹]+ \/ ۲۵ ث$/);
    assert.equal(await text(page, '#gdPre'), 'توقف بررسی');
    assert.equal(await brazil.locator('.pc3 .pill').textContent(), 'فعالانه رد شده');
    await shoot(page, 'precheck-running-fa.png', '#gPre');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');

    // Stopped early: the program's verdicts, ranked, with descriptions and a summary.
    await page.click('#gdPre');
    await waitFor(async () => !(await app.get('/api/pre/state')).valorant.running, 10000, 'the end of the run');
    const done = (await app.get('/api/pre/state')).valorant;
    // It keeps the seconds it ran and says it was stopped.
    assert.equal(done.stopped, true);
    assert.ok(done.elapsed >= 1 && done.elapsed < 25, `elapsed ${done.elapsed}`);
    await page.waitForFunction(() => document.getElementById('gdPre').textContent === 'Pre-match check');
    const ranFor = `stopped at 0:${String(done.elapsed).padStart(2, '0')} of 0:25`;
    await page.waitForFunction((want) => document.querySelector('#gPre .pnl-clock').textContent === want, ranFor);
    const rank = ['ready', 'ok_noudp', 'udp_unknown', 'udp_unstable', 'unstable', 'no_icmp', 'udp_blocked', 'rejected', 'unreachable'];
    const average = (s) => (s.udp.na ? s.base.avg : s.udp.avg);
    const ordered = done.servers.slice().sort((a, b) => rank.indexOf(a.verdict) - rank.indexOf(b.verdict) || average(a) - average(b));
    await page.waitForFunction(() => document.querySelectorAll('#gPre .pre-desc').length === 15);
    assert.deepEqual(await texts(page, '#gPre .pnl-rows .r-name'), ordered.map((s) => s.name));
    const labels = { ready: 'Ready', udp_unstable: 'UDP unstable', unstable: 'Unstable', udp_blocked: 'UDP down', rejected: 'Actively rejected', unreachable: 'Unreachable' };
    assert.deepEqual(await texts(page, '#gPre .pnl-rows .pc3 .pill'), ordered.map((s) => labels[s.verdict]));
    assert.equal(done.servers.find((s) => s.cc === 'BR').verdict, 'rejected');
    const best = ordered.find((s) => s.verdict === 'ready');
    assert.ok(best, 'a ready region in demo mode');
    assert.equal(await text(page, '#gPre .pnl-best-name'), best.name);
    assert.equal(await text(page, '#gPre .pnl-best-line .num'), `UDP ${best.udp.avg}ms · ${best.udp.loss}%`);
    const message = await text(page, '#gPre .pnl-msg');
    assert.ok(message.startsWith('At least one region actively rejects'), message);
    assert.equal(message.includes('Some regions have UDP problems'),
      done.servers.some((s) => s.verdict === 'udp_blocked' || s.verdict === 'udp_unstable'));
    assert.equal(await page.locator('#gPre .pnl-note').count(), 0, 'the PUBG note is for PUBG only');
    await shoot(page, 'precheck-en.png', '#gPre');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gPre .pnl-best .muted').textContent === 'بهترین منطقه برای Find Match');
    await shoot(page, 'precheck-fa.png', '#gPre');
  });
});

// Counter-Strike 2 has no UDP beacon anywhere: its words speak of what normal ping measured.
test('pre-check of a game without beacons: no UDP loss is ever reported; screenshots', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    // The shortest run: about 20 normal pings a relay, so some relay loses one in demo mode.
    await app.post('/api/pre/start', { game: 'cs2', secs: 10 });
    await openDetail(page, app, 'cs2');
    await page.waitForSelector('#gPre:not([hidden]) .pre-row:not(.pnl-colhead)');
    await waitFor(async () => !(await app.get('/api/pre/state')).cs2.running, 20000, 'the end of the run');
    const done = (await app.get('/api/pre/state')).cs2;
    assert.ok(done.servers.every((s) => s.udp.na), 'no cs2 region has a beacon');
    await page.waitForFunction((n) => document.querySelectorAll('#gPre .pre-desc').length === n, done.servers.length);
    const rows = () => page.$$eval('#gPre .pnl-rows .pre-row', (nodes) => nodes.map((n) => ({
      name: n.querySelector('.r-name').textContent, desc: n.querySelector('.pre-desc').textContent,
    })));
    const byName = new Map(done.servers.map((s) => [s.name, s]));
    const unstable = done.servers.filter((s) => s.verdict === 'unstable');
    assert.ok(unstable.length > 0, 'an unstable relay');
    for (const { name, desc } of await rows()) {
      const server = byName.get(name);
      assert.doesNotMatch(desc, /Both UDP|Neither UDP/, name);
      if (server.verdict === 'unstable') {
        assert.ok(desc.startsWith(`Normal ping loses ${server.base.loss}% of its packets`), `${name}: ${desc}`);
        assert.ok(desc.includes('There is no UDP test for this region'), `${name}: ${desc}`);
      }
    }
    await shoot(page, 'precheck-cs2-en.png', '#gPre');

    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gPre .pnl-head .h').textContent === 'بررسی پیش از مسابقه');
    await page.waitForFunction((n) => document.querySelectorAll('#gPre .pre-desc').length === n, done.servers.length);
    for (const { name, desc } of await rows()) {
      assert.doesNotMatch(desc, /هم UDP و هم پینگ عادی|نه UDP و نه پینگ عادی/, name);
      if (byName.get(name).verdict === 'unstable') assert.ok(desc.startsWith('پینگ عادی '), `${name}: ${desc}`);
    }
    await shoot(page, 'precheck-cs2-fa.png', '#gPre');
  });
});

const stat = (fields = {}) => ({
  sent: 0, recv: 0, loss: 0, avg: 0, jitter: 0, outages: 0, timeout: 0, refused: 0, unreach: 0, na: false, ...fields,
});
const preServer = (code, udp, base, fields = {}) => ({
  ...region(code), state: 'testing', udp: stat(udp), base: stat(base), baseVia: 'TCP', verdict: '', ...fields,
});
const noUdp = { na: true };

// The verdicts and summaries themselves are tested case by case in tests/web/precheck.test.mjs.
test('pre-check: provisional verdicts, path cells, summaries, errors, the PUBG note', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    // [code, udp, base, label]
    const cases = [
      ['none', {}, {}, '…'],
      ['udprej', { sent: 10, recv: 4, loss: 60, refused: 3 }, { sent: 10, recv: 10 }, 'Actively rejected'],
      ['udpmost', { sent: 10, recv: 6, loss: 40, refused: 3 }, { sent: 10, recv: 10 }, 'UDP down'],
      ['baseok', noUdp, { sent: 10, recv: 10, avg: 31 }, 'OK (no UDP)'],
      ['udp45', { sent: 20, recv: 11, loss: 45 }, { sent: 20, recv: 19, loss: 5 }, 'UDP down'],
      ['ready', { sent: 10, recv: 10, avg: 48.5 }, { sent: 10, recv: 0, loss: 100, timeout: 10 }, 'Ready'],
    ];
    const evil = '<img src=x onerror="window.pwned=1">';
    const running = {
      valorant: {
        game: 'valorant', running: true, secs: 25, elapsed: 7,
        servers: cases.map(([code, u, b]) => preServer(code, u, b)),
      },
    };
    running.valorant.servers[1].udp.from = evil;
    running.valorant.servers[1].udp.unreach = 1;
    running.valorant.servers[1].name = evil;
    const pre = await fixedState(page, '/api/pre/state', running);
    await openDetail(page, app, 'valorant');
    await page.waitForFunction((n) => document.querySelectorAll('#gPre .pnl-rows .pre-row').length === n, cases.length);
    assert.deepEqual(await texts(page, '#gPre .pnl-rows .pc3'), cases.map((c) => c[3]));
    assert.equal(await text(page, '#gPre .pnl-clock'), '7 / 25 s');
    assert.equal(await page.$eval('#gPre .pnl-prog i', (bar) => bar.style.width), '28%');

    // Path cells: a missing path, the reply bar, time-outs, rejections with who sent them.
    const cell = (code, column) => page.locator('#gPre .pre-row', { has: page.locator(`.r-name:text-is("${code.toUpperCase()}")`) }).locator(column);
    assert.equal(await cell('baseok', '.pc1').textContent(), '—');
    assert.equal(await cell('none', '.pc1').textContent(), '…');
    assert.equal(await cell('baseok', '.pc2').textContent(), '0%31ms · TCP');
    assert.equal(await cell('ready', '.pc2').textContent(), '100%TCP · no reply 10');
    assert.equal(await cell('ready', '.pc2 .pre-loss').evaluate((n) => n.style.color), 'var(--poor)');
    assert.equal(await cell('baseok', '.pc2 .pre-loss').evaluate((n) => n.style.color), 'var(--great)');
    assert.equal(await cell('udp45', '.pc1 .pre-bar i').evaluate((n) => n.style.width), '55%');
    const rejected = page.locator('#gPre .pnl-rows .pre-row').nth(1);
    assert.equal(await rejected.locator('.pc1 .pre-rej').textContent(), 'rejected 4 · rejected by ' + evil);
    assert.equal(await rejected.locator('.r-name').textContent(), evil);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(await page.locator('#gPre .pnl-best, #gPre .pnl-note').count(), 0);

    // Ended: the program's words, ranked; the best region and its messages.
    const ended = (servers) => ({ valorant: { game: 'valorant', running: false, secs: 25, elapsed: 25, servers } });
    const done = (code, verdict, udp, base = { sent: 50, recv: 50, avg: 30 }) => preServer(code, udp, base, { state: 'done', verdict });
    pre.set(ended([
      done('blocked', 'udp_blocked', { sent: 60, recv: 0, loss: 100 }),
      done('slow', 'ready', { sent: 60, recv: 60, avg: 80 }),
      done('odd', 'mystery', { sent: 60, recv: 60, avg: 5 }),
      done('fast', 'ready', { sent: 60, recv: 59, avg: 40, loss: 1.7 }),
      done('rej', 'rejected', { sent: 60, recv: 0, loss: 100, refused: 60 }),
      done('noudp', 'ok_noudp', noUdp, { sent: 50, recv: 50, avg: 20 }),
    ]));
    await page.waitForFunction(() => document.querySelectorAll('#gPre .pre-desc').length === 5);
    assert.deepEqual(await texts(page, '#gPre .pnl-rows .r-name'), ['ODD', 'FAST', 'SLOW', 'NOUDP', 'BLOCKED', 'REJ']);
    assert.equal(await text(page, '#gPre .pnl-rows .pc3 .pill'), 'mystery');
    assert.equal(await text(page, '#gPre .pnl-best-name'), 'FAST');
    assert.equal(await text(page, '#gPre .pnl-best-line .num'), 'UDP 40ms · 1.7%');
    assert.equal(await text(page, '#gPre .pnl-msg'), 'At least one region actively rejects the connection, which points to a block rather than to poor quality. '
      + 'Some regions have UDP problems; pick only ready regions in the game.');
    assert.equal(await text(page, '#gPre .pre-row:nth-child(2) .pre-desc'), 'UDP and the route are healthy; joining a match should work.');

    // Only a region without UDP is fine: it is the best one, shown without UDP figures.
    pre.set(ended([done('noudp', 'ok_noudp', noUdp), done('dead', 'unreachable', { sent: 60, recv: 0, loss: 100 }, { sent: 50, recv: 0, loss: 100 })]));
    await page.waitForFunction(() => document.querySelector('#gPre .pnl-best-name')?.textContent === 'NOUDP');
    assert.equal(await text(page, '#gPre .pnl-best-line .num'), 'UDP —');
    assert.equal(await page.locator('#gPre .pnl-msg').count(), 0);

    // An error keeps the rows; the Steam error is explained.
    pre.set({ valorant: { game: 'valorant', running: false, secs: 25, elapsed: 0, error: 'steam-unreachable', servers: null } });
    await page.waitForFunction(() => document.querySelector('#gPre .warn')?.textContent.startsWith('The Steam API was unreachable'));
    assert.equal(await page.locator('#gPre .pnl-rows .pre-row').count(), 2);

    // PUBG gets its note while running and after, never with an error.
    await page.click('#gdBack');
    pre.set({ pubg: { game: 'pubg', running: true, secs: 25, elapsed: 3, servers: [preServer('eu-central-1', {}, {})] } });
    await page.click('.gc[data-game="pubg"]');
    await page.waitForSelector('#gPre .pnl-note');
    assert.match(await text(page, '#gPre .pnl-note'), /^Besides AWS, PUBG has also run part of its servers on Microsoft Azure/);
    pre.set({ pubg: { game: 'pubg', running: false, secs: 25, elapsed: 0, error: 'dns', servers: [] } });
    await page.waitForFunction(() => !document.querySelector('#gPre .pnl-note') && document.querySelector('#gPre .warn')?.textContent === 'dns');
  });
});

test('pre-check: a beacon name that did not resolve, no ICMP, a stopped run marked provisional; screenshots', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    const relay = { ...region('fra', { name: 'Frankfurt relay', method: 'icmp', port: 0, kind: 'direct' }) };
    const running = {
      valorant: {
        game: 'valorant', running: true, secs: 25, elapsed: 2, servers: [
          preServer('eu-central-1', { error: 'dns' }, { sent: 4, recv: 4, avg: 70 }),
          preServer('me-south-1', { error: 'socket' }, {}),
          { ...preServer('fra', noUdp, { error: 'no-icmp' }), ...relay, baseVia: 'ICMP' },
          preServer('eu-west-2', { sent: 4, recv: 4, avg: 60 }, { sent: 4, recv: 4, avg: 58 }),
        ],
      },
    };
    const pre = await fixedState(page, '/api/pre/state', running);
    await openDetail(page, app, 'valorant');
    await page.waitForFunction(() => document.querySelectorAll('#gPre .pnl-rows .pre-row').length === 4);
    assert.deepEqual(await texts(page, '#gPre .pnl-rows .pc3'), ['UDP unknown', 'UDP unknown', 'No ICMP', 'Ready']);
    assert.deepEqual(await texts(page, '#gPre .pnl-rows .pc1'), [
      'the beacon\'s name did not resolve (often DNS filtering)', 'no socket could be opened for it', '—', '0%60ms']);
    assert.equal(await text(page, '#gPre .pnl-rows .pre-row:nth-child(3) .pc2'), 'ICMP is unavailable on this system');

    // Stopped after three seconds: the run's own length, and results marked provisional.
    const done = (server, verdict) => ({ ...server, state: 'done', verdict });
    const stopped = {
      valorant: {
        game: 'valorant', running: false, stopped: true, secs: 25, elapsed: 3, servers: [
          done(preServer('eu-central-1', { error: 'dns' }, { sent: 6, recv: 6, avg: 70 }), 'udp_unknown'),
          done({ ...preServer('fra', noUdp, { error: 'no-icmp' }), ...relay, baseVia: 'ICMP' }, 'no_icmp'),
          done(preServer('eu-west-2', { sent: 6, recv: 6, avg: 60 }, { sent: 6, recv: 6, avg: 58 }), 'ready'),
          done(preServer('me-south-1', { sent: 6, recv: 2, loss: 66.7, avg: 45, refused: 4 }, { sent: 6, recv: 6, avg: 40 }), 'rejected'),
        ],
      },
    };
    pre.set(stopped);
    await page.waitForFunction(() => document.querySelector('#gPre .pnl-clock').textContent === 'stopped at 0:03 of 0:25');
    assert.equal(await page.$eval('#gPre .pnl-prog i', (bar) => bar.style.width), '12%');
    assert.equal(await text(page, '#gPre .pnl-prov'), 'Stopped early: these results rest on a short sample and are provisional.');
    assert.equal(await text(page, '#gPre .pnl-best-name'), 'EU-WEST-2');
    assert.deepEqual(await texts(page, '#gPre .pnl-rows .r-name'), ['EU-WEST-2', 'EU-CENTRAL-1', 'Frankfurt relay', 'ME-SOUTH-1']);
    const descriptions = await texts(page, '#gPre .pnl-rows .pre-desc');
    assert.equal(descriptions[1], 'The game\'s own UDP check could not run: the beacon\'s name did not resolve (often DNS filtering). '
      + 'Normal ping still shows how the route behaves, but whether match traffic gets through is unknown.');
    assert.equal(descriptions[2], 'ICMP is unavailable on this system and this region can only be measured by ICMP, so it cannot be measured here.');
    assert.match(await text(page, '#gPre .pnl-msg'), /Where the game's UDP check could not run \(see the rows\), the result rests on normal ping alone\.$/);
    await shoot(page, 'precheck-stopped-dns-en.png', '#gPre');

    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gPre .pnl-clock').textContent === 'در ۰:۰۳ از ۰:۲۵ متوقف شد');
    // The best region's name stands on the right, with the Persian heading above it.
    const [name, heading] = await page.$$eval('#gPre .pnl-best-name, #gPre .pnl-best > .muted', (n) => n.map((x) => {
      const range = document.createRange();
      range.selectNodeContents(x);
      return range.getBoundingClientRect().right;
    }));
    assert.ok(Math.abs(name - heading) < 2, `name ends at ${name}, heading at ${heading}`);
    assert.equal(await text(page, '#gPre .pnl-prov'), 'زودتر از موعد متوقف شد؛ این نتیجه‌ها بر پایه‌ی نمونه‌ای کوتاه و موقت‌اند.');
    assert.deepEqual((await texts(page, '#gPre .pnl-rows .pc3 .pill')).slice(0, 3), ['آماده', 'UDP نامعلوم', 'بدون ICMP']);
    await shoot(page, 'precheck-stopped-dns-fa.png', '#gPre');
    // Nothing of the panel reaches past its card, in either direction.
    const overflow = await page.$eval('#gPre', (card) => {
      const box = card.getBoundingClientRect();
      return [...card.querySelectorAll('*')].filter((n) => {
        const r = n.getBoundingClientRect();
        return r.width > 0 && (r.left < box.left - 1 || r.right > box.right + 1);
      }).map((n) => n.className);
    });
    assert.deepEqual(overflow, []);
  });
});

test('pre-check: an empty region selection starts nothing', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    const starts = recordBodies(page, '/api/pre/start');
    const stabStarts = recordBodies(page, '/api/st/start');
    await openDetail(page, app, 'apex');
    await page.click('.pk-link:has-text("None")');
    for (const button of ['#gdPre', '#gdStab']) {
      await page.click(button);
      await page.waitForSelector('#toast.show');
      assert.equal(await text(page, '#toast'), 'Select at least one region');
      await page.waitForSelector('#toast:not(.show)');
    }
    // Two regions chosen: exactly those are sent.
    await page.click('.pk-reg[data-code="eu-west-2"]');
    await page.click('.pk-reg[data-code="me-south-1"]');
    await page.click('#gdPre');
    await waitFor(() => starts.length === 1, 5000, 'the pre-check start');
    assert.deepEqual(starts, [{ game: 'apex', secs: 25, codes: ['eu-west-2', 'me-south-1'] }]);
    assert.deepEqual(stabStarts, []);
    await page.waitForFunction(() => document.querySelectorAll('#gPre .pnl-rows .pre-row').length === 2);
    await page.click('#gdPre');
  });
});

// ---------------------------------------------------------------- stability

// The colour at the middle of a timeline slot, at a height from the top (0 to 1).
function timelinePixel(page, code, slots, slot, height) {
  return page.evaluate(([c, slots, i, y]) => {
    const row = [...document.querySelectorAll('#gStab .stb-row')].find((r) => r.dataset.code === c);
    const canvas = row.querySelector('canvas');
    const g = canvas.getContext('2d');
    const x = Math.floor(((i + 0.5) * canvas.width) / slots);
    return [...g.getImageData(x, Math.min(canvas.height - 1, Math.floor(y * canvas.height)), 1, 1).data];
  }, [code, slots, slot, height]);
}

test('stability: run, clock, timelines, language switch, stop, ranking and route buttons', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    const starts = recordBodies(page, '/api/st/start');
    const traces = recordBodies(page, '/api/rt/start');
    await openDetail(page, app, 'valorant');
    assert.equal(await page.isVisible('#gStab'), false);
    assert.deepEqual(await texts(page, '#gdStabSecs option'), ['1 min', '3 min', '5 min', '10 min']);
    assert.equal(await page.inputValue('#gdStabSecs'), '180');
    await page.selectOption('#gdStabSecs', '60');
    await page.click('#gdStab');
    await page.waitForSelector('#gStab:not([hidden])');
    assert.deepEqual(starts, [{ game: 'valorant', secs: 60, codes: [] }]);
    await page.waitForFunction(() => document.getElementById('gdStab').textContent === 'Stop stability test');
    await page.waitForFunction(() => document.querySelectorAll('#gStab .pnl-rows .stb-row').length === 15);
    assert.deepEqual(await texts(page, '#gStab .pnl-colhead > div'), ['Region', 'Timeline', 'Loss', 'Outages', 'Longest', 'Spikes', 'Status']);
    assert.deepEqual(await texts(page, '#gStab .stb-legend .lg'), ['OK', 'Ping spike', 'Loss', 'Outage']);
    await page.waitForFunction(() => /^0:0[3-9] of 1:00$/.test(document.querySelector('#gStab .pnl-clock').textContent));
    assert.equal(await text(page, '#gStab .pnl-msg'), 'Collecting data; wait until the end for an accurate result.');

    // About five seconds into a minute: the first slots drawn from the left, the end still empty.
    const first = (await app.get('/api/st/state')).runs.valorant.servers[0];
    const left = await timelinePixel(page, first.code, 30, 0, 0.5);
    const right = await timelinePixel(page, first.code, 30, 28, 0.5);
    assert.ok(left[3] > 100, `first slot drawn ${left}`);
    assert.deepEqual(right, [0x1a, 0x1e, 0x2b, 255], 'only the middle line at the end');
    const rows = await page.$$eval('#gStab .pnl-rows .stb-row', (r) => r.map((x) => x.dataset.code));
    assert.deepEqual(rows, (await app.get('/api/st/state')).runs.valorant.servers.map((s) => s.code));

    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gStab .pnl-head .h').textContent === 'تست پایداری (قطعی‌های کوتاه)');
    assert.match(await text(page, '#gStab .pnl-clock'), /^۰:[۰-۵][۰-۹] از ۱:۰۰$/);
    assert.deepEqual(await texts(page, '#gdStabSecs option'), ['۱ دقیقه', '۳ دقیقه', '۵ دقیقه', '۱۰ دقیقه']);
    await page.waitForFunction(() => [...document.querySelectorAll('#gStab canvas')].every((c) => c.width > 0));
    await shoot(page, 'stability-running-fa.png', '#gStab');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    await sleep(4000);

    await page.click('#gdStab');
    await waitFor(async () => !(await app.get('/api/st/state')).runs.valorant.running, 10000, 'the end of the test');
    await page.waitForFunction(() => document.getElementById('gdStab').textContent === 'Stability test');
    const done = (await app.get('/api/st/state')).runs.valorant;
    assert.equal(done.stopped, true);
    assert.ok(done.elapsed >= 5 && done.elapsed < 60, `elapsed ${done.elapsed}`);
    const ranFor = `stopped at 0:${String(done.elapsed).padStart(2, '0')} of 1:00`;
    await page.waitForFunction((want) => document.querySelector('#gStab .pnl-clock').textContent === want, ranFor);
    const probed = (s) => (s.sent > 0 ? 1 : 0);
    const grades = ['stable', 'ok', 'unstable', 'broken'];
    const gradeRank = (s) => (grades.includes(s.grade) ? grades.indexOf(s.grade) : grades.length);
    const ranked = done.servers.slice().sort((a, b) => probed(b) - probed(a) || gradeRank(a) - gradeRank(b) || b.score - a.score || a.avg - b.avg);
    const best = ranked.find((s) => s.sent > 0 && s.grade);
    await page.waitForFunction((code) => document.querySelector('#gStab .pnl-rows .stb-row')?.dataset.code === code, ranked[0].code);
    assert.deepEqual(await page.$$eval('#gStab .pnl-rows .stb-row', (r) => r.map((x) => x.dataset.code)), ranked.map((s) => s.code));
    assert.deepEqual(await page.$$eval('#gStab .pnl-rows .stb-row.best', (r) => r.map((x) => x.dataset.code)), [best.code]);
    assert.equal(await text(page, '#gStab .pnl-best-name'), best.name);
    assert.equal(await text(page, '#gStab .pnl-figs'), `${best.avg}ms · Loss ${best.loss}% · Outages ${best.drops}`);
    const fine = done.servers.filter((s) => s.sent > 0 && (s.grade === 'stable' || s.grade === 'ok')).length;
    const probedServers = done.servers.filter((s) => s.sent > 0);
    const outages = probedServers.filter((s) => s.drops > 0).length;
    let verdict = 'The route to this region is stable';
    if (fine < probedServers.length) verdict = 'Some regions show micro-outages';
    if (!fine) verdict = outages === probedServers.length ? 'Every region shows outages' : 'No region is stable';
    assert.ok((await text(page, '#gStab .pnl-msg')).startsWith(verdict));
    await shoot(page, 'stability-en.png', '#gStab');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gStab .pnl-best .muted').textContent === 'پایدارترین منطقه برای شما');
    await shoot(page, 'stability-fa.png', '#gStab');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');

    // A row's route button traces its region and brings the route panel up.
    const row = page.locator('#gStab .pnl-rows .stb-row').nth(2);
    const code = await row.getAttribute('data-code');
    await row.locator('.rt-btn').click();
    await waitFor(() => traces.length === 1, 5000, 'the trace start');
    assert.deepEqual(traces, [{ game: 'valorant', code, rounds: 30 }]);
    await page.waitForFunction((c) => document.querySelector('#gRoute .rt-region').value === c, code);
    // Scrolled towards the panel, as far as the page then allowed.
    await page.waitForFunction(() => window.scrollY > 0 && document.querySelector('#gRoute').getBoundingClientRect().top < window.innerHeight / 2);
    await page.click('#gRoute .rt-tools .btn');
  });
});

const stabServer = (code, fields = {}) => ({
  ...region(code), ip: '192.0.2.1', via: 'ICMP', state: 'done', sent: 100, lost: 0, loss: 0, avg: 30, med: 30, jitter: 1,
  spikes: 0, drops: 0, longestOut: 0, buckets: [], grade: 'stable', score: 90, ...fields,
});

test('stability: timeline drawing, figures and verdicts from fixed states', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    const bucket = (n, l, s) => ({ n, l, m: 0, s });
    const first = {
      cur: 'valorant',
      runs: {
        valorant: {
          game: 'valorant', running: false, started: 1, duration: 20, elapsed: 20, servers: [
            stabServer('tl', {
              buckets: [bucket(8, 3, 2), bucket(8, 1, 1), bucket(8, 0, 1), bucket(8, 0, 0), bucket(0, 0, 0)],
              longestOut: 3450, drops: 1, loss: 1.2, spikes: 3, grade: 'unstable', score: 40,
            }),
            stabServer('best', { avg: 20.5, loss: 0.4, score: 95 }),
            stabServer('fresh', { sent: 0, grade: '', score: 0, avg: 0, loss: 0 }),
          ],
        },
      },
    };
    const stab = await fixedState(page, '/api/st/state', first);
    await openDetail(page, app, 'valorant');
    await page.waitForFunction(() => document.querySelectorAll('#gStab .pnl-rows .stb-row').length === 3);
    assert.deepEqual(await page.$$eval('#gStab .pnl-rows .stb-row', (r) => r.map((x) => x.dataset.code)), ['best', 'tl', 'fresh']);
    const cells = (code) => page.$eval(`#gStab .stb-row[data-code="${code}"]`, (r) => ['.sc2', '.sc3', '.sc4', '.sc5', '.sc6'].map((c) => r.querySelector(c).textContent));
    assert.deepEqual(await cells('tl'), ['1.2%', '1', '3.5s', '3', 'Unstable']);
    assert.deepEqual(await cells('fresh'), ['—', '—', '—', '—', '…']);
    assert.equal(await page.$eval('#gStab .stb-row[data-code="tl"] .sc2', (n) => n.style.color), 'var(--poor)');
    assert.equal(await page.$eval('#gStab .stb-row[data-code="tl"] .sc3', (n) => n.style.color), 'var(--down)');
    assert.equal(await page.$eval('#gStab .stb-row[data-code="best"] .sc2', (n) => n.style.color), '');
    assert.equal(await text(page, '#gStab .stb-row[data-code="best"] .r-sub'), 'Same-city DCICMP20.5msRoute');

    // Three lost: full height in red, even with spikes; one lost: 80 % in orange;
    // a spike: 65 % in amber; clean: 45 % in green at 55 %; nothing sent: only the line.
    // Ten slots: the larger of ceil(20 / 2) and five buckets.
    const at = (slot, y) => timelinePixel(page, 'tl', 10, slot, y);
    assert.deepEqual(await at(0, 0.03), [0xff, 0x3b, 0x5c, 255]);
    assert.deepEqual(await at(1, 0.15), [0xff, 0x7a, 0x45, 255]);
    assert.equal((await at(1, 0.05))[3], 0);
    assert.deepEqual(await at(2, 0.2), [0xf5, 0xc0, 0x45, 255]);
    assert.equal((await at(2, 0.15))[3], 0);
    const clean = await at(3, 0.32);
    assert.ok(Math.abs(clean[3] - 140) < 4 && clean[1] > 200, `clean slot ${clean}`);
    assert.equal((await at(3, 0.25))[3], 0);
    assert.deepEqual(await at(4, 0.5), [0x1a, 0x1e, 0x2b, 255]);
    assert.equal((await at(4, 0.3))[3], 0);
    assert.equal((await at(9, 0.5))[3], 255, 'the middle line runs across');

    // A bucket more and the last one changed: drawn again from there, the clean bar before it painted once.
    const grown = structuredClone(first);
    grown.runs.valorant.servers[0].buckets.splice(4, 1, bucket(8, 3, 0), bucket(8, 0, 0));
    await show(page, stab, 'st', grown);
    assert.deepEqual(await at(4, 0.03), [0xff, 0x3b, 0x5c, 255]);
    for (const slot of [3, 5]) {
      const bar = await at(slot, 0.32);
      assert.ok(Math.abs(bar[3] - 140) < 4 && bar[1] > 200, `clean slot ${slot}: ${bar}`);
    }
    assert.deepEqual(await at(0, 0.03), [0xff, 0x3b, 0x5c, 255]);
    assert.deepEqual(await at(6, 0.5), [0x1a, 0x1e, 0x2b, 255]);

    // The verdict as the page shows it (each case in tests/web/stability.test.mjs).
    assert.ok((await text(page, '#gStab .pnl-msg')).startsWith('Some regions show micro-outages'));
    const run = (servers, running = false) => ({ cur: 'valorant', runs: { valorant: { game: 'valorant', running, started: 1, duration: 180, elapsed: 200, servers } } });
    await show(page, stab, 'st', run([stabServer('a', { sent: 0, grade: '' })]));
    assert.equal(await text(page, '#gStab .pnl-msg'), 'No region could be measured in this test.');
    // Minutes and seconds: 200 s read 3:20, in Persian digits too.
    assert.equal(await text(page, '#gStab .pnl-clock'), '3:20 of 3:00');
    assert.equal(await page.locator('#gStab .pnl-best-name').count(), 0);
    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gStab .pnl-clock').textContent === '۳:۲۰ از ۳:۰۰');

    stab.set({ cur: 'valorant', runs: { valorant: { game: 'valorant', running: false, started: 1, duration: 180, elapsed: 180, error: 'no relays', servers: null } } });
    await page.waitForFunction(() => document.querySelector('#gStab .warn')?.textContent === 'no relays');
    assert.equal(await page.locator('#gStab .pnl-rows .stb-row').count(), 1, 'rows stay as they were');
  });
});

test('stability: a stopped run, the grade before the score, stopped and ICMP-less regions; screenshots', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    const bucket = (n, l, s) => ({ n, l, m: 0, s });
    const state = {
      cur: 'valorant',
      runs: {
        valorant: {
          game: 'valorant', running: false, stopped: true, started: 1, duration: 600, elapsed: 3, servers: [
            stabServer('bahrain', { name: 'ME – Bahrain', cc: 'BH', grade: 'unstable', loss: 2.1, drops: 1, score: 78, avg: 40, buckets: [bucket(4, 0, 0), bucket(4, 3, 0)] }),
            stabServer('uae', { name: 'ME – UAE', cc: 'AE', grade: 'ok', loss: 0, score: 74, avg: 55, via: 'AUTO', buckets: [bucket(4, 0, 1), bucket(4, 0, 0)] }),
            stabServer('late', { name: 'EU – Paris', cc: 'FR', state: 'stopped', sent: 0, grade: '', score: 0, avg: 0 }),
            stabServer('relay', { name: 'Frankfurt relay', kind: 'direct', state: 'fail', error: 'no-icmp', sent: 0, grade: '', score: 0, avg: 0 }),
          ],
        },
      },
    };
    await fixedState(page, '/api/st/state', state);
    await openDetail(page, app, 'valorant');
    await page.waitForFunction(() => document.querySelectorAll('#gStab .pnl-rows .stb-row').length === 4);
    assert.equal(await text(page, '#gStab .pnl-clock'), 'stopped at 0:03 of 10:00');
    assert.equal(await page.$eval('#gStab .pnl-prog i', (bar) => bar.style.width), '0.5%');
    assert.equal(await text(page, '#gStab .pnl-prov'), 'Stopped early: these results rest on a short sample and are provisional.');
    // An acceptable region without loss is the best, whatever the unstable one scores.
    assert.equal(await text(page, '#gStab .pnl-best-name'), 'ME – UAE');
    assert.deepEqual(await page.$$eval('#gStab .pnl-rows .stb-row', (r) => r.map((x) => x.dataset.code)), ['uae', 'bahrain', 'late', 'relay']);
    assert.deepEqual(await texts(page, '#gStab .pnl-rows .sc6'), ['Acceptable', 'Unstable', 'Stopped', 'ICMP is unavailable here']);
    // A reason in place of a verdict reads as words, not as a grade.
    assert.deepEqual(await page.$$eval('#gStab .pnl-rows .sc6 > span', (n) => n.map((x) => x.classList.contains('pill'))), [true, true, true, false]);
    assert.equal(await text(page, '#gStab .stb-row[data-code="uae"] .r-sub'), 'Same-city DC55msRoute');
    assert.ok((await text(page, '#gStab .pnl-msg')).startsWith('Some regions show micro-outages'));
    await shoot(page, 'stability-stopped-en.png', '#gStab');

    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gStab .pnl-clock').textContent === 'در ۰:۰۳ از ۱۰:۰۰ متوقف شد');
    assert.deepEqual(await texts(page, '#gStab .pnl-rows .sc6'), ['قابل قبول', 'ناپایدار', 'متوقف شد', 'اینجا ICMP در دسترس نیست']);
    await shoot(page, 'stability-stopped-fa.png', '#gStab');
  });
});

// ---------------------------------------------------------------- route check

test('route: catalogue regions, a demo trace, diagnosis from the fifth round, language switch, stop', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    const traces = recordBodies(page, '/api/rt/start');
    await openDetail(page, app, 'valorant');
    // Never tested: the panel offers the catalogue's regions.
    await page.waitForSelector('#gRoute:not([hidden])');
    assert.equal(await text(page, '#gRoute .rt-notes'), 'Pick a server, or press the route button next to any server.');
    const regions = (await app.get('/api/gt/regions?game=valorant')).regions;
    assert.deepEqual(await texts(page, '#gRoute .rt-region option'), regions.map((r) => `[${r.cc}] ${r.name}`));
    assert.deepEqual(await texts(page, '#gRoute .rt-passes option'), ['20 rounds', '30 rounds', '60 rounds', '120 rounds']);
    assert.equal(await page.inputValue('#gRoute .rt-passes'), '30');
    assert.equal(await text(page, '#gRoute .rt-pass'), '');

    await page.selectOption('#gRoute .rt-region', 'eu-west-2');
    await page.selectOption('#gRoute .rt-passes', '20');
    await page.click('#gRoute .rt-tools .btn');
    await waitFor(() => traces.length === 1, 5000, 'the trace start');
    assert.deepEqual(traces, [{ game: 'valorant', code: 'eu-west-2', rounds: 20 }]);
    await page.waitForFunction(() => document.querySelector('#gRoute .rt-tools .btn').textContent === 'Stop');
    assert.equal(await page.$eval('#gRoute .rt-region', (s) => s.disabled), true);

    // Before the fifth round: hops and figures, no diagnosis.
    await page.waitForSelector('#gRoute .rt-dest');
    const early = await app.get('/api/rt/state');
    if (early.round < 5) {
      assert.equal(await page.locator('#gRoute .rt-note').count(), 0);
      assert.ok((await page.locator('#gRoute .rt-row:not(.pnl-colhead)').count()) >= 2);
    }
    await page.waitForFunction(() => /^EU – London · 203\.0\.113\.7 · Round ([5-9]|1\d|20) of 20$/.test(document.querySelector('#gRoute .rt-pass').textContent), null, { timeout: 30000 });
    await page.waitForSelector('#gRoute .rt-note');
    // The demo path: TTL 1 the home router, TTL 2 silent, private hops to TTL 7, silent beyond.
    const hopRows = await page.$$eval('#gRoute .pnl-rows .rt-row', (rows) => rows.map((r) => r.textContent));
    assert.match(hopRows[0], /^1192\.168\.1\.1Your modem\/router0%/);
    assert.equal(hopRows[1], '2* * *No reply — this router ignores pings (normal)');
    assert.match(hopRows[2], /^310\.4\.9\.4ISP network/);
    assert.equal(hopRows[7], 'Hops 8–30: hidden routersNo reply — this router ignores pings (normal)');
    assert.match(hopRows[8], /^EU – LondonICMP203\.0\.113\.7Game server/);
    assert.equal(hopRows.length, 9);
    const notes = await texts(page, '#gRoute .rt-note');
    assert.ok(notes.some((n) => /^Most latency is added after hop 7, in the silent part of the route \(\+\d+ms\)/.test(n)), notes.join('\n'));
    assert.ok(notes.includes('Routers from hop 8 on do not answer pings. They are only hidden, which is not a problem; the game-server row is what counts.'), notes.join('\n'));
    assert.equal(await page.locator('#gRoute .rt-dest.jump').count(), 1);

    await page.click('#langBtn');
    await page.waitForFunction(() => document.querySelector('#gRoute .pnl-head .h').textContent === 'بررسی مسیر');
    await page.waitForFunction(() => / · دور [۰-۹]+ از ۲۰$/.test(document.querySelector('#gRoute .rt-pass').textContent));
    assert.equal(await page.inputValue('#gRoute .rt-region'), 'eu-west-2', 'held at the traced region');
    assert.equal(await text(page, '#gRoute .rt-tools .btn'), 'توقف');
    await page.waitForSelector('#gRoute .rt-note');
    await shoot(page, 'route-fa.png', '#gRoute');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    await page.waitForSelector('#gRoute .rt-note');
    await shoot(page, 'route-en.png', '#gRoute');

    await page.click('#gRoute .rt-tools .btn');
    await waitFor(async () => !(await app.get('/api/rt/state')).running, 15000, 'the end of the trace');
    await page.waitForFunction(() => document.querySelector('#gRoute .rt-tools .btn').textContent === 'Check route');
    assert.equal(await page.$eval('#gRoute .rt-region', (s) => s.disabled), false);
  });
});

test('route: a poll asked before the start and answered late never draws over the newer state', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    await openDetail(page, app, 'valorant');
    await page.waitForSelector('#gRoute:not([hidden])');
    // Every poll asked before the start hears the trace's state of that moment two seconds late.
    let started = false;
    await page.route('**/api/rt/state', async (route) => {
      if (started) return route.continue().catch(() => {});
      const answer = await route.fetch();
      await sleep(2000);
      return route.fulfill({ response: answer }).catch(() => {});
    });
    await sleep(600);
    await page.evaluate(() => {
      window.routeButtonTexts = [];
      new MutationObserver(() => window.routeButtonTexts.push(document.querySelector('#gRoute .rt-tools .btn').textContent))
        .observe(document.getElementById('gRoute'), { subtree: true, childList: true, characterData: true });
    });
    started = true;
    await page.click('#gRoute .rt-tools .btn');
    await page.waitForFunction(() => document.querySelector('#gRoute .rt-tools .btn').textContent === 'Stop', null, { timeout: 10000 });
    await sleep(2500);
    const shown = await page.evaluate(() => window.routeButtonTexts);
    assert.deepEqual([...new Set(shown.slice(shown.indexOf('Stop')))], ['Stop'], `the button read ${shown.join(', ')}`);
    assert.equal(await page.$eval('#gRoute .rt-region', (s) => s.disabled), true);
    await page.click('#gRoute .rt-tools .btn');
    await page.waitForFunction(() => document.querySelector('#gRoute .rt-tools .btn').textContent === 'Check route');
  });
});

test('route: a trace stopped before its fifth round says it was stopped and reads what it measured; screenshots', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    await openDetail(page, app, 'valorant');
    await page.waitForSelector('#gRoute:not([hidden])');
    await page.selectOption('#gRoute .rt-region', 'eu-west-2');
    await page.click('#gRoute .rt-tools .btn');
    await waitFor(async () => ((await app.get('/api/rt/state')) || {}).round >= 2, 15000, 'the second round');
    await page.click('#gRoute .rt-tools .btn');
    await waitFor(async () => !(await app.get('/api/rt/state')).running, 15000, 'the end of the trace');
    const state = await app.get('/api/rt/state');
    assert.equal(state.stopped, true);
    assert.ok(state.round < 5, `stopped at round ${state.round}`);
    await page.waitForFunction(() => document.querySelector('#gRoute .rt-tools .btn').textContent === 'Check route');
    assert.equal(await text(page, '#gRoute .rt-pass'), `EU – London · 203.0.113.7 · Stopped at round ${state.round} of 30`);
    assert.equal(await text(page, '#gRoute .rt-notes .pnl-prov'), 'Stopped early: these results rest on a short sample and are provisional.');
    const notes = await texts(page, '#gRoute .rt-note');
    assert.ok(notes.some((n) => /^Most latency is added after hop 7/.test(n)), notes.join('\n'));
    await shoot(page, 'route-stopped-en.png', '#gRoute');
    await page.click('#langBtn');
    await page.waitForFunction(() => / · در دور [۰-۹]+ از ۳۰ متوقف شد$/.test(document.querySelector('#gRoute .rt-pass').textContent));
    assert.match(await text(page, '#gRoute .rt-notes .pnl-prov'), /^زودتر از موعد متوقف شد/);
    await shoot(page, 'route-stopped-fa.png', '#gRoute');
  });
});

test('route: diagnosis, segments and rows from fixed traces', async (exe) => {
  await panelSession(exe, async ({ app, page }) => {
    const gtRuns = { valorant: { game: 'valorant', updated: 1, done: true, pings: 10, servers: [{ ...region('eu-west-2', { name: 'EU – London', cc: 'GB' }), state: 'done', sent: 10, recv: 10, avg: 60, score: 80, grade: 'good', samples: [] }] } };
    await fixedState(page, '/api/gt/state', { running: false, mode: 'single', current: '', queue: [], runs: gtRuns });
    const rt = await fixedState(page, '/api/rt/state', null);
    const traces = recordBodies(page, '/api/rt/start');
    await openDetail(page, app, 'valorant');
    await page.waitForSelector('#gRows .srow .rt-btn');
    assert.equal(await text(page, '#gRows .srow .rt-btn'), 'Route');
    await page.click('#gRows .srow .rt-btn');
    await waitFor(() => traces.length === 1, 5000, 'the trace start');
    assert.deepEqual(traces, [{ game: 'valorant', code: 'eu-west-2', rounds: 30 }]);
    const notes = () => texts(page, '#gRoute .rt-note');
    const rows = () => page.$$eval('#gRoute .pnl-rows .rt-row', (list) => list.map((r) => ({
      text: r.textContent, zone: r.querySelector('.rt-zone')?.textContent ?? '', problem: r.classList.contains('problem'), jump: r.classList.contains('jump'),
    })));
    const showTrace = (state) => show(page, rt, 'rt', state);

    // Best times 2, 9, 11, 68: the big jump is between hops 3 and 4 (+57 ms);
    // public hops before it are domestic, hop 4 and after come after the jump.
    await showTrace(trace([
      hop(1, '192.168.1.1', timed(2)), hop(2, '10.9.0.1', timed(9)), hop(3, '198.51.100.3', { ...timed(11), host: 'edge.example' }),
      hop(4, '198.51.100.4', timed(68)), hop(5, '198.51.100.5', timed(69)),
    ], { ...timed(70), avg: 71.5, loss: 0 }, { reached: true }));
    assert.deepEqual(await notes(), [
      'Route is healthy: destination answers with 0% loss and 71.5ms average.',
      'Most latency is added between hop 3 and 4 (+57ms), usually where traffic leaves the domestic network for the international link.',
    ]);
    let list = await rows();
    assert.deepEqual(list.map((r) => r.zone), ['Your modem/router', 'ISP network', 'Domestic path', 'After the big jump', 'After the big jump', 'Game server']);
    assert.deepEqual(list.map((r) => r.jump), [false, false, false, true, false, false]);
    assert.match(list[2].text, /^3198\.51\.100\.3edge\.exampleDomestic path0%12121115$/);
    assert.match(list[5].text, /^EU – LondonICMP198\.51\.100\.9Game server0%7171\.57074$/);
    // Latency bar: best to worst and the average, on a scale of 1.05 × the worst time.
    const bar = await page.$eval('#gRoute .pnl-rows .rt-row:nth-child(4) .rt-lat', (b) => [b.querySelector('.rt-span').style.left, b.querySelector('.rt-mark').style.left]);
    assert.deepEqual(bar.map((v) => Math.round(parseFloat(v))), [Math.round((68 / 77.7) * 100), Math.round((69 / 77.7) * 100)]);

    // Loss from hop 4 on, 20 % at the destination: hop 4 is the problem.
    await showTrace(trace([
      hop(1, '192.168.1.1', timed(2)), hop(2, '10.9.0.1', { ...timed(9), loss: 30 }), hop(3, '198.51.100.3', timed(11)),
      hop(4, '198.51.100.4', { ...timed(12), loss: 20 }), hop(5, '198.51.100.5', { ...timed(13), loss: 10 }),
    ], { ...timed(14), loss: 20 }, { reached: true }));
    assert.deepEqual(await notes(), ['Real loss starts at hop 4 (ISP network) and continues to the destination (20% loss). That part of the route is the problem.']);
    list = await rows();
    assert.deepEqual(list.map((r) => r.problem), [false, false, false, true, false, false]);
    assert.equal(await page.$eval('#gRoute .rt-row.problem .rc3', (n) => n.style.color), 'var(--down)');

    // A dead destination behind silent routers, measured by TCP: no reply, the tail folded.
    const silent = [3, 4, 5, 6, 7, 8].map((ttl) => hop(ttl, ''));
    await showTrace(trace([hop(1, '192.168.1.1', timed(2)), hop(2, '10.9.0.1', timed(9)), ...silent],
      { recv: 0, loss: 100 }, { via: 'TCP' }));
    assert.deepEqual(await notes(), [
      'The game server answered no ping and no connection: it is unreachable from this connection (filtered, blocked or a broken route).',
      'Routers from hop 3 on do not answer pings. They are only hidden, which is not a problem; the game-server row is what counts.',
      'The game server ignores ping (ICMP); its latency and loss were measured with TCP connections.',
    ]);
    list = await rows();
    assert.equal(list.length, 4);
    assert.equal(list[2].text, 'Hops 3–8: hidden routersNo reply — this router ignores pings (normal)');
    assert.equal(list[3].text, 'EU – LondonTCP198.51.100.9Game serverNo reply');

    // Before the fifth round nothing is diagnosed; nothing sent yet reads "…".
    await showTrace(trace([hop(1, '192.168.1.1', timed(2))], { sent: 0, recv: 0 }, { round: 4 }));
    assert.deepEqual(await notes(), []);
    assert.equal((await rows()).at(-1).text, 'EU – LondonICMP198.51.100.9Game server…');

    // Names from outside stay text; errors are explained or shown as they came.
    const evil = '<img src=x onerror="window.pwned=1">';
    await showTrace(trace([hop(1, '192.168.1.1', { ...timed(2), host: evil })], timed(10), { name: evil }));
    assert.equal(await page.$eval('#gRoute .rt-host', (n) => n.textContent), evil);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    for (const [error, shown] of [['dns', 'The server name did not resolve.'],
      ['no-icmp', 'ICMP is not available on this system, and the route check needs it to hear each router on the way. '
        + 'The server test, the stability test and the pre-check still work for regions probed over TCP, and so does the pre-check\'s UDP path.'],
      ['no-ipv4', 'This server has only an IPv6 address; the route check needs an IPv4 destination.'],
      ['unknown-server', 'Run the server test for this game first.'], ['rtRound', 'rtRound'], ['weird', 'weird']]) {
      rt.set(trace(null, {}, { error, running: false, hops: null, final: null }));
      await page.waitForFunction((s) => document.querySelector('#gRoute .rt-notes .warn')?.textContent === s, shown);
      assert.equal(await page.locator('#gRoute .pnl-rows .rt-row').count(), 0);
    }
    // A trace of another game is not this game's.
    rt.set({ ...trace([], {}), game: 'apex' });
    await page.waitForFunction(() => document.querySelector('#gRoute .rt-notes').textContent.startsWith('Pick a server'));
  });
});

// ---------------------------------------------------------------- route check over namespaces

test('route: a real trace over namespaces names the hop where loss starts and the silent part', async (exe) => {
  const why = routeNetworkUnavailable();
  if (why) {
    console.log(`skip route over namespaces: ${why}`);
    return;
  }
  const network = makeRouteNetwork();
  // Steam cannot be reached here, so the relay list comes from the cache beside a copy of the program.
  const folder = mkdtempSync(join(tmpdir(), 'linkweft-route-'));
  try {
    const program = join(folder, 'linkweft');
    copyFileSync(exe, program);
    mkdirSync(join(folder, 'cache'));
    writeFileSync(join(folder, 'cache', 'sdr_730.json'), relayConfig([
      ['fra', 'Frankfurt (Test)', routeHosts.destination],
      ['sgp', 'Singapore (Silent)', routeHosts.silent],
    ]));
    await panelSession(program, async ({ app, page }) => {
      const traces = recordBodies(page, '/api/rt/start');
      await openDetail(page, app, 'cs2');
      assert.equal(await text(page, '.pk-count'), '2 of 2 regions selected');
      // A relay region can be traced once a test has seen it.
      await page.evaluate(() => { document.getElementById('gPings').value = '6'; });
      await page.click('#gdStart');
      await waitFor(async () => (await app.get('/api/gt/state')).runs.cs2?.done, 60000, 'the server test');
      const tested = (await app.get('/api/gt/state')).runs.cs2;
      assert.equal(tested.source, 'cache');
      assert.ok(tested.servers.find((s) => s.code === 'fra').recv > 0, 'the destination answers');

      const until = async (pattern, what) => {
        await waitFor(async () => {
          await page.evaluate(labPoll);
          return pattern.test(await page.$eval('#gRoute .rt-notes', (n) => n.textContent));
        }, 40000, what);
      };
      await page.locator('#gRows .srow', { hasText: 'Frankfurt (Test)' }).locator('.rt-btn').click();
      await waitFor(() => traces.length === 1, 5000, 'the trace start');
      assert.deepEqual(traces[0], { game: 'cs2', code: 'fra', rounds: 30 });
      await until(/Real loss starts/, 'the diagnosis of the first trace');
      const state = await app.get('/api/rt/state');
      assert.equal(state.target, routeHosts.destination);
      assert.equal(state.reached, true);
      const rows = await page.$$eval('#gRoute .pnl-rows .rt-row', (list) => list.map((r) => ({
        ip: r.querySelector('.rt-who > .mono')?.textContent ?? '', zone: r.querySelector('.rt-zone')?.textContent ?? '',
        loss: r.querySelector('.rc3')?.textContent ?? '', problem: r.classList.contains('problem'),
      })));
      assert.deepEqual(rows.map((r) => [r.ip, r.zone, r.problem]), [
        [routeHosts.home, 'Your modem/router', false],
        [routeHosts.b, 'ISP network', false],
        [routeHosts.c, 'ISP network', true],
        [routeHosts.destination, 'Game server', false],
      ]);
      assert.deepEqual(rows.slice(0, 2).map((r) => r.loss), ['0%', '0%']);
      assert.notEqual(rows[2].loss, '0%');
      const notes = await texts(page, '#gRoute .rt-note');
      assert.equal(notes.length, 1, notes.join('\n'));
      assert.match(notes[0], /^Real loss starts at hop 3 \(ISP network\) and continues to the destination \(\d+(\.\d)?% loss\)\./);
      await shoot(page, 'route-namespace-en.png', '#gRoute');

      // The silent address: three routers answer, everything after them is hidden, the server is dead.
      await page.click('#gRoute .rt-tools .btn');
      await waitFor(async () => !(await app.get('/api/rt/state')).running, 15000, 'the end of the first trace');
      await page.evaluate(labPoll);
      await page.waitForFunction(() => document.querySelector('#gRoute .rt-tools .btn').textContent === 'Check route');
      await page.selectOption('#gRoute .rt-region', 'sgp');
      await page.click('#gRoute .rt-tools .btn');
      await waitFor(() => traces.length === 2, 5000, 'the second trace start');
      assert.equal(traces[1].code, 'sgp');
      await until(/answered no ping/, 'the diagnosis of the silent trace');
      assert.deepEqual(await texts(page, '#gRoute .rt-note'), [
        'The game server answered no ping and no connection: it is unreachable from this connection (filtered, blocked or a broken route).',
        'Routers from hop 4 on do not answer pings. They are only hidden, which is not a problem; the game-server row is what counts.',
      ]);
      const silent = await page.$$eval('#gRoute .pnl-rows .rt-row', (list) => list.map((r) => r.textContent));
      assert.equal(silent.length, 5);
      assert.ok(silent[2].startsWith('3' + routeHosts.c), silent[2]);
      assert.equal(silent[3], 'Hops 4–30: hidden routersNo reply — this router ignores pings (normal)');
      assert.equal(silent[4], `Singapore (Silent)ICMP${routeHosts.silent}Game serverNo reply`);
      await page.click('#gRoute .rt-tools .btn');
    }, { env: { LINKWEFT_DEMO: '' } });
  } finally {
    network.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
