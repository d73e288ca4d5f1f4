// The page in real Chromium against the real executable.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  label, launchBrowser, openPort, refusedPort, silentPort, sleep, startApp, waitFor, waitForLabel,
} from './support.mjs';
import { loopbackSpeedSource, sourceName, uploadSourceName } from './speed_source.mjs';

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const shotDir = process.env.LINKWEFT_E2E_SHOTS || '';

// One executable, one browser and the loopback listeners of a test, always torn down.
async function session(exe, body, options = {}) {
  const app = await startApp(exe);
  const browser = await launchBrowser(options);
  const ports = [];
  const errors = [];
  browser.page.on('pageerror', (error) => errors.push(String(error)));
  try {
    await body({
      app,
      page: browser.page,
      browser,
      async target(kind, name) {
        const port = await { open: openPort, refused: refusedPort, silent: silentPort }[kind]();
        ports.push(port);
        return app.post('/api/add', { name, host: `127.0.0.1:${port.port}` });
      },
    });
    assert.deepEqual(errors, [], 'script errors on the page');
  } finally {
    await browser.close();
    await app.stop();
    for (const port of ports) port.close();
  }
}

// The window made as tall as the page, so the fixed background covers all of it.
async function shoot(page, name) {
  const size = page.viewportSize();
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  await page.setViewportSize({ width: size.width, height });
  await sleep(300);
  await page.screenshot({ path: join(shotDir, name) });
  await page.setViewportSize(size);
}

const text = (page, selector) => page.locator(selector).first().textContent();

// In the page: the monitor's poll, run now and awaited until the dashboard has drawn.
const dashboardPoll = async () => (await import('/js/core/monitor.js')).pollMonitor();

async function open(page, app) {
  await page.goto(app.base + '/');
  await page.waitForFunction(() => document.querySelectorAll('[data-t]')[0].textContent !== '');
}

// The version the program names in "/api/info".
const programVersion = async (app) => (await app.get('/api/info')).version;

async function englishReady(page, app) {
  await open(page, app);
  await page.click('#langBtn');
  await page.waitForFunction(() => document.documentElement.lang === 'en');
}

test('first load is Persian right to left; English survives a reload', async (exe) => {
  await session(exe, async ({ app, page }) => {
    const version = await programVersion(app);
    assert.match(version, /^\d+\.\d+\.\d+$/);
    await open(page, app);
    assert.equal(await page.title(), 'OSPRELL LinkWeft');
    assert.equal(await page.getAttribute('html', 'lang'), 'fa');
    assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
    assert.equal(await text(page, '#version'), 'نسخه ' + version);
    assert.equal(await text(page, '#langBtn'), 'EN');
    assert.equal(await text(page, '[data-view="net"]'), 'داشبورد شبکه');
    assert.equal(await label(page, '#runBtn'), '[play] شروع');
    assert.equal(await page.isVisible('#view-net'), true);
    assert.equal(await page.isVisible('#view-game'), false);

    await page.click('#langBtn');
    assert.equal(await page.getAttribute('html', 'dir'), 'ltr');
    assert.equal(await text(page, '#langBtn'), 'فا');
    assert.equal(await text(page, '.sub'), 'Internet quality analyzer');
    assert.equal(await text(page, '#version'), 'Version ' + version);
    assert.equal(await label(page, '#runBtn'), '[play] Start');
    assert.equal(await page.getAttribute('#addName', 'placeholder'), 'Name (e.g. CS2 server)');
    // The same words; a left-to-right mark keeps the example address after the Persian word.
    assert.equal(await page.getAttribute('#addHost', 'placeholder'), 'host:port  مثل\u200e 1.2.3.4:27015');

    await page.reload();
    await page.waitForFunction(() => document.querySelector('.sub').textContent !== '');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.equal(await page.getAttribute('html', 'dir'), 'ltr');
    assert.equal(await text(page, '#langBtn'), 'فا');
    assert.equal(await page.evaluate(() => localStorage.getItem('op_lang')), 'en');
  });
});

test('before probing: dashes, zero time-outs, empty gauge, ready', async (exe) => {
  await session(exe, async ({ app, page, target }) => {
    await target('open', 'Loopback');
    await englishReady(page, app);
    await page.waitForSelector('.tcard');
    assert.equal(await text(page, '#kAvg'), '—');
    assert.equal(await text(page, '#kJit'), '—');
    assert.equal(await text(page, '#kLoss'), '—');
    assert.equal(await text(page, '#kTo'), '0');
    assert.equal(await text(page, '#gaugeNum'), '—');
    assert.equal(await page.evaluate(() => document.getElementById('gaugeArc').classList.contains('empty')), true);
    assert.equal(await text(page, '#verdict'), 'Ready');
    assert.equal(await text(page, '#advice'), 'Press Start to measure Iranian, international and game servers live.');
    assert.equal(await text(page, '#clock'), '00:00');
    assert.equal(await text(page, '.tcard .fig:last-child span'), '—'); // "idle"
    for (const group of ['ir', 'intl', 'game']) {
      assert.equal(await text(page, `.gcard[data-group="${group}"] .g-avg`), '—');
      assert.equal(await text(page, `.gcard[data-group="${group}"] .g-loss`), '—');
    }
    // Persian shows the same zero in Persian digits.
    await page.click('#langBtn');
    assert.equal(await text(page, '#kTo'), '۰');
    assert.equal(await text(page, '#verdict'), 'آماده');
  });
});

test('while probing: live figures, statuses, sparklines, table; screenshots', async (exe) => {
  await session(exe, async ({ app, page, target }) => {
    await target('open', 'Open port');
    await target('refused', 'Refused port');
    await target('silent', 'Silent port');
    await englishReady(page, app);
    await page.waitForSelector('.tcard >> nth=2');
    await page.click('#runBtn');
    await waitForLabel(page, '#runBtn', '[stop] Stop');
    assert.equal(await page.evaluate(() => document.getElementById('runBtn').classList.contains('stop')), true);
    assert.equal(await page.evaluate(() => document.body.classList.contains('running')), true);

    // The silent port needs its 2 s time limit before its first outcome.
    await waitFor(async () => (await app.state()).stats.every((s) => s.sent >= 2), 15000, 'two probes each');
    await sleep(1000);
    const state = await app.state();
    const byName = Object.fromEntries(state.stats.map((s) => [s.name, s]));
    assert.equal(byName['Open port'].status, 'great');
    assert.equal(byName['Refused port'].status, 'down');
    assert.equal(byName['Silent port'].status, 'down');
    assert.ok(byName['Silent port'].timeouts >= 1);

    const cards = await page.$$eval('.tcard', (nodes) => nodes.map((n) => ({
      name: n.querySelector('.t-name').textContent,
      host: n.querySelector('.t-host').textContent,
      last: n.querySelector('.t-last .num').textContent,
      status: n.querySelector('.fig:last-child span').textContent,
      loss: n.querySelector('.fig:nth-child(4) span').textContent,
    })));
    assert.deepEqual(cards.map((c) => c.name), ['Open port', 'Refused port', 'Silent port']);
    assert.equal(cards[0].status, 'Great');
    assert.notEqual(cards[0].last, '—');
    assert.equal(cards[0].loss, '0%');
    assert.equal(cards[1].status, 'Down');
    assert.equal(cards[1].last, '—');
    assert.equal(cards[1].loss, '100%');
    assert.equal(cards[2].status, 'Down');
    assert.match(cards[0].host, /^127\.0\.0\.1:\d+$/);

    // Sparklines: the open port draws a line, the refused one red failure bars.
    const inked = await page.$$eval('.tcard canvas.spark', (canvases) => canvases.map((c) => {
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let any = 0;
      let red = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] > 0) any++;
        if (data[i] > 200 && data[i + 1] < 100 && data[i + 3] > 200) red++;
      }
      return { any, red };
    }));
    assert.ok(inked[0].any > 0, 'open port sparkline is empty');
    assert.ok(inked[1].red > 0, 'refused port shows no failure bar');

    // Cards are updated in place between polls, not rebuilt.
    await page.evaluate(() => { document.querySelector('.tcard').dataset.mark = 'kept'; });
    await sleep(1800);
    assert.equal(await page.evaluate(() => document.querySelector('.tcard').dataset.mark), 'kept');

    assert.notEqual(await text(page, '#kAvg'), '—');
    assert.notEqual(await text(page, '#gaugeNum'), '—');
    assert.notEqual(await text(page, '#verdict'), 'Ready');
    assert.match(await text(page, '#clock'), /^00:0[1-9]|^00:[1-5]\d$/);
    assert.match(await text(page, '#advice'), /Packet loss is high/);

    const rows = await page.$$eval('#cmpBody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.equal(rows.length, 3);
    assert.equal(rows[0][0], 'Open port'); // best score first
    assert.equal(rows[0][1], 'Custom');
    assert.equal(rows[0][2], '127.0.0.1');
    assert.equal(rows[1][7], '100%');

    if (shotDir) {
      mkdirSync(shotDir, { recursive: true });
      await shoot(page, 'dashboard-en.png');
    }
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.equal(await text(page, '.tcard .fig:last-child span'), 'عالی');
    assert.match(await text(page, '#cmpBody tr td:nth-child(3)'), /^127\.0\.0\.1$/);
    assert.match(await text(page, '#kTo'), /^[۰-۹٬]+$/);
    if (shotDir) await shoot(page, 'dashboard-fa.png');

    await page.click('#runBtn');
    await waitFor(async () => !(await app.state()).running, 5000, 'stop');
    await waitForLabel(page, '#runBtn', '[play] شروع');
  });
});

test('Persian dashboard: the clock in Persian digits, the host example in reading order, a toast clear of a heading', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await open(page, app);
    assert.equal(await text(page, '#clock'), '۰۰:۰۰');

    // The placeholder as the field draws it: left to right, the example address after "مثل".
    const order = await page.$eval('#addHost', (field) => {
      const probe = document.createElement('span');
      probe.dir = 'ltr';
      probe.className = field.className;
      probe.style.cssText = 'position: absolute; white-space: pre;';
      probe.textContent = field.placeholder;
      field.parentElement.append(probe);
      const at = (needle) => {
        const range = document.createRange();
        const from = probe.textContent.indexOf(needle);
        range.setStart(probe.firstChild, from);
        range.setEnd(probe.firstChild, from + needle.length);
        return range.getBoundingClientRect();
      };
      const placed = { word: at('مثل'), address: at('1.2.3.4:27015'), host: at('host:port') };
      probe.remove();
      return { host: placed.host.right, wordLeft: placed.word.left, wordRight: placed.word.right, address: placed.address.left };
    });
    assert.ok(order.host <= order.wordLeft && order.wordRight <= order.address, JSON.stringify(order));

    // A window whose bottom edge puts a heading where the toast rests: the toast rises above it.
    const headingTop = await page.$eval('.card .h[data-t="table"]', (heading) => heading.getBoundingClientRect().top + window.scrollY);
    await page.setViewportSize({ width: 1400, height: Math.round(headingTop) + 60 });
    await page.evaluate(() => window.scrollTo(0, 0));
    assert.ok(await page.$eval('.card .h[data-t="table"]', (heading) => heading.getBoundingClientRect().bottom > window.innerHeight - 68));
    await page.evaluate(() => document.getElementById('addBtn').click());
    await page.waitForSelector('#toast.show');
    await sleep(500);
    const covered = await page.evaluate(() => {
      const box = document.getElementById('toast').getBoundingClientRect();
      return [...document.querySelectorAll('.h, h2')].filter((node) => node.offsetParent !== null).map((node) => node.getBoundingClientRect())
        .filter((r) => r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom).length;
    });
    assert.equal(covered, 0, 'headings under the toast');
    if (shotDir) {
      mkdirSync(shotDir, { recursive: true });
      await page.screenshot({ path: join(shotDir, 'toast-fa.png') });
    }
    assert.equal(await text(page, '#toast'), 'یک نشانی وارد کنید');
  });
});

test('an empty host only shows a toast', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await englishReady(page, app);
    await page.fill('#addName', 'nameless');
    await page.fill('#addHost', '   ');
    await page.click('#addBtn');
    await page.waitForSelector('#toast.show');
    assert.equal(await text(page, '#toast'), 'Enter an address');
    assert.equal((await app.state()).stats.length, 0);
    await page.waitForSelector('#toast:not(.show)', { timeout: 4000 });
  });
});

test('custom targets: added as text, only they can be removed, tabs follow', async (exe) => {
  await session(exe, async ({ app, page, target }) => {
    await englishReady(page, app);
    const evil = '<img src=x onerror="window.pwned=1">';
    await page.fill('#addName', evil);
    await page.fill('#addHost', ' 127.0.0.1:9 ');
    await page.click('#addBtn');
    await page.waitForSelector('#toast.show');
    assert.equal(await text(page, '#toast'), 'Added');
    assert.equal(await page.inputValue('#addName'), '');
    assert.equal(await page.inputValue('#addHost'), '');
    await page.waitForSelector('.tcard');
    assert.equal(await text(page, '.tcard .t-name'), evil);
    assert.equal(await text(page, '.tcard .t-host'), '127.0.0.1:9');
    assert.equal(await page.locator('#view-net img').count(), 0);
    assert.equal(await page.evaluate(() => window.pwned), undefined);

    // The remove control shows only while the pointer is over a custom card.
    assert.equal(await removeShown(page), false);
    await page.hover('.tcard');
    assert.equal(await removeShown(page), true);

    // Tabs: All, then the groups in order of first appearance.
    assert.deepEqual(await page.$$eval('#tabs .tab', (tabs) => tabs.map((b) => b.textContent)), ['All', 'Custom']);
    await page.click('#tabs .tab:has-text("Custom")');
    assert.equal(await page.locator('#tabs .tab.on').textContent(), 'Custom');
    await page.hover('.tcard');
    await page.click('.tcard .rm');
    await waitFor(async () => (await app.state()).stats.length === 0, 5000, 'removal');
    await page.waitForFunction(() => document.querySelectorAll('.tcard').length === 0);
    assert.equal(await page.locator('#tabs .tab.on').count(), 0);
    assert.deepEqual(await page.$$eval('#tabs .tab', (tabs) => tabs.map((b) => b.textContent)), ['All']);
  });
});

// Whether the remove control of the first custom card can be seen (it stays in
// the layout and in the keyboard's order while it cannot).
function removeShown(page) {
  return page.$eval('.tcard .rm', (node) => {
    const style = getComputedStyle(node);
    return style.visibility === 'visible' && style.opacity === '1';
  });
}

// Serves a fixed monitor state to the page, so its own arithmetic can be checked.
async function fixState(page, state) {
  await page.route('**/api/state', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(state) }));
}

const entry = (id, group, fields) => ({
  id, name: id, host: '127.0.0.1', port: 9, group, ip: '127.0.0.1', dns: 0, sent: 0, recv: 0, timeouts: 0, errors: 0,
  last: 0, min: 0, max: 0, avg: 0, jitter: 0, p95: 0, loss: 0, history: [], score: 0, status: 'pending', ...fields,
});

test('only cards of group custom have a remove control', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await fixState(page, { elapsed: 0, interval: 1000, running: false, timeout: 2000, stats: [
      entry('ir1', 'ir', { status: 'idle', history: null }),
      entry('c1', 'custom', { status: 'idle', history: null }),
    ] });
    await englishReady(page, app);
    await page.waitForSelector('.tcard >> nth=1');
    assert.equal(await page.locator('.tcard >> nth=0 >> .rm').count(), 0);
    assert.equal(await page.locator('.tcard >> nth=1 >> .rm').count(), 1);
    assert.deepEqual(await page.$$eval('#tabs .tab', (tabs) => tabs.map((b) => b.textContent)), ['All', 'Iran', 'Custom']);
  });
});

// 21 targets of the list and one custom one, as a player with a target of their own sees them.
async function manyCards(page, app) {
  const stats = Array.from({ length: 21 }, (_, i) => entry('ir' + i, 'ir', { status: 'idle', history: null }));
  stats.push(entry('c1', 'custom', { status: 'idle', history: null }));
  await fixState(page, { elapsed: 0, interval: 1000, running: false, timeout: 2000, stats });
  await englishReady(page, app);
  await page.waitForFunction(() => document.querySelectorAll('.tcard').length === 22);
}

test('under many cards, the speed test and adding a target are a press away from the top, both ways round', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await manyCards(page, app);
    const top = (selector) => page.$eval(selector, (node) => node.getBoundingClientRect().top);

    // Above the cards, both ways round.
    for (const [language, words] of [['en', ['Speed test', 'Add a server']], ['fa', ['تست سرعت', 'افزودن سرور']]]) {
      if (language === 'fa') {
        await page.click('#langBtn');
        await page.waitForFunction(() => document.documentElement.dir === 'rtl');
      }
      assert.deepEqual(await page.$$eval('.jump', (jumps) => jumps.map((j) => j.textContent)), words, language);
      assert.ok((await top('.jump')) < (await top('.tcard')), language);
    }
    const height = page.viewportSize().height;
    for (const [jump, card, control] of [['speedCard', '#speedCard', 'spSrc'], ['addCard', '#addCard', 'addName']]) {
      await page.evaluate(() => window.scrollTo(0, 0));
      assert.ok((await top(card)) > height, card + ' starts out of sight');
      await page.click(`[data-jump="${jump}"]`);
      const at = await top(card);
      assert.ok(at >= 0 && at < height / 2, `${card} at ${at}`);
      assert.equal(await page.evaluate(() => document.activeElement.id), control);
    }
  });
});

test('the remove control of a card is reached by the keyboard and shown without hover', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await manyCards(page, app);
    // Back from the speed test's first control to the last card's remove control, shown while it has the keyboard.
    assert.equal(await removeShown(page), false);
    await page.focus('#spSrc');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.className), 'rm');
    assert.equal(await removeShown(page), true);
    assert.equal(await page.getAttribute('.tcard .rm', 'aria-label'), 'Remove this server');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.lang === 'fa');
    assert.equal(await page.getAttribute('.tcard .rm', 'title'), 'حذف این سرور');

    // Where nothing hovers, it is always there.
    await page.focus('#langBtn');
    assert.equal(await removeShown(page), false);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    assert.equal(await page.evaluate(() => matchMedia('(hover: none)').matches), true);
    assert.equal(await removeShown(page), true);
  });
});

// The numbers and words themselves are tested in tests/web; here, that the page shows them.
test('numbers in both languages; words without a text show as they came', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await fixState(page, { elapsed: 0, interval: 1000, running: true, timeout: 2000, stats: [
      entry('a', 'lan', { status: 'weird', sent: 1, recv: 1, last: 12.34 }),
    ] });
    await englishReady(page, app);
    await page.waitForSelector('.tcard');
    assert.equal(await text(page, '.tcard .fig:last-child span'), 'weird');
    assert.deepEqual(await page.$$eval('#tabs .tab', (tabs) => tabs.map((b) => b.textContent)), ['All', 'lan']);
    assert.equal(await text(page, '.tcard .t-last .num'), '12.3');
    await page.click('#langBtn');
    assert.equal(await text(page, '.tcard .t-last .num'), '۱۲٫۳');
  });
});

// The rules behind these figures are tested case by case in tests/web/monitor.test.mjs.
test('totals, verdict and advice as the page shows them', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await englishReady(page, app);
    await fixState(page, { elapsed: 65, interval: 1000, running: true, timeout: 2000, stats: [
      entry('a', 'ir', { sent: 10, recv: 10, avg: 20.25, jitter: 1, score: 90, status: 'great' }),
      entry('b', 'intl', { sent: 10, loss: 100, score: 0, status: 'down' }),
    ] });
    await page.waitForFunction(() => document.getElementById('gaugeNum').textContent === '45');
    const seen = await page.evaluate(() => ({
      avg: document.getElementById('kAvg').textContent,
      jit: document.getElementById('kJit').textContent,
      loss: document.getElementById('kLoss').textContent,
      to: document.getElementById('kTo').textContent,
      verdict: document.getElementById('verdict').textContent,
      advice: document.getElementById('advice').textContent,
    }));
    assert.deepEqual(seen, {
      avg: '20.3', jit: '1', loss: '50', to: '0', verdict: 'Fair connection',
      advice: 'Packet loss is high; the modem, Wi-Fi or your provider is the likely cause. '
        + 'Domestic targets are fine but international ones are degraded; likely an international link disruption.',
    });
    assert.equal(await text(page, '#clock'), '01:05');
    // Each group card has its own totals; a group without targets has dashes and an empty bar.
    assert.equal(await text(page, '.gcard[data-group="ir"] .g-avg'), '20.3');
    assert.equal(await text(page, '.gcard[data-group="intl"] .g-loss'), '100');
    assert.equal(await page.evaluate(() => document.querySelector('.gcard[data-group="ir"] .bar i').style.width), '90%');
    assert.equal(await text(page, '.gcard[data-group="game"] .g-avg'), '—');
    assert.equal(await page.evaluate(() => document.querySelector('.gcard[data-group="game"] .bar i').style.width), '0%');
  });
});

// The line as a player sees it when the resolver fails: most names in "DNS error" with nothing sent.
test('group summaries count the hosts in DNS error and say so, both languages; screenshots', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await englishReady(page, app);
    const lost = (id, group) => entry(id, group, { host: id + '.example', ip: '', status: 'dns-fail' });
    const answers = (id, group) => entry(id, group, { sent: 30, recv: 30, avg: 41.5, jitter: 2, score: 93, status: 'great' });
    await fixState(page, { elapsed: 40, interval: 1000, running: true, timeout: 2000, stats: [
      ...['ir1', 'ir2', 'ir3', 'ir4', 'ir6'].map((id) => lost(id, 'ir')), answers('ir5', 'ir'),
      ...['in1', 'in4', 'in5', 'in6'].map((id) => lost(id, 'intl')), answers('in2', 'intl'), answers('in3', 'intl'),
      ...Array.from({ length: 10 }, (_, i) => lost('g' + (i + 1), 'game')),
      answers('c1', 'custom'),
    ] });
    const notes = () => page.$$eval('.gcard', (cards) => cards.map((card) => {
      const note = card.querySelector('.g-dns');
      return [card.dataset.group, card.querySelector('.g-avg').textContent, note.hidden ? null : note.textContent];
    }));
    await page.waitForFunction(() => !document.querySelector('.gcard[data-group="game"] .g-dns').hidden);
    assert.deepEqual(await notes(), [
      ['ir', '41.5', '5 of 6 hosts: DNS error'],
      ['intl', '41.5', '4 of 6 hosts: DNS error'],
      ['game', '—', '10 of 10 hosts: DNS error'],
    ]);
    if (shotDir) await shoot(page, 'dashboard-dns-en.png');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.deepEqual(await notes(), [
      ['ir', '۴۱٫۵', '۵ از ۶ میزبان: خطای DNS'],
      ['intl', '۴۱٫۵', '۴ از ۶ میزبان: خطای DNS'],
      ['game', '—', '۱۰ از ۱۰ میزبان: خطای DNS'],
    ]);
    if (shotDir) await shoot(page, 'dashboard-dns-fa.png');

    // Once the names resolve again the note goes.
    await page.unroute('**/api/state');
    await fixState(page, { elapsed: 50, interval: 1000, running: true, timeout: 2000, stats: [answers('ir1', 'ir')] });
    await page.waitForFunction(() => document.querySelector('.gcard[data-group="ir"] .g-dns').hidden);
    assert.deepEqual((await notes())[0], ['ir', '۴۱٫۵', null]);
  });
});

test('names that never resolve: the verdict tells a resolver that fails from a line that is down, both languages', async (exe) => {
  // [what the address target is, the verdict in English, in Persian]
  const cases = [
    ['open', 'Names do not resolve: the resolver is down or filtered', 'نام‌ها ترجمه نمی‌شوند: سرور DNS قطع است یا فیلتر شده'],
    ['refused', 'No connection', 'اتصال برقرار نیست'],
  ];
  for (const [kind, english, persian] of cases) {
    await session(exe, async ({ app, page, target }) => {
      // Names under .invalid fail their lookup without a packet leaving.
      for (const name of ['a', 'b', 'c']) await app.post('/api/add', { name, host: `${name}.invalid:443` });
      await target(kind, 'By address');
      await englishReady(page, app);
      await page.waitForSelector('.tcard >> nth=3');
      await page.click('#runBtn');
      // The address has answered (open) or been tried (refused): a probe sent but not yet answered is
      // still "measuring" on a busy machine.
      await waitFor(async () => {
        const { stats } = await app.state();
        const byAddress = stats.find((s) => s.name === 'By address');
        const settled = kind === 'open' ? byAddress?.recv > 0 : byAddress?.sent > 0;
        return stats.filter((s) => s.status === 'dns-fail').length === 3 && settled;
      }, 15000, 'three failed lookups and a probe by address');
      await waitFor(async () => {
        await page.evaluate(dashboardPoll);
        return (await text(page, '#verdict')) === english;
      }, 5000, 'the verdict');
      assert.equal(await text(page, '#verdict'), english, kind);
      const shot = kind === 'open' ? 'dashboard-names' : 'dashboard-down';
      if (shotDir) {
        mkdirSync(shotDir, { recursive: true });
        await shoot(page, `${shot}-en.png`);
      }
      await page.click('#langBtn');
      assert.equal(await text(page, '#verdict'), persian, kind);
      if (shotDir) await shoot(page, `${shot}-fa.png`);
      await page.click('#runBtn');
    });
  }
});

test('settings are sent with the page defaults changed and a toast asks to start again', async (exe) => {
  await session(exe, async ({ app, page, target }) => {
    await target('open', 'Open port');
    await englishReady(page, app);
    assert.equal(await page.inputValue('#cfgInterval'), '1000');
    assert.equal(await page.inputValue('#cfgTimeout'), '2000');
    await page.click('#runBtn');
    await waitFor(async () => (await app.state()).running, 5000, 'start');
    await page.selectOption('#cfgInterval', '2000');
    await page.selectOption('#cfgTimeout', '3000');
    await page.click('#cfgApply');
    await page.waitForSelector('#toast.show');
    assert.equal(await text(page, '#toast'), 'Settings applied — start again');
    const state = await app.state();
    assert.equal(state.interval, 2000);
    assert.equal(state.timeout, 3000);
    assert.equal(state.running, false);
    await waitForLabel(page, '#runBtn', '[play] Start');
  });
});

// The report as the page must write it, built here from the same state.
function expectedReport(stats) {
  const replied = stats.filter((s) => s.recv > 0);
  const sent = stats.reduce((n, s) => n + s.sent, 0);
  const recv = stats.reduce((n, s) => n + s.recv, 0);
  const mean = (xs) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : NaN);
  const probed = stats.filter((s) => s.sent > 0);
  const score = probed.length ? Math.round(mean(probed.map((s) => s.score))) : NaN;
  const avg = mean(replied.map((s) => s.avg));
  const jitter = mean(replied.map((s) => s.jitter));
  const loss = sent ? ((sent - recv) / sent) * 100 : NaN;
  const timeouts = stats.reduce((n, s) => n + s.timeouts, 0);
  const one = (x, unit) => (Number.isNaN(x) ? '—' : x.toFixed(1) + unit);
  let body = `Score: ${Number.isNaN(score) ? '—' : score} | Avg: ${one(avg, 'ms')} | Jitter: ${one(jitter, 'ms')} | Loss: ${one(loss, '%')} | Timeouts: ${timeouts}\n\n`;
  body += 'Name,Group,Host,IP,DNS ms,Avg,Min,Max,P95,Jitter,Loss %,Sent,Timeouts,Score,Status\n';
  const statusWords = {
    great: 'Great', good: 'Good', fair: 'Fair', poor: 'Poor', down: 'Down', pending: 'Pending', idle: '—', 'dns-fail': 'DNS error',
  };
  const quoted = (text) => `"${text.replace(/"/g, '""')}"`;
  const field = (v) => {
    if (typeof v === 'string' && /^[=+\-@\t\r]/.test(v)) return quoted("'" + v);
    return /[",\r\n]/.test(String(v)) ? quoted(String(v)) : String(v);
  };
  for (const s of stats) {
    const answered = (v) => (s.recv > 0 ? v : '—');
    const probedOnly = (v) => (s.sent > 0 ? v : '—');
    body += [s.name, s.group, `${s.host}:${s.port}`, s.ip, s.dns, answered(s.avg), answered(s.min), answered(s.max),
      answered(s.p95), answered(s.jitter), probedOnly(s.loss), s.sent, s.timeouts, probedOnly(s.score),
      statusWords[s.status]].map(field).join(',') + '\n';
  }
  return body;
}

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#reportBtn')]);
  assert.equal(file.suggestedFilename(), 'osprell-linkweft-report.csv');
  return readFileSync(await file.path());
}

function checkReport(bytes, stats, version) {
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'byte-order mark');
  const content = bytes.subarray(3).toString('utf8');
  const firstEnd = content.indexOf('\n');
  // The title carries the date, which may hold a comma: then it is one quoted field.
  const title = content.slice(0, firstEnd);
  const end = ' — version ' + version.replace(/\./g, '\\.');
  assert.match(title, new RegExp(`^OSPRELL LinkWeft Report — [^",]*\\d[^",]*${end}$|^"OSPRELL LinkWeft Report — [^"]*,[^"]*\\d[^"]*${end}"$`));
  assert.equal(content.slice(firstEnd + 1), expectedReport(stats));
}

test('the report file, before and after measuring, byte for byte', async (exe) => {
  await session(exe, async ({ app, page, target }) => {
    // A name with a comma and quotes stays in its own field.
    await target('open', 'Open, "main" port');
    await target('refused', 'Refused port');
    await englishReady(page, app);
    await page.waitForSelector('.tcard >> nth=1');

    const before = await download(page);
    checkReport(before, (await app.state()).stats, await programVersion(app));
    assert.match(before.toString('utf8'), /\nScore: — \| Avg: — \| Jitter: — \| Loss: — \| Timeouts: 0\n/);

    await page.click('#runBtn');
    await waitFor(async () => (await app.state()).stats.every((s) => s.sent >= 3), 10000, 'three probes each');
    await page.click('#runBtn');
    await waitFor(async () => !(await app.state()).running, 5000, 'stop');
    const stats = (await app.state()).stats;
    // The page's poll, after the program stopped: its state is the final one.
    await page.evaluate(dashboardPoll);
    const after = await download(page);
    checkReport(after, stats, await programVersion(app));
  });
});

const enNumber = new Intl.NumberFormat('en-US', { maximumFractionDigits: 1 });
const faNumber = new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 1 });

// The speed routes answered by the test: starts and stops counted, the state
// whatever `current` holds when the page asks. Set up before the page opens,
// which asks for the state at once.
// afterStop, when set, is the state from the stop request on.
async function fakeSpeed(page, current) {
  const fake = { current, afterStop: null, starts: [], stops: 0, polls: 0 };
  const ok = { contentType: 'application/json', body: '"ok"\n' };
  await page.route('**/api/speed/start', (route) => {
    fake.starts.push(route.request().postDataJSON());
    route.fulfill(ok);
  });
  await page.route('**/api/speed/stop', (route) => {
    fake.stops++;
    if (fake.afterStop) fake.current = fake.afterStop;
    route.fulfill(ok);
  });
  await page.route('**/api/speed/state', (route) => {
    fake.polls++;
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(fake.current) + '\n' });
  });
  return fake;
}

// One point per 250 ms from `from` to `to` seconds, the rate climbing to `rate`.
function ramp(from, to, key, rate) {
  const points = [];
  for (let t = from; t <= to + 1e-9; t += 0.25) {
    const rise = Math.min(1, (t - from + 0.25) / 3);
    points.push({ t, down: key === 'down' ? Math.round(rate * rise * 10) / 10 : 0, up: key === 'up' ? Math.round(rate * rise * 10) / 10 : 0 });
  }
  return points;
}

const idleState = { running: false, phase: '', src: '', elapsed: 0 };
const pingState = {
  running: true, phase: 'ping', src: 'Cloudflare', elapsed: 1, series: [], pings: [{ t: 0.2, phase: 'ping', ms: 23.1 }],
};
const downState = {
  running: true, phase: 'download', src: 'Cloudflare', elapsed: 7, mbps: 61.3, series: ramp(2.25, 7, 'down', 61.3),
  pings: [{ t: 0.2, phase: 'ping', ms: 23.1 }, { t: 5.4, phase: 'download' }], idle: 23, jitter: 1.5,
};
const upState = {
  ...downState, phase: 'upload', elapsed: 17, mbps: 87.4, upMbps: 18.9,
  series: [...ramp(2.25, 12, 'down', 87.4), ...ramp(12.25, 17, 'up', 18.9)], loaded: 61.2, streams: 4,
};
const doneState = {
  running: false, phase: 'done', src: 'Cloudflare', elapsed: 22.4, mbps: 87.4, upMbps: 18.9,
  series: [...ramp(2.25, 12, 'down', 87.4), ...ramp(12.25, 22, 'up', 18.9)], pings: downState.pings,
  idle: 23, loaded: 61.2, upLoaded: 410.5, bloat: 387.5, grade: 'F',
  quality: { gaming: 'poor', streaming: 'good', calls: 'average' }, jitter: 1.5, loss: 0.0125, streams: 4, upStreams: 3,
  rpm: 980, upRpm: 146, rpmConfidence: 'high', upLoss: 0.0021,
};

// In the page: what the card shows, its chart's points per line, and its bar.
const cardView = () => {
  const $ = (id) => document.getElementById(id);
  const points = (id) => $(id).getAttribute('points').split(' ').filter(Boolean).length;
  return {
    phase: $('spLive').hidden ? null : $('spPhase').textContent,
    clock: $('spClock').textContent,
    bar: $('spBar').style.width,
    down: $('spVal').textContent,
    up: $('spUpVal').textContent,
    chart: [points('spChartDown'), points('spChartUp')],
  };
};

// The speed card alone, once its bar has moved to where it stands.
async function shootCard(page, name) {
  if (!shotDir) return;
  await sleep(500);
  await page.locator('.card', { has: page.locator('#spRun') }).screenshot({ path: join(shotDir, name) });
}

async function qualityLinesShown(page) {
  return page.$$eval('#spQLines .sp-q', (rows) => rows.map((row) => [...row.children].map((c) => c.textContent)));
}

// Clicks Run and waits until the page has drawn the state that followed:
// the button stays disabled until then.
async function startFake(page) {
  await page.click('#spRun');
  await page.waitForFunction(() => !document.getElementById('spRun').disabled);
}

test('speed card: a test as it runs and as it ends, from the states the program sends, both languages', async (exe) => {
  await session(exe, async ({ app, page }) => {
    const fake = await fakeSpeed(page, idleState);
    await englishReady(page, app);
    assert.equal(await text(page, '.card .h[data-t="speed"]'), 'Speed test');
    assert.deepEqual(await page.evaluate(cardView), {
      phase: null, clock: '', bar: '', down: '—', up: '—', chart: [0, 0],
    });
    assert.equal(await label(page, '#spRun'), '[bolt] Run');

    fake.current = pingState;
    await page.waitForFunction(() => document.querySelectorAll('#spSrc option').length === 4);
    await startFake(page);
    assert.deepEqual(fake.starts, [{ src: 'Cloudflare' }]);
    await waitForLabel(page, '#spRun', '[stop] Stop');
    assert.deepEqual(await page.evaluate(cardView), {
      phase: 'Measuring idle ping…', clock: '1 s', bar: '4.5%', down: '—', up: '—', chart: [0, 0],
    });

    // The page keeps asking while the test runs.
    fake.current = downState;
    await page.waitForFunction(() => document.getElementById('spVal').textContent === '61.3');
    assert.deepEqual(await page.evaluate(cardView), {
      phase: 'Downloading…', clock: '7 s', bar: '31.8%', down: '61.3', up: '—', chart: [20, 0],
    });
    assert.equal(await page.isVisible('#spLoad'), true);
    assert.deepEqual([await text(page, '#spIdle'), await text(page, '#spLoaded')], ['23', '—']);
    assert.equal(await page.isVisible('#spGradeBox'), false);
    assert.equal(await page.isVisible('#spQuality'), false);

    fake.current = upState;
    await page.waitForFunction(() => document.getElementById('spUpVal').textContent === '18.9');
    assert.deepEqual(await page.evaluate(cardView), {
      phase: 'Uploading…', clock: '17 s', bar: '77.3%', down: '87.4', up: '18.9', chart: [40, 20],
    });
    await shootCard(page, 'speed-running-en.png');

    fake.current = doneState;
    await waitForLabel(page, '#spRun', '[bolt] Run');
    assert.deepEqual(await page.evaluate(cardView), {
      phase: 'Test finished', clock: '22.4 s', bar: '100%', down: '87.4', up: '18.9', chart: [40, 40],
    });
    assert.equal(await text(page, '#spHint'), 'Cloudflare');
    assert.deepEqual(await Promise.all(['#spIdle', '#spLoaded', '#spUpLoaded', '#spGrade'].map((id) => text(page, id))),
      ['23', '61.2', '410.5', 'F']);
    assert.equal(await text(page, '#spBloat'), 'Delay grows by 387.5 ms under load: games are unplayable while the line '
      + 'is busy. A router with SQM (cake or fq_codel) helps.');
    assert.equal(await text(page, '#spMore'),
      'jitter 1.5 ms · ping loss 1.3% · loss seen by the test 0.2% · 4 download streams · 3 upload streams');
    assert.equal(await text(page, '#spRpm'), 'download 980 RPM (fair) · upload 146 RPM (poor)');
    assert.deepEqual(await qualityLinesShown(page),
      [['Gaming', 'Poor'], ['Video streaming', 'Good'], ['Voice and video calls', 'Average']]);
    assert.equal(await text(page, '#spAdvice'), 'For smoother games: stop uploads (cloud backup, torrents, file sending) '
      + 'while you play, enable SQM or QoS on the router, and use a cable instead of Wi-Fi.');
    assert.equal(await page.isVisible('#spErrors'), false);
    await shootCard(page, 'speed-done-en.png');

    // A finished test is asked for no more.
    const polls = fake.polls;
    await sleep(1200);
    assert.equal(fake.polls, polls, 'no polls after the end');

    await page.click('#langBtn');
    assert.deepEqual(await page.evaluate(cardView), {
      phase: 'پایان تست', clock: '۲۲٫۴ ثانیه', bar: '100%', down: '۸۷٫۴', up: '۱۸٫۹', chart: [40, 40],
    });
    assert.equal(await label(page, '#spRun'), '[bolt] اجرا');
    assert.deepEqual(await Promise.all(['#spIdle', '#spLoaded', '#spUpLoaded'].map((id) => text(page, id))),
      ['۲۳', '۶۱٫۲', '۴۱۰٫۵']);
    assert.equal(await text(page, '#spMore'),
      'جیتر ۱٫۵ میلی‌ثانیه · اتلاف پینگ ۱٫۳٪ · اتلافی که آزمون دید ۰٫۲٪ · ۴ جریان دانلود · ۳ جریان آپلود');
    assert.equal(await text(page, '#spRpm'), 'دانلود ۹۸۰ RPM (متوسط) · آپلود ۱۴۶ RPM (ضعیف)');
    assert.deepEqual(await qualityLinesShown(page), [['بازی', 'ضعیف'], ['تماشای ویدیو', 'خوب'], ['تماس صوتی و تصویری', 'متوسط']]);
    assert.match(await text(page, '#spAdvice'), /^برای بازی روان‌تر: .*SQM یا QoS.*کابل/);
    await shootCard(page, 'speed-done-fa.png');

    // The page is in Persian: so is the report's header.
    const report = (await download(page)).subarray(3).toString('utf8').split('\n');
    assert.deepEqual(report.slice(-3), [
      'سرور تست سرعت,Mbps,بایت,ثانیه,پینگ عادی (ms),پینگ زیر بار (ms),افزایش تأخیر (ms),نمره,آپلود Mbps,'
        + 'پینگ هنگام آپلود (ms),جیتر (ms),اتلاف پینگ ٪,جریان‌ها,جریان‌های آپلود,نامطمئن,بازی,تماشای ویدیو,تماس,خطا,خطای آپلود',
      'Cloudflare,87.4,,,23,61.2,387.5,F,18.9,410.5,1.5,1.3,4,3,,poor,good,average,,',
      '',
    ]);
  });
});

test('speed card: grades and their colours, uncertain grades, errors per direction, download only', async (exe) => {
  await session(exe, async ({ app, page }) => {
    const fake = await fakeSpeed(page, idleState);
    await englishReady(page, app);
    const colorOf = (css) => page.evaluate((value) => {
      const sample = document.createElement('i');
      sample.style.color = value;
      document.body.append(sample);
      const color = getComputedStyle(sample).color;
      sample.remove();
      return color;
    }, css);

    fake.current = { ...doneState, grade: 'D', bloat: 250.5, upLoaded: 273.5, quality: { gaming: 'average', streaming: 'great', calls: 'good' } };
    await startFake(page);
    assert.equal(await text(page, '#spGrade'), 'D');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('spGrade')).color), await colorOf('var(--poor)'));
    assert.equal(await text(page, '#spBloat'), 'Delay grows by 250.5 ms under load: games lag badly whenever the line '
      + 'is busy. A router with SQM (cake or fq_codel) helps.');
    assert.equal(await page.isVisible('#spAdvice'), false, 'no advice while gaming is average');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#spQLines .pill')).color), await colorOf('var(--fair)'));

    // [state, grade shown, the line under it]
    const { grade: _, ...ungraded } = doneState;
    const cases = [
      [{ ...ungraded, uncertain: 'rising' }, '?', 'The grade is uncertain: the rate was still rising when the test ended, so the line may never have been full.'],
      [{ ...ungraded, uncertain: 'unfilled' }, '?', 'The grade is uncertain: the test streams never filled the line, so the delay under real load was not seen.'],
      [{ ...doneState, grade: '<b>x</b>' }, null, ''],
    ];
    for (const [state, grade, line] of cases) {
      fake.current = state;
      await startFake(page);
      assert.equal(await page.isVisible('#spGradeBox'), grade !== null, JSON.stringify(state.uncertain));
      if (grade) assert.equal(await text(page, '#spGrade'), grade);
      assert.equal(await text(page, '#spBloat'), line);
    }

    // A source without upload: no upload rate, no loaded ping while uploading.
    fake.current = {
      running: false, phase: 'done', src: 'Hetzner (DE)', elapsed: 12.3, mbps: 35, series: ramp(2.25, 12, 'down', 35),
      idle: 41, loaded: 44, bloat: 3, grade: 'A+', upError: 'download only', quality: { gaming: 'good', streaming: 'great', calls: 'great' },
    };
    await startFake(page);
    assert.deepEqual(await page.evaluate(cardView), {
      phase: 'Test finished', clock: '12.3 s', bar: '100%', down: '35', up: '—', chart: [40, 0],
    });
    assert.equal(await page.evaluate(() => document.getElementById('spUpBox').classList.contains('off')), true);
    assert.equal(await page.isVisible('#spUpLoadedBox'), false);
    assert.equal(await text(page, '#spUpErr'), 'This server offers download only; upload is not measured.');
    assert.equal(await page.isVisible('#spDownErr'), false);
    // A note, not an error.
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('spUpErr')).color), await colorOf('var(--mut)'));

    // Each direction's failure on its own; the program's texts stay text.
    fake.current = {
      running: false, phase: 'done', src: '<i>Cloudflare</i>', elapsed: 14.1, upMbps: 9.5, error: '<b>connection refused</b>',
      upError: 'HTTP 403', series: ramp(12.25, 14, 'up', 9.5), idle: 20,
    };
    await startFake(page);
    assert.equal(await label(page, '#spVal'), '[cross]');
    assert.equal(await text(page, '#spUpVal'), '9.5');
    assert.equal(await text(page, '#spHint'), '<i>Cloudflare</i>');
    // In the page's words; the client's own text is the line's title.
    assert.equal(await text(page, '#spDownErr'), 'Download failed: the server refused the connection');
    assert.equal(await text(page, '#spUpErr'), 'Upload failed: the server answered with an error');
    assert.deepEqual(await page.$$eval('#spErrors div', (lines) => lines.map((line) => line.title)),
      ['<b>connection refused</b>', 'HTTP 403']);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('spUpErr')).color), await colorOf('var(--poor)'));
    assert.equal(await page.locator('#spErrors b, #spHint i').count(), 0);
    await page.click('#langBtn');
    assert.equal(await text(page, '#spDownErr'), 'دانلود ناموفق بود: سرور اتصال را نپذیرفت');
    assert.equal(await text(page, '#spUpErr'), 'آپلود ناموفق بود: سرور با خطا پاسخ داد');
    assert.equal((await download(page)).subarray(3).toString('utf8').split('\n').at(-2),
      '<i>Cloudflare</i>,,,,20,,,,9.5,,,,,,,,,,<b>connection refused</b>,HTTP 403');

    // Nothing measured: the old hint, and no speed lines in the report.
    fake.current = {
      running: false, phase: 'done', src: 'Cloudflare', elapsed: 0.3, mbps: 0, upMbps: 0, series: [{ t: 0.25, down: 0, up: 0 }],
      pings: [], error: 'refused', upError: 'refused',
    };
    await startFake(page);
    assert.deepEqual([await label(page, '#spVal'), await label(page, '#spUpVal')], ['[cross]', '[cross]']);
    assert.equal(await text(page, '#spHint'), 'خطا: سرور در دسترس نیست. سرور دیگری را امتحان کنید.');
    // A failed test is not a finished one: its word, and its bar where it ended.
    assert.deepEqual(await page.evaluate(cardView), {
      phase: 'تست ناموفق بود', clock: '۰٫۳ ثانیه', bar: '1.4%', down: '', up: '', chart: [1, 0],
    });
    assert.equal(await page.evaluate(() => document.getElementById('spLive').classList.contains('failed')), true);
    assert.doesNotMatch((await download(page)).toString('utf8'), /Speed server|سرور تست سرعت/);
    assert.equal(fake.starts.length, 7);
  });
});

test('speed card: a test running before the page opened is picked up, and Stop stops it', async (exe) => {
  await session(exe, async ({ app, page }) => {
    const fake = await fakeSpeed(page, { ...downState, src: 'OVH (FR)' });
    await englishReady(page, app);
    await waitForLabel(page, '#spRun', '[stop] Stop');
    assert.equal(await page.inputValue('#spSrc'), 'OVH (FR)');
    assert.equal((await page.evaluate(cardView)).phase, 'Downloading…');
    // Stopped only once the stop is asked for: a poll in between must not end the test first.
    fake.afterStop = { ...downState, src: 'OVH (FR)', phase: 'stopped', running: false, elapsed: 7.2 };
    await page.click('#spRun');
    await waitForLabel(page, '#spRun', '[bolt] Run');
    assert.equal(fake.stops, 1);
    assert.deepEqual(fake.starts, []);
    assert.deepEqual(await page.evaluate(cardView), {
      phase: 'Test stopped', clock: '7.2 s', bar: '32.7%', down: '61.3', up: '—', chart: [20, 0],
    });
    // A start the program refuses says so.
    await page.unroute('**/api/speed/start');
    await page.route('**/api/speed/start', (route) => route.fulfill({ status: 400, contentType: 'text/plain', body: 'src\n' }));
    await page.click('#spRun');
    await page.waitForFunction(() => document.getElementById('spHint').textContent === 'The test did not start; pick another server.');
  });
});

// Waits for the program to end the test just started, then for the page to
// show a state read after its start (the button stays disabled until then)
// in which nothing runs. The state as the program ended it.
async function speedEnded(app, page, limit = 40000) {
  const state = await waitFor(async () => {
    const now = await app.get('/api/speed/state');
    return now.running === false && now.phase !== '' ? now : null;
  }, limit, 'the end of the speed test');
  await page.waitForFunction(() => {
    const button = document.getElementById('spRun');
    return !button.disabled && !button.classList.contains('stop');
  });
  return state;
}

test('speed test through the real program: a source out of reach fails at once', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await englishReady(page, app);
    await page.waitForFunction(() => document.querySelectorAll('#spSrc option').length === 4);
    assert.deepEqual(await page.$$eval('#spSrc option', (o) => o.map((x) => x.value)),
      ['Cloudflare', 'Hetzner (DE)', 'OVH (FR)', 'Linode (DE)']);
    // Inside the test's network namespace the download fails at once.
    await page.click('#spRun');
    const state = await speedEnded(app, page, 15000);
    assert.equal(state.phase, 'done');
    assert.ok(state.error, JSON.stringify(state));
    assert.equal(await label(page, '#spVal'), '[cross]');
    // No name resolves there: no other source would do better.
    assert.equal((await page.evaluate(cardView)).phase, 'Test failed');
    assert.equal(await text(page, '#spHint'), 'No test server can be reached: the connection or DNS is down.');
    assert.equal(await text(page, '#spDownErr'), 'Download failed: the server\'s name does not resolve');
    assert.equal(await page.getAttribute('#spDownErr', 'title'), state.error);
    assert.equal(await label(page, '#spUpVal'), '[cross]');
    assert.equal(await text(page, '#spUpErr'), 'Upload failed: the server\'s name does not resolve');
    await page.click('#langBtn');
    assert.equal(await text(page, '#spHint'), 'هیچ سرور تستی در دسترس نیست: اتصال اینترنت یا DNS قطع است.');
    assert.equal(await text(page, '#spDownErr'), 'دانلود ناموفق بود: نام سرور به نشانی ترجمه نشد');
  });
});

test('speed test through the real program: download and upload from a loopback Cloudflare, live, both languages', async (exe) => {
  const source = await loopbackSpeedSource(exe);
  try {
    await session(source.exe, async ({ app, page }) => {
      await englishReady(page, app);
      await page.waitForFunction(() => document.querySelectorAll('#spSrc option').length === 4);
      await page.selectOption('#spSrc', uploadSourceName);
      await page.click('#spRun');
      await waitForLabel(page, '#spRun', '[stop] Stop');
      // While it runs: the download's rate and chart grow, then the upload's.
      await page.waitForFunction(() => document.getElementById('spPhase').textContent.startsWith('Downloading…')
        && document.getElementById('spChartDown').getAttribute('points').split(' ').length >= 4, null, { timeout: 10000 });
      const during = await page.evaluate(cardView);
      assert.match(during.down, /^[\d,.]+$/);
      // The streams opened so far, as the live series counts them.
      assert.match(during.phase, /^Downloading… · \d+ download streams?$/);
      assert.ok(parseFloat(during.bar) > 9 && parseFloat(during.bar) < 55, during.bar);
      await page.waitForFunction(() => document.getElementById('spPhase').textContent.startsWith('Uploading…')
        && document.getElementById('spChartUp').getAttribute('points').split(' ').length >= 4, null, { timeout: 20000 });
      await shootCard(page, 'speed-live-en.png');
      const r = await speedEnded(app, page);
      assert.equal(r.phase, 'done', JSON.stringify(r));
      assert.equal(r.src, uploadSourceName);
      assert.ok(r.mbps > 0 && r.upMbps > 0, JSON.stringify(r));
      assert.ok(source.requests.some((q) => q.method === 'GET' && q.path === '/__down'), 'download asked');
      assert.ok(source.requests.some((q) => q.method === 'POST' && q.path === '/__up' && q.bytes > 0), 'upload sent');

      const after = await page.evaluate(cardView);
      assert.deepEqual([after.phase, after.bar, after.down, after.up], ['Test finished', '100%', enNumber.format(r.mbps), enNumber.format(r.upMbps)]);
      assert.ok(after.chart[0] >= 20 && after.chart[1] >= 20, JSON.stringify(after.chart));
      assert.deepEqual([await text(page, '#spIdle'), await text(page, '#spLoaded'), await text(page, '#spUpLoaded')],
        [r.idle, r.loaded, r.upLoaded].map((v) => enNumber.format(v)));
      if (r.grade) assert.equal(await text(page, '#spGrade'), r.grade);
      else assert.match(await text(page, '#spBloat'), /^The grade is uncertain: /);
      const levels = { bad: 'Bad', poor: 'Poor', average: 'Average', good: 'Good', great: 'Great' };
      assert.deepEqual(await qualityLinesShown(page), [
        ['Gaming', levels[r.quality.gaming]], ['Video streaming', levels[r.quality.streaming]],
        ['Voice and video calls', levels[r.quality.calls]]]);
      await shootCard(page, 'speed-real-en.png');

      await page.click('#langBtn');
      assert.deepEqual((await page.evaluate(cardView)).down, faNumber.format(r.mbps));
      assert.equal(await text(page, '#spUpLoaded'), faNumber.format(r.upLoaded));
      assert.equal((await qualityLinesShown(page))[0][0], 'بازی');
      await shootCard(page, 'speed-real-fa.png');

      const line = (await download(page)).subarray(3).toString('utf8').split('\n').at(-2).split(',');
      assert.deepEqual(line.slice(0, 2), [uploadSourceName, String(r.mbps)]);
      assert.deepEqual(line.slice(8, 10), [String(r.upMbps), String(r.upLoaded)]);
    });
  } finally {
    source.close();
  }
});

test('speed test through the real program: a download-only source, and a stop mid-test picked up after a reload', async (exe) => {
  const source = await loopbackSpeedSource(exe);
  try {
    await session(source.exe, async ({ app, page }) => {
      await englishReady(page, app);
      await page.waitForFunction(() => document.querySelectorAll('#spSrc option').length === 4);
      await page.selectOption('#spSrc', sourceName);
      await page.click('#spRun');
      const r = await speedEnded(app, page);
      assert.equal(r.phase, 'done', JSON.stringify(r));
      assert.equal(r.upError, 'download only');
      assert.ok(r.mbps > 0, JSON.stringify(r));
      assert.ok(source.requests.length >= 2 && source.requests.every((q) => q.method === 'GET' && q.path === '/100MB-frankfurt.bin'),
        JSON.stringify(source.requests));
      assert.deepEqual((await page.evaluate(cardView)).up, '—');
      assert.equal(await text(page, '#spUpErr'), 'This server offers download only; upload is not measured.');
      assert.equal(await page.isVisible('#spUpLoadedBox'), false);

      // Started, then the page reloaded during the download: it shows the running test and stops it.
      await page.selectOption('#spSrc', uploadSourceName);
      await page.click('#spRun');
      await waitFor(async () => (await app.get('/api/speed/state')).phase === 'download', 10000, 'the download');
      await page.reload();
      await waitForLabel(page, '#spRun', '[stop] Stop');
      await page.waitForFunction(() => document.getElementById('spSrc').value === 'Cloudflare');
      await page.click('#spRun');
      await waitForLabel(page, '#spRun', '[bolt] Run', { timeout: 5000 });
      const stopped = await app.get('/api/speed/state');
      assert.equal(stopped.phase, 'stopped', JSON.stringify(stopped));
      assert.equal(stopped.running, false);
      assert.equal((await page.evaluate(cardView)).phase, 'Test stopped');
      // Every stream ends with the stop.
      await waitFor(() => source.openStreams() === 0, 5000, 'the streams closed');
    });
  } finally {
    source.close();
  }
});

test('connection line and the game view hiding the dashboard controls', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await englishReady(page, app);
    // No route off this namespace: no public address, and no local one either.
    await page.waitForFunction(() => document.getElementById('conn').textContent !== '…', null, { timeout: 15000 });
    assert.equal(await text(page, '#conn'), 'Public IP: unknown · Local: —');
    await page.click('#langBtn');
    assert.equal(await text(page, '#conn'), 'آی‌پی عمومی: نامشخص · محلی: —');

    await page.click('[data-view="game"]');
    for (const id of ['#clock', '#runBtn', '#reportBtn']) assert.equal(await page.isVisible(id), false, id);
    assert.deepEqual(await page.evaluate(() => ['view-net', 'view-game'].map((id) => document.getElementById(id).hidden)), [true, false]);
    assert.equal(await page.locator('.nav-item.on').getAttribute('data-view'), 'game');
    await page.click('[data-view="net"]');
    for (const id of ['#clock', '#runBtn', '#reportBtn']) assert.equal(await page.isVisible(id), true, id);
  });
});

test('motion rests while the window has no focus and when less motion is asked for', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await open(page, app);
    const pulsing = () => page.waitForFunction(() => document.querySelector('.logo-dot').style.transform !== '');
    const resting = () => page.waitForFunction(() => document.querySelector('.logo-dot').style.transform === '');
    // A digest of the web's pixels, to see whether it moved.
    const web = () => page.evaluate(() => {
      const canvas = document.getElementById('bg');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let sum = 0;
      for (let i = 3; i < data.length; i += 4) sum = (sum * 31 + data[i] * (i % 9973)) % 1000000007;
      return sum;
    });
    await pulsing();

    // Another window in front: without Playwright's focus emulation the page gets a real blur.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
    const front = await page.context().newPage();
    await front.bringToFront();
    await page.waitForFunction(() => !document.hasFocus());
    await resting();
    const still = await web();
    await sleep(1500);
    assert.equal(await web(), still, 'the web moved without focus');
    assert.equal(await page.evaluate(() => document.querySelector('.logo-dot').style.transform), '');

    await front.close();
    await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    await page.bringToFront();
    await pulsing();
    await waitFor(async () => (await web()) !== still, 5000, 'the web to move again with focus');

    await page.emulateMedia({ reducedMotion: 'reduce' });
    await resting();
    const reduced = await web();
    await sleep(1500);
    assert.equal(await web(), reduced, 'the web moved under reduced motion');
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await pulsing();
  });
});

test('a reload keeps the program running', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await open(page, app);
    await page.reload();
    await page.waitForSelector('#langBtn');
    // Past the goodbye's grace period of 3 to 4 s.
    await sleep(5000);
    assert.equal(await app.running(), true);
    assert.equal((await app.state()).running, false);

    // On a busy machine the page's modules may arrive after the grace period,
    // and the old page's goodbye after the new page's first heartbeat.
    await page.route('**/js/**', async (route) => {
      await sleep(4500);
      await route.continue().catch(() => {});
    });
    await page.reload({ waitUntil: 'commit' });
    await sleep(1500);
    await fetch(app.base + '/api/bye', { method: 'POST' });
    await sleep(5000);
    assert.equal(await app.running(), true);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
  });
});

test('a restart right after a kill keeps the port, so one profile keeps the language and the custom targets', async (exe) => {
  const profile = mkdtempSync(join(tmpdir(), 'linkweft-e2e-profile-'));
  const target = await openPort();
  const host = `127.0.0.1:${target.port}`;
  let app = await startApp(exe);
  try {
    let browser = await launchBrowser({ profile });
    await englishReady(browser.page, app);
    await browser.page.fill('#addName', 'Home box');
    await browser.page.fill('#addHost', host);
    await browser.page.click('#addBtn');
    await browser.page.waitForSelector('.tcard');
    await browser.close();
    const first = app.base;
    app.child.kill('SIGKILL');
    await app.exited;

    app = await startApp(exe);
    assert.equal(app.base, first);
    browser = await launchBrowser({ profile });
    try {
      const { page } = browser;
      await open(page, app);
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
      await page.waitForSelector('.tcard');
      assert.equal(await text(page, '.tcard .t-name'), 'Home box');
      assert.equal(await text(page, '.tcard .t-host'), host);
      // A reload while the program runs adds nothing twice.
      await page.reload();
      await page.waitForSelector('.tcard');
      await sleep(500);
      assert.deepEqual((await app.state()).stats.map((s) => `${s.name} ${s.host}:${s.port}`), [`Home box ${host}`]);
      // Removed, it stays removed.
      await page.hover('.tcard');
      await page.click('.tcard .rm');
      await waitFor(async () => (await app.state()).stats.length === 0, 5000, 'removal');
      await page.reload();
      await page.waitForSelector('#langBtn');
      await sleep(500);
      assert.equal((await app.state()).stats.length, 0);
    } finally {
      await browser.close();
    }
  } finally {
    await app.stop();
    target.close();
    rmSync(profile, { recursive: true, force: true });
  }
});

test('a host that is neither a name nor an address, or one target too many, is refused with words beside the field, both languages', async (exe) => {
  await session(exe, async ({ app, page }) => {
    if (shotDir) mkdirSync(shotDir, { recursive: true });
    await open(page, app);
    const badHost = {
      fa: 'این نشانی پذیرفته نشد: یک نام یا نشانی IP بنویسید و اگر لازم است درگاهی از ۰ تا ۶۵۵۳۵، مثل example.com:443',
      en: 'Not an address: enter a name or an IP address, with a port from 0 to 65535 if needed, such as example.com:443',
    };
    const manyTargets = {
      fa: 'بیش از ۱٬۰۰۰ سرور را نمی‌توان پایش کرد؛ اول یکی را حذف کنید.',
      en: 'At most 1,000 servers can be monitored; remove one first.',
    };
    const refusal = () => page.evaluate(() => {
      const line = document.querySelector('#addRefused');
      return line.hidden ? null : line.textContent;
    });
    const useLang = async (lang) => {
      if (await page.evaluate(() => document.documentElement.lang) !== lang) await page.click('#langBtn');
    };
    // A full list is the program's answer to the 1,001st target; here it is given to the page.
    const full = (route) => route.fulfill({ status: 400, contentType: 'text/plain; charset=utf-8', body: 'limit\n' });
    const cases = [
      ['fa', 'not a host !!:99999', null, badHost, 'refused-host-fa.png'],
      ['en', 'example.com:70000', null, badHost, 'refused-host-en.png'],
      ['en', '127.0.0.1:9', full, manyTargets, 'refused-limit-en.png'],
      ['fa', '127.0.0.1:9', full, manyTargets, 'refused-limit-fa.png'],
    ];
    for (const [lang, host, answer, words, shot] of cases) {
      await useLang(lang);
      if (answer) await page.route('**/api/add', answer);
      await page.fill('#addHost', host);
      await page.click('#addBtn');
      await page.waitForFunction((want) => document.querySelector('#addRefused:not([hidden])')?.textContent === want, words[lang]);
      // The field keeps what was written, to be mended, and says it is wrong.
      assert.equal(await page.inputValue('#addHost'), host);
      assert.equal(await page.getAttribute('#addHost', 'aria-invalid'), 'true');
      if (shotDir) await page.screenshot({ path: join(shotDir, shot) });
      // The words follow the language, and go once the field is mended.
      await useLang(lang === 'fa' ? 'en' : 'fa');
      assert.equal(await refusal(), words[lang === 'fa' ? 'en' : 'fa']);
      await page.fill('#addHost', '');
      assert.equal(await refusal(), null);
      assert.equal(await page.getAttribute('#addHost', 'aria-invalid'), null);
      if (answer) await page.unroute('**/api/add');
    }
    assert.equal((await app.state()).stats.length, 0);
    // Room made again, the same host is taken and the refusal goes.
    const target = await openPort();
    try {
      await page.route('**/api/add', full);
      await page.fill('#addHost', `127.0.0.1:${target.port}`);
      await page.click('#addBtn');
      await page.waitForSelector('#addRefused:not([hidden])');
      await page.unroute('**/api/add');
      await page.click('#addBtn');
      await page.waitForSelector('.tcard');
      assert.equal(await refusal(), null);
      assert.equal(await page.inputValue('#addHost'), '');
    } finally {
      target.close();
    }
  });
});

test('a module that could not be fetched loads the page once more, and only once', async (exe) => {
  await session(exe, async ({ app, page }) => {
    let asked = 0;
    await page.route('**/js/views/motion.js', async (route) => {
      asked++;
      if (asked === 1) await route.abort('connectionreset');
      else await route.continue();
    });
    await open(page, app);
    assert.equal(asked, 2);
    assert.equal(await app.running(), true);

    // A module that never comes: one more try, then the page stays as it is.
    // Counted in loads of the page: each load asks for the module twice, once
    // by the document's preload and once more by the import that needs it.
    await page.unrouteAll();
    let failed = 0;
    let loads = 0;
    page.on('request', (request) => {
      if (request.resourceType() === 'document') loads++;
    });
    await page.route('**/js/views/motion.js', async (route) => {
      failed++;
      await route.abort('connectionreset');
    });
    await page.evaluate(() => sessionStorage.removeItem('op_reloaded'));
    await page.reload();
    await sleep(3000);
    assert.equal(loads, 2);
    assert.ok(failed >= loads, `the module asked for ${failed} times in ${loads} loads`);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
  });
});

test('closing the window ends the program after its goodbye', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await open(page, app);
    await sleep(500);
    const closed = Date.now();
    await page.close();
    const end = await Promise.race([app.exited, sleep(8000).then(() => null)]);
    assert.deepEqual(end, { code: 0, signal: null });
    const seconds = (Date.now() - closed) / 1000;
    assert.ok(seconds >= 2.5 && seconds < 6, `ended ${seconds} s after closing`);
  });
});

test('quit asks first, then shows only the closed heading and the program ends', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await englishReady(page, app);
    let asked = '';
    page.once('dialog', (dialog) => { asked = dialog.message(); dialog.dismiss(); });
    await page.click('#quitBtn');
    await sleep(1000);
    assert.equal(asked, 'Close the app?');
    assert.equal(await app.running(), true);

    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#quitBtn');
    await page.waitForSelector('h1.closed');
    assert.equal(await page.evaluate(() => document.body.children.length), 1);
    assert.equal(await text(page, 'body'), 'App closed. You can close this window.');
    const end = await Promise.race([app.exited, sleep(3000).then(() => null)]);
    assert.deepEqual(end, { code: 0, signal: null });
  });
});

test('the first second of a run: only probed targets count, the rest show dashes', async (exe) => {
  await session(exe, async ({ app, page, target }) => {
    await target('open', 'Open port');
    // Its first outcome is a time-out, after the 2 s limit.
    await target('silent', 'Silent port');
    await englishReady(page, app);
    await page.waitForSelector('.tcard >> nth=1');
    await page.click('#runBtn');
    // A target's score shows in its table row once it has been probed.
    const early = await page.waitForFunction(() => {
      const score = (name) => [...document.querySelectorAll('#cmpBody tr')].find((tr) => tr.cells[0].textContent === name).cells[9].textContent;
      if (score('Open port') === '—' || score('Silent port') !== '—') return null;
      const card = document.querySelectorAll('.tcard')[1];
      return {
        score: Number(score('Open port')),
        gauge: document.getElementById('gaugeNum').textContent,
        verdict: document.getElementById('verdict').textContent,
        silent: [...card.querySelectorAll('.fig span')].map((n) => n.textContent),
      };
    }, null, { timeout: 5000 }).then((handle) => handle.jsonValue());
    assert.equal(early.gauge, String(early.score));
    assert.equal(early.verdict, early.score >= 80 ? 'Excellent connection' : 'Good connection');
    assert.deepEqual(early.silent, ['—', '—', '—', '—', 'Pending']);

    // Its time-out is a result: from then on it counts, with its score of 0.
    const later = await page.waitForFunction(() => {
      const score = (name) => [...document.querySelectorAll('#cmpBody tr')].find((tr) => tr.cells[0].textContent === name).cells[9].textContent;
      if (score('Silent port') === '—') return null;
      return {
        expected: Math.round((Number(score('Open port')) + Number(score('Silent port'))) / 2),
        gauge: document.getElementById('gaugeNum').textContent,
      };
    }, null, { timeout: 10000 }).then((handle) => handle.jsonValue());
    assert.equal(later.gauge, String(later.expected));
    await page.click('#runBtn');
  });
});

test('a target that never answered shows dashes for the figures of replies', async (exe) => {
  await session(exe, async ({ app, page, target }) => {
    await target('refused', 'Refused port');
    await englishReady(page, app);
    await page.waitForSelector('.tcard');
    await page.click('#runBtn');
    await waitFor(async () => (await app.state()).stats[0].sent >= 2, 10000, 'two probes');
    await page.evaluate(dashboardPoll);
    const stat = (await app.state()).stats[0];
    assert.equal(stat.recv, 0);
    assert.equal(stat.avg, 0); // the server's zero, which is no measurement
    const seen = await page.evaluate(() => ({
      card: [...document.querySelectorAll('.tcard .fig span')].map((n) => n.textContent),
      last: document.querySelector('.tcard .t-last .num').textContent,
      row: [...document.querySelector('#cmpBody tr').cells].slice(4, 8).map((c) => c.textContent),
    }));
    assert.deepEqual(seen.card, ['—', '—', '—', '100%', 'Down']);
    assert.equal(seen.last, '—');
    assert.deepEqual(seen.row, ['—', '—', '—', '100%']);
    await page.click('#runBtn');
  });
});

test('sparklines are drawn at once when the dashboard is shown again', async (exe) => {
  await session(exe, async ({ app, page, target }) => {
    await target('open', 'Open port');
    await englishReady(page, app);
    await page.waitForSelector('.tcard');
    await page.click('#runBtn');
    await waitFor(async () => (await app.state()).stats[0].sent >= 2, 10000, 'two probes');
    const ink = () => {
      const canvas = document.querySelector('.tcard canvas.spark');
      if (!canvas.width || !canvas.height) return 0;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let inked = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) inked++;
      return inked;
    };
    await page.waitForFunction(ink);
    await page.click('[data-view="game"]');
    // Polls go on while the game view is shown.
    await sleep(2000);
    // Back, and looked at before any poll could answer.
    const inked = await page.evaluate(`(${ink.toString()}, document.querySelector('[data-view="net"]').click(), (${ink.toString()})())`);
    assert.ok(inked > 0, 'the sparkline is blank after coming back');
    await page.click('#runBtn');
  });
});

// t() itself is tested in tests/web/text.test.mjs.
test('server words that are object members are shown as the words they are', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await englishReady(page, app);
    // A server word of that kind is shown as the word, in its neutral colour.
    await fixState(page, { elapsed: 0, interval: 1000, running: true, timeout: 2000, stats: [
      entry('a', 'constructor', { status: 'toString', sent: 1, recv: 1, history: [5, 7], last: 5 }),
    ] });
    await page.waitForFunction(() => document.querySelectorAll('#tabs .tab').length === 2);
    assert.deepEqual(await page.$$eval('#tabs .tab', (tabs) => tabs.map((b) => b.textContent)), ['All', 'constructor']);
    assert.equal(await text(page, '.tcard .fig:last-child span'), 'toString');
    assert.equal(await text(page, '#cmpBody tr td:nth-child(2)'), 'constructor');
  });
});

test('the report keeps names with commas, quotes and formulas as plain text', async (exe) => {
  await session(exe, async ({ app, page, target }) => {
    await target('refused', 'Open, "main" port');
    await target('refused', '=1+1');
    await target('refused', '@SUM(A1),"x"');
    await target('refused', '-2+3');
    await target('refused', '+cmd');
    await englishReady(page, app);
    await page.waitForSelector('.tcard >> nth=4');
    const bytes = await download(page);
    checkReport(bytes, (await app.state()).stats, await programVersion(app));
    const lines = bytes.subarray(3).toString('utf8').split('\n');
    const names = lines.slice(4, 9).map((line) => line.slice(0, line.indexOf(',custom,')));
    assert.deepEqual(names, ['"Open, ""main"" port"', '"\'=1+1"', '"\'@SUM(A1),""x"""', '"\'-2+3"', '"\'+cmd"']);
    // Every row still has its 15 fields when read as RFC 4180 says.
    for (const line of lines.slice(4, 9)) assert.equal(parseCsvLine(line).length, 15, line);
  });
});

// One line of RFC 4180 CSV into its fields.
function parseCsvLine(line) {
  const fields = [];
  let i = 0;
  for (;;) {
    let field = '';
    if (line[i] === '"') {
      i++;
      for (;;) {
        const quote = line.indexOf('"', i);
        field += line.slice(i, quote);
        i = quote + 1;
        if (line[i] !== '"') break;
        field += '"';
        i++;
      }
    } else {
      const comma = line.indexOf(',', i);
      field = line.slice(i, comma < 0 ? line.length : comma);
      i = comma < 0 ? line.length : comma;
    }
    fields.push(field);
    if (line[i] !== ',') return fields;
    i++;
  }
}
