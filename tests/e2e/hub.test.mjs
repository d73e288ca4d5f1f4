// The gaming hub in real Chromium against the real executable in demo mode.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import {
  label, launchBrowser, pageLabel, shootPage, sleep, startApp, waitFor, waitForLabel,
} from './support.mjs';

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

// One demo-mode executable and one browser, always torn down. With `art`, the
// executable runs from a folder of its own with those pictures in art/.
async function session(exe, body, { art } = {}) {
  let folder = '';
  let program = exe;
  if (art) {
    folder = mkdtempSync(join(tmpdir(), 'linkweft-art-'));
    program = join(folder, 'linkweft');
    copyFileSync(exe, program);
    mkdirSync(join(folder, 'art'));
    for (const [name, bytes] of Object.entries(art)) writeFileSync(join(folder, 'art', name), bytes);
  }
  const app = await startApp(program, { LINKWEFT_DEMO: '1' });
  const browser = await launchBrowser();
  const errors = [];
  browser.page.on('pageerror', (error) => errors.push(String(error)));
  try {
    await body({ app, page: browser.page });
    assert.deepEqual(errors, [], 'script errors on the page');
  } finally {
    await browser.close();
    await app.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  }
}

// A plain RGB picture of one colour.
function png(width, height, [r, g, b]) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const line = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill([r, g, b]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array(height).fill(line)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const text = (page, selector) => page.locator(selector).first().textContent();
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));

async function openHub(page, app, language = 'en') {
  await page.goto(app.base + '/');
  await page.evaluate((l) => localStorage.setItem('op_lang', l), language);
  await page.reload();
  await page.click('[data-view="game"]');
  await page.waitForSelector('.gc >> nth=12');
}

async function openGame(page, id) {
  await page.click(`.gc[data-game="${id}"]`);
  await page.waitForSelector('#gdet:not([hidden])');
  await page.waitForSelector('#gPick .pk-count, #gPick .warn');
}

// Sent bodies of the game-test starts, in order.
function recordStarts(page) {
  const bodies = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/api/gt/start')) bodies.push(JSON.parse(request.postData()));
  });
  return bodies;
}

const near = (a, b, tolerance) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const scoreOrder = (servers) => servers.slice().sort((a, b) => (b.recv > 0) - (a.recv > 0) || b.score - a.score || a.avg - b.avg);

test('hub: a card per game with painted artwork, names as text, both languages', async (exe) => {
  await session(exe, async ({ app, page }) => {
    const catalogue = await app.get('/api/games');
    const evil = '<img src=x onerror="window.pwned=1">';
    await page.route('**/api/games', async (route) => {
      const answer = await (await route.fetch()).json();
      answer.games.find((g) => g.id === 'lol').name = evil;
      // A game the page has no word, drawing or genre text for.
      answer.games.push({ id: 'zz', name: 'Zed', genre: 'racing', colors: ['#123456', 'red;x'], thr: [1, 2, 3], regions: [] });
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify(answer) });
    });
    await openHub(page, app);
    assert.deepEqual(await page.$$eval('.gc', (cards) => cards.map((c) => c.dataset.game)),
      [...catalogue.games.map((g) => g.id), 'zz']);
    const zed = await page.$eval('.gc[data-game="zz"]', (c) => ({
      word: c.querySelector('.art-word').textContent,
      shapes: c.querySelectorAll('.motif *').length,
      genre: c.querySelector('.gc-genre').textContent,
      c2: c.style.getPropertyValue('--c2'),
    }));
    assert.deepEqual(zed, { word: '', shapes: 0, genre: 'racing', c2: '#151824' });
    assert.equal(await text(page, '.gc[data-game="lol"] .gc-name'), evil);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.equal(await text(page, '.gc[data-game="cs2"] .gc-count'), 'Live Valve list');
    assert.equal(await text(page, '.gc[data-game="valorant"] .gc-count'), '15 servers');
    assert.equal(await text(page, '.gc[data-game="rl"] .gc-genre'), 'Arcade sport');
    assert.equal(await label(page, '#gAllBtn'), '[bolt] Test all games');
    assert.equal(await page.isVisible('#gAllCard'), false);
    assert.equal(await page.isVisible('#gBoardCard'), false);
    // The navigation carries its words and nothing else: no mark that means nothing.
    assert.deepEqual(await page.$$eval('.nav-item', (items) => items.map((i) => [...i.children].map((c) => c.dataset.t))),
      [['navNet'], ['navGame'], ['navHist']]);

    // No pictures here: every card keeps its colours, outline word and genre drawing.
    const cards = await page.$$eval('.gc:not([data-game="zz"])', (nodes) => nodes.map((c) => ({
      id: c.dataset.game,
      word: c.querySelector('.art-word').textContent,
      shapes: c.querySelectorAll('.motif *').length,
      loaded: c.querySelector('.art').classList.contains('loaded'),
      badge: c.querySelector('.gc-badge').hidden,
      c1: c.style.getPropertyValue('--c1'),
    })));
    for (const card of cards) {
      const game = catalogue.games.find((g) => g.id === card.id);
      assert.ok(card.shapes >= 2, `${card.id} has no drawing`);
      assert.equal(card.loaded, false, card.id);
      assert.equal(card.badge, true, card.id);
      assert.equal(card.c1, game.colors[0], card.id);
    }
    assert.deepEqual(cards.map((c) => c.word),
      ['CS2', 'DOTA', 'DLK', 'WOW', 'OW2', 'LOL', 'VAL', 'FN', 'PUBG', 'APEX', 'COD', 'R6', 'RL']);
    assert.equal(new Set(catalogue.games.map((g) => g.genre)).size, 6);

    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.equal(await text(page, '.gc[data-game="valorant"] .gc-count'), '۱۵ سرور');
    assert.equal(await text(page, '.gc[data-game="cs2"] .gc-genre'), 'شوتر رقابتی');
    assert.equal(await label(page, '#gAllBtn'), '[bolt] تست همه‌ی بازی‌ها');
    assert.equal(await text(page, '.gc[data-game="lol"] .gc-name'), evil);
  });
});

test('a game test: rows fill and sort, best server, verdict, progress; screenshots', async (exe) => {
  await session(exe, async ({ app, page }) => {
    const starts = recordStarts(page);
    await openHub(page, app);
    await page.selectOption('#gPings', '6');
    await openGame(page, 'valorant');
    assert.equal(await text(page, '#gdName'), 'VALORANT');
    assert.deepEqual(await texts(page, '#gdChips .chip'),
      ['15 servers', (await app.get('/api/games')).icmp ? 'ICMP + TCP' : 'TCP', 'Excellent < 40ms · Good < 70ms · Playable < 100ms']);
    assert.equal(await text(page, '#gBestBody p'), 'Press Test servers: each server is measured on its own with several packets.');
    assert.match(await text(page, '#gBestBody .tip'), /^Tip: The region is bound to the account/);
    assert.match(await text(page, '#gBestBody'), /"Same-city DC" means/);
    assert.equal(await text(page, '.pk-count'), '15 of 15 regions selected');

    await page.click('#gdStart');
    await waitForLabel(page, '#gdStart', '[stop] Stop');
    assert.deepEqual(starts, [{ game: 'valorant', pings: 6, codes: [] }]);
    await page.waitForFunction(() => document.querySelectorAll('#gRows .srow').length === 15);
    assert.match(await text(page, '#gdProgText'), /^\d+ of 15 servers tested$/);
    // In auto order the rows keep the run's order while it runs, without ranks.
    const run = (await app.get('/api/gt/state')).runs.valorant;
    assert.deepEqual(await page.$$eval('#gRows .srow .r-name', (n) => n.map((x) => x.textContent)), run.servers.map((s) => s.name));
    assert.deepEqual([...new Set(await texts(page, '#gRows .r-rank'))], ['·']);
    await page.evaluate(() => { document.querySelector('#gRows .srow').dataset.mark = 'kept'; });
    await page.waitForFunction(() => [...document.querySelectorAll('#gRows .r-samples i')].some((bar) => bar.offsetHeight > 0));

    await waitFor(async () => (await app.get('/api/gt/state')).runs.valorant.done, 30000, 'the end of the test');
    const done = (await app.get('/api/gt/state')).runs.valorant;
    await waitForLabel(page, '#gdStart', '[play] Test servers');
    await page.waitForFunction(() => document.querySelector('#gRows .r-rank').textContent === '1');
    assert.equal(await text(page, '#gdProgText'), '15 of 15 servers tested');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#gRows [data-mark="kept"]').length), 1);

    // Done: score order with ranks, the best row outlined, the sort choice on score.
    const byScore = scoreOrder(done.servers);
    const best = byScore[0];
    assert.ok(best.recv > 0);
    const rows = await page.$$eval('#gRows .srow', (nodes) => nodes.map((r) => ({
      rank: r.querySelector('.r-rank').textContent,
      name: r.querySelector('.r-name').textContent,
      ping: r.querySelector('.r-ping .num').textContent,
      best: r.classList.contains('best'),
      ip: r.querySelector('.r-ip').textContent,
      kind: r.querySelector('.kind').textContent,
    })));
    assert.deepEqual(rows.map((r) => r.name), byScore.map((s) => s.name));
    assert.deepEqual(rows.map((r) => r.rank), byScore.map((s, i) => String(i + 1)));
    assert.deepEqual(rows.map((r) => r.best), byScore.map((s, i) => i === 0));
    assert.equal(rows[0].ip, '203.0.113.7');
    assert.equal(rows[0].kind, 'Same-city DC');
    assert.equal(rows[0].ping, String(best.avg));
    assert.equal(await text(page, '#gSort .sort.on'), 'Score');

    // Best-server card and verdict from the same figures.
    assert.equal(await text(page, '.best-num'), String(best.avg));
    assert.equal(await text(page, '.best-name'), best.name);
    const good = done.servers.filter((s) => s.grade === 'excellent' || s.grade === 'good').length;
    const opening = { excellent: 'Latency and stability are ideal', good: 'Fully playable', playable: 'Playable, but' }[best.grade]
      || 'High latency or loss';
    const verdict = await text(page, '.verdict-text');
    assert.ok(verdict.startsWith(opening), verdict);
    assert.ok(verdict.includes(`${good} ${good === 1 ? 'server' : 'servers'} rated excellent/good.`), verdict);
    assert.equal(verdict.includes('Loss shows even on the best server'), best.loss >= 2);
    assert.equal(verdict.includes('Jitter is high'), best.jitter >= 10);
    const legend = await texts(page, '.legend .lg');
    assert.equal(legend.reduce((n, item) => n + Number(item.split(' ').pop()), 0), 15);
    assert.equal(await text(page, `.pk-reg[data-code="${best.code}"] .pk-ping`), Math.round(best.avg) + 'ms');

    // Other orders move the same rows.
    await page.click('#gSort [data-sort="ping"]');
    const byPing = done.servers.slice().sort((a, b) => (b.recv > 0) - (a.recv > 0) || a.avg - b.avg);
    assert.deepEqual(await page.$$eval('#gRows .r-name', (n) => n.map((x) => x.textContent)), byPing.map((s) => s.name));
    await page.click('#gSort [data-sort="name"]');
    const collator = new Intl.Collator('en-US');
    const byName = done.servers.map((s) => s.name).sort(collator.compare);
    assert.deepEqual(await page.$$eval('#gRows .r-name', (n) => n.map((x) => x.textContent)), byName);
    assert.deepEqual([...new Set(await texts(page, '#gRows .r-rank'))], ['·']);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#gRows [data-mark="kept"]').length), 1);
    await page.click('#gSort [data-sort="score"]');

    // The hub shows the game's best server on its card and on the board.
    await shootPage(page, 'detail-en.png');
    await page.click('#langBtn');
    await waitForLabel(page, '#gdStart', '[play] تست سرورها');
    assert.equal(await text(page, '#gdProgText'), '۱۵ از ۱۵ سرور تست شد');
    assert.equal(await label(page, '#gdBack'), '[back] بازگشت');
    await shootPage(page, 'detail-fa.png');
    await page.click('#gdBack');
    await page.waitForSelector('#ghub:not([hidden])');
    assert.equal(await page.isVisible('#gBoardCard'), true);
    assert.equal(await page.$$eval('#gBoardBody tr', (r) => r.length), 1);
    assert.match(await text(page, '.gc[data-game="valorant"] .gc-badge'), new RegExp(` · ${best.city}$`));
  });
});

// A fixed game-lab state, so the page's own rules can be checked exactly.
const server = (code, fields) => ({
  code, name: code.toUpperCase(), city: code, cc: 'DE', lat: 0, lon: 0, host: 'h', port: 443, method: 'tcp', kind: 'dc',
  ip: '192.0.2.1', via: 'TCP', state: 'done', sent: 10, recv: 10, timeouts: 0, refused: 0, unreach: 0,
  last: 0, min: 0, max: 0, avg: 0, jitter: 0, p95: 0, loss: 0, score: 0, grade: '', samples: null, ...fields,
});

const fixedRuns = {
  valorant: {
    game: 'valorant', updated: 1, done: true, pings: 10, servers: [
      // Straight north of home at half the radius (40 ms of a 160 ms scale), the best.
      server('north', { lat: 80, lon: 51.4, avg: 40, min: 35, p95: 48, jitter: 10, loss: 2, score: 95, grade: 'good' }),
      // Due east on the equator, beyond the scale: on the rim.
      server('east', { lat: 0, lon: 141.4, avg: 400, score: 10, grade: 'bad', samples: [400, -1, 380] }),
      // Due west, probed without a reply: a red cross on the rim.
      server('west', { lat: 0, lon: -38.6, recv: 0, loss: 100, grade: 'unreachable', state: 'fail', refused: 2, unreach: 1 }),
      // Straight south, never probed: not drawn at all.
      server('south', { lat: -10, lon: 51.4, sent: 0, recv: 0, avg: 55, state: 'queued' }),
    ],
  },
  apex: {
    game: 'apex', updated: 1, done: true, pings: 10, servers: [
      server('eu-central-1', { recv: 0, loss: 100, grade: 'unreachable', state: 'fail' }),
    ],
  },
  cs2: { game: 'cs2', updated: 0, done: true, error: 'steam-unreachable', servers: null, pings: 10 },
  dota2: { game: 'dota2', updated: 1, done: true, source: 'cache', servers: [], pings: 10 },
};

test('fixed states: radar bearings, unreachable games, verdict extras, errors', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await page.route('**/api/gt/state', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ running: false, mode: 'single', current: '', queue: ['valorant'], runs: fixedRuns }),
    }));
    await openHub(page, app);
    // A finished game without any reply is unreachable on its card and the board.
    await page.waitForFunction(() => !document.querySelector('.gc[data-game="apex"] .gc-badge').hidden);
    assert.equal(await text(page, '.gc[data-game="apex"] .gc-badge'), 'Unreachable');
    const board = await page.$$eval('#gBoardBody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.deepEqual(board, [
      [' VALORANT', 'DE NORTH', '40 ms', '2%', 'Good'],
      [' Apex Legends', '—', '—', '—', 'Unreachable'],
    ]);

    await openGame(page, 'valorant');
    const verdict = await text(page, '.verdict-text');
    assert.equal(verdict, 'Fully playable and fine for ranked games. 1 server rated excellent/good. '
      + 'Loss shows even on the best server; if most servers show loss, the cause is your Wi-Fi, modem or provider. '
      + 'Jitter is high; a LAN cable instead of Wi-Fi and pausing background downloads help.');
    assert.deepEqual(await texts(page, '.tiles .tile .num'), ['10', '2%', '48', '35']);
    assert.deepEqual(await texts(page, '.legend .lg'), ['Good 1', 'Poor 1', 'Unreachable 1']);
    const west = page.locator('#gRows .srow', { hasText: 'WEST' });
    assert.equal(await west.locator('.r-ping .num').evaluate(pageLabel), '[cross]');
    assert.deepEqual(await west.locator('.c4, .c6').allTextContents(), ['—', '—']);
    assert.equal(await west.locator('.c5').textContent(), '100%');
    assert.equal(await west.locator('.c5.bad').count(), 1);
    assert.equal(await west.locator('.r-rej').evaluate(pageLabel), '[refused] rejected 3×');
    // Still queued in a run that has ended: it was stopped with the run.
    const south = page.locator('#gRows .srow', { hasText: 'SOUTH' });
    assert.equal(await south.locator('.pill').textContent(), 'Stopped');
    assert.equal(await south.locator('.r-ping .num').textContent(), '—');
    assert.equal(await page.locator('#gRows .srow.st-stopped').count(), 1);

    // Radar: home in the middle, north up, east right, west left, queued nowhere. A canvas sized
    // again after layout is drawn in the next frame, which a busy machine may not have shown yet.
    await page.waitForFunction(() => {
      const canvas = document.getElementById('gRadar');
      const R = Math.min(canvas.width, canvas.height) / 2 - 18;
      const north = canvas.getContext('2d').getImageData(Math.round(canvas.width / 2), Math.round(canvas.height / 2 - R / 2), 1, 1);
      return north.data[3] === 255;
    }, null, { timeout: 5000 }).catch(() => {});
    const pixels = await page.evaluate(() => {
      const canvas = document.getElementById('gRadar');
      const g = canvas.getContext('2d');
      const w = canvas.width;
      const h = canvas.height;
      const R = Math.min(w, h) / 2 - 18;
      const at = (x, y) => [...g.getImageData(Math.round(x), Math.round(y), 1, 1).data];
      return {
        ratio: window.devicePixelRatio,
        north: at(w / 2, h / 2 - R / 2),
        east: at(w / 2 + R, h / 2),
        west: at(w / 2 - R, h / 2),
        south: at(w / 2, h / 2 + R * Math.sqrt(55 / 160)),
        empty: at(w / 2 + R * 0.6, h / 2 + R * 0.6),
        home: at(w / 2, h / 2),
      };
    });
    assert.equal(pixels.ratio, 1);
    assert.deepEqual(pixels.north, [0x9b, 0xe3, 0x5a, 255], 'good server north');
    assert.deepEqual(pixels.east, [0xff, 0x7a, 0x45, 255], 'poor server on the eastern rim');
    assert.ok(pixels.west[0] > 150 && pixels.west[1] < 90 && pixels.west[3] > 100, `red cross west ${pixels.west}`);
    assert.ok(pixels.south[3] < 40, `nothing south ${pixels.south}`);
    assert.ok(pixels.empty[3] < 20, `no sweep ${pixels.empty}`);
    // Lines to the servers start in the middle, so home is only nearly the game colour.
    assert.ok(near(pixels.home, [0xff, 0x46, 0x55, 255], 24), `home in the game colour ${pixels.home}`);

    // Errors of a run: Steam unreachable, and a list from the cache.
    await page.click('#gdBack');
    await openGame(page, 'cs2');
    assert.match(await text(page, '#gBestBody .warn'), /^The Steam API was unreachable/);
    await page.click('#gdBack');
    await openGame(page, 'dota2');
    assert.match(await text(page, '#gBestBody'), /Server list loaded from cache/);
    assert.doesNotMatch(await text(page, '#gBestBody'), /Same-city DC/);
  });
});

// A test stopped part-way, as an engine that leaves its unfinished servers
// "testing" reports it and as one that marks them "stopped".
const stoppedRuns = {
  valorant: {
    game: 'valorant', updated: 1, done: true, stopped: true, pings: 10, servers: [
      server('north', { lat: 80, lon: 51.4, avg: 40, min: 35, p95: 48, jitter: 3, score: 90, grade: 'good', via: 'AUTO' }),
      // Cut off after two lost pings: no loss to speak of, no cross on the radar.
      server('east', { lat: 0, lon: 141.4, state: 'testing', sent: 2, recv: 0, loss: 100, samples: [-1, -1], via: 'ICMP' }),
      server('west', { lat: 0, lon: -38.6, state: 'stopped', sent: 3, recv: 2, loss: 33.3, avg: 60, score: 40, grade: 'playable', samples: [60, -1, 61] }),
      server('south', { lat: -10, lon: 51.4, state: 'queued', sent: 0, recv: 0 }),
    ],
  },
  apex: {
    game: 'apex', updated: 1, done: true, stopped: true, pings: 10, servers: [
      server('eu-central-1', { state: 'stopped', sent: 1, recv: 0, loss: 100, samples: [-1] }),
      server('us-east-1', { state: 'stopped', sent: 0, recv: 0 }),
    ],
  },
};

test('a stopped game test: rows read stopped, nothing moves, a run without an answer says it was stopped', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await page.route('**/api/gt/state', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ running: false, mode: 'single', current: '', queue: [], runs: stoppedRuns }),
    }));
    await openHub(page, app);
    await page.waitForFunction(() => !document.querySelector('.gc[data-game="apex"] .gc-badge').hidden);
    assert.equal(await text(page, '.gc[data-game="apex"] .gc-badge'), 'Stopped');
    // A server answered before the stop: its figures stand, but no grade as if done.
    assert.equal(await text(page, '.gc[data-game="valorant"] .gc-badge'), '40ms · Stopped · provisional');
    const board = await page.$$eval('#gBoardBody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.deepEqual(board, [
      [' VALORANT', 'DE NORTH', '40 ms', '0%', 'Stopped · provisional'],
      [' Apex Legends', '—', '—', '—', 'Stopped'],
    ]);
    // A single game's test is no test of all games: the board has no word of one.
    assert.equal(await page.isVisible('#gBoardNote'), false);

    await openGame(page, 'valorant');
    // Focus is what lets the page move at all; without it a still radar proves nothing.
    await page.waitForFunction(() => document.hasFocus());
    const rows = await page.$$eval('#gRows .srow', (list) => list.map((r) => ({
      name: r.querySelector('.r-name').textContent,
      state: r.querySelector('.c7 .pill').textContent,
      loss: r.querySelector('.c5').textContent,
      via: r.querySelector('.r-via').textContent,
      look: r.className,
      band: getComputedStyle(r, '::after').animationName,
    })));
    assert.deepEqual(rows.map((r) => [r.name, r.state, r.loss, r.via]), [
      ['NORTH', 'Good', '0%', ''],
      ['WEST', 'Stopped', '33.3%', 'TCP'],
      ['EAST', 'Stopped', '—', 'ICMP'],
      ['SOUTH', 'Stopped', '—', 'TCP'],
    ]);
    assert.ok(rows.every((r) => !r.look.includes('st-testing') && r.band === 'none'), JSON.stringify(rows));
    assert.equal(await text(page, '#gBestBody .pnl-prov'), 'Stopped early: these results rest on a short sample and are provisional.');
    // Only finished servers are counted; a stopped one is not unreachable.
    assert.deepEqual(await texts(page, '.legend .lg'), ['Good 1']);

    // The radar is a still picture: no pulse, no sweep, nothing drawn where the
    // silent eastern server stands.
    const picture = () => page.evaluate(() => document.getElementById('gRadar').toDataURL());
    await page.waitForFunction(() => {
      const canvas = document.getElementById('gRadar');
      return canvas.clientWidth > 80 && canvas.width === Math.round(canvas.clientWidth * window.devicePixelRatio);
    });
    await sleep(300);
    const first = await picture();
    await sleep(700);
    assert.ok(await picture() === first, 'the radar moved after the run ended');
    const east = await page.evaluate(() => {
      const canvas = document.getElementById('gRadar');
      const R = Math.min(canvas.width, canvas.height) / 2 - 18;
      return [...canvas.getContext('2d').getImageData(Math.round(canvas.width / 2 + R), Math.round(canvas.height / 2), 1, 1).data];
    });
    assert.ok(east[0] < 150 || east[3] < 100, `no cross for a server stopped before its answer ${east}`);

    // Stopped before any answer: the card's verdict says so, not that the servers are unreachable.
    await page.click('#gdBack');
    await openGame(page, 'apex');
    assert.equal(await text(page, '.verdict-text'), 'The test was stopped before any server answered, so there is no result yet; '
      + 'start it again to measure the servers.');
    assert.equal(await page.locator('#gBestBody .dist').count(), 0);
    assert.deepEqual(await texts(page, '#gRows .c7 .pill'), ['Stopped', 'Stopped']);
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.deepEqual(await texts(page, '#gRows .c7 .pill'), ['متوقف شد', 'متوقف شد']);
    assert.match(await text(page, '.verdict-text'), /^تست پیش از پاسخ هر سروری متوقف شد/);
  });
});

test('a game test stopped mid-run: unfinished rows read stopped and nothing moves', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await openHub(page, app);
    await page.selectOption('#gPings', '20');
    await openGame(page, 'valorant');
    await page.waitForFunction(() => document.hasFocus());
    await page.click('#gdStart');
    await page.waitForSelector('#gRows .srow.st-testing');
    await sleep(1500);
    await page.click('#gdStart');
    await waitFor(async () => !(await app.get('/api/gt/state')).running, 10000, 'the end of the stopped test');
    await waitForLabel(page, '#gdStart', '[play] Test servers');
    const run = (await app.get('/api/gt/state')).runs.valorant;
    const unfinished = run.servers.filter((s) => s.state !== 'done' && s.state !== 'fail');
    assert.ok(unfinished.length > 0, 'servers left unfinished by the stop');
    await page.waitForFunction(() => !document.querySelector('#gRows .srow.st-testing, #gRows .srow.st-queued'));
    const rows = await page.$$eval('#gRows .srow', (list) => list.map((r) => ({
      name: r.querySelector('.r-name').textContent, state: r.querySelector('.c7 .pill').textContent,
    })));
    const stopped = rows.filter((r) => r.state === 'Stopped').map((r) => r.name).sort();
    assert.deepEqual(stopped, unfinished.map((s) => s.name).sort());
    assert.ok(rows.every((r) => r.state !== 'Testing…'), JSON.stringify(rows));
    // Nothing under test any more: the radar is a still picture.
    await sleep(600);
    const picture = () => page.evaluate(() => document.getElementById('gRadar').toDataURL());
    const first = await picture();
    await sleep(700);
    assert.ok(await picture() === first, 'the radar moved after the test was stopped');
  });
});

// Four servers in one direction at like latencies: their labels would land on one another.
const crowdedRuns = {
  valorant: {
    game: 'valorant', updated: 1, done: true, pings: 10, servers: [
      server('fra', { city: 'Frankfurt', lat: 50.1, lon: 8.7, avg: 41, score: 90, grade: 'good' }),
      server('ams', { city: 'Amsterdam', lat: 52.4, lon: 4.9, avg: 42, score: 89, grade: 'good' }),
      server('par', { city: 'Paris', lat: 48.9, lon: 2.4, avg: 43, score: 88, grade: 'good' }),
      server('lon', { city: 'London', lat: 51.5, lon: -0.1, avg: 44, score: 87, grade: 'good' }),
    ],
  },
};

test('radar labels in Persian: the language\'s digits, none written over another', async (exe) => {
  await session(exe, async ({ app, page }) => {
    // Every text the page's canvases draw, with where and how wide.
    await page.addInitScript(() => {
      const fillText = CanvasRenderingContext2D.prototype.fillText;
      window.drawnTexts = [];
      CanvasRenderingContext2D.prototype.fillText = function record(text, x, y, ...rest) {
        const { width } = this.measureText(text);
        const left = { left: x, right: x - width, center: x - width / 2 }[this.textAlign] ?? x;
        window.drawnTexts.push({ text: String(text), left, right: left + width, y, baseline: this.textBaseline });
        return fillText.call(this, text, x, y, ...rest);
      };
    });
    await page.route('**/api/gt/state', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ running: false, mode: 'single', current: '', queue: ['valorant'], runs: crowdedRuns }),
    }));
    await openHub(page, app, 'fa');
    await page.evaluate(() => { window.drawnTexts = []; });
    await openGame(page, 'valorant');
    await page.waitForFunction(() => window.drawnTexts.some((d) => d.text.startsWith('Frankfurt')));
    await sleep(500);
    const drawn = await page.evaluate(() => {
      const radar = new Set(['شما', 'N', 'E', 'S', 'W']);
      const wanted = window.drawnTexts.filter((d) => radar.has(d.text) || /ms$/.test(d.text) || /^[A-Za-z]+ /.test(d.text));
      // One picture's worth: the last drawing of each text.
      return [...new Map(wanted.map((d) => [d.text, d])).values()];
    });
    const cities = drawn.filter((d) => / /.test(d.text)).map((d) => d.text).sort();
    assert.deepEqual(cities, ['Amsterdam ۴۲', 'Frankfurt ۴۱', 'London ۴۴', 'Paris ۴۳']);
    assert.deepEqual(drawn.filter((d) => /ms$/.test(d.text)).map((d) => d.text), ['۴۰ms', '۷۰ms', '۱۰۰ms']);
    // Labels on one baseline kind are 10 px high: boxes closer than a line overlap.
    const alphabetic = drawn.filter((d) => d.baseline === 'alphabetic');
    for (const [i, a] of alphabetic.entries()) {
      for (const b of alphabetic.slice(i + 1)) {
        const apart = a.right <= b.left || b.right <= a.left || Math.abs(a.y - b.y) >= 12;
        assert.ok(apart, `"${a.text}" over "${b.text}": ${JSON.stringify([a, b])}`);
      }
    }
    const shots = process.env.LINKWEFT_E2E_SHOTS;
    if (shots) {
      mkdirSync(shots, { recursive: true });
      await page.locator('#gRadar').screenshot({ path: join(shots, 'radar-crowded-fa.png') });
    }
  });
});

test('radar sweep: brightest at its leading edge, fading behind it', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await openHub(page, app);
    // At time 0 the leading edge points north; the sweep turns clockwise, so its trail lies west of north.
    const [ahead, edge, behind, faded] = await page.evaluate(async () => {
      const { drawSweep } = await import('/js/views/radar.js');
      const canvas = document.createElement('canvas');
      canvas.width = 200;
      canvas.height = 200;
      const g = canvas.getContext('2d');
      drawSweep(g, 100, 100, 90, '#ff0000', 0);
      const at = (turns) => {
        const a = turns * 2 * Math.PI;
        return g.getImageData(Math.round(100 + Math.sin(a) * 60), Math.round(100 - Math.cos(a) * 60), 1, 1).data[3];
      };
      return [at(0.02), at(-0.005), at(-0.04), at(-0.075)];
    });
    assert.equal(ahead, 0, 'nothing ahead of the leading edge');
    assert.ok(edge > behind && behind > faded, `alpha at the edge ${edge}, behind it ${behind}, at the tail ${faded}`);
    assert.ok(edge > 60, `the leading edge is bright: ${edge}`);
  });
});

test('region picker: demo Valve list, continents, all and none, kept across a reload', async (exe) => {
  await session(exe, async ({ app, page }) => {
    const starts = recordStarts(page);
    // No ICMP on this system, for the warning; a failing list for rl; an unknown country for apex.
    await page.route('**/api/games', async (route) => {
      const answer = await (await route.fetch()).json();
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ...answer, icmp: false }) });
    });
    await page.route('**/api/gt/regions?game=rl', (route) => route.fulfill({ status: 404, body: '404 page not found' }));
    await page.route('**/api/gt/regions?game=apex', async (route) => {
      const answer = await (await route.fetch()).json();
      answer.regions.push({ ...answer.regions[0], code: 'moon', name: 'Moon', cc: '' });
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify(answer) });
    });
    await openHub(page, app);
    await openGame(page, 'cs2');
    const list = await app.get('/api/gt/regions?game=cs2');
    assert.equal(list.source, 'demo');
    assert.deepEqual(await page.$$eval('.pk-reg', (c) => c.map((x) => x.dataset.code)), list.regions.map((r) => r.code));
    assert.deepEqual(await texts(page, '.pk-cont'),
      ['Europe 5/5', 'Middle East 1/1', 'Asia 3/3', 'North America 1/1', 'South America 1/1', 'Oceania 1/1']);
    assert.equal(await text(page, '#gBestBody .warn'), 'ICMP is not available on this system, and Valve\'s relays answer only to ICMP, '
      + 'so they cannot be measured here. Games whose servers are probed over TCP still work, and so does the pre-check\'s UDP path.');
    assert.equal(await text(page, '#gdChips .chip:nth-child(2)'), 'TCP');

    await page.click('.pk-link:has-text("None")');
    assert.equal(await text(page, '.pk-count'), '0 of 12 regions selected');
    await page.click('#gdStart');
    await page.waitForSelector('#toast.show');
    assert.equal(await text(page, '#toast'), 'Select at least one region');

    await page.click('.pk-cont[data-cont="EU"]');
    await page.click('.pk-cont[data-cont="AS"]');
    assert.equal(await text(page, '.pk-count'), '8 of 12 regions selected');
    assert.equal(await page.getAttribute('.pk-cont[data-cont="AS"]', 'class'), 'pk-cont full');
    await page.click('.pk-reg[data-code="tyo"]');
    assert.equal(await page.getAttribute('.pk-cont[data-cont="AS"]', 'class'), 'pk-cont part');
    assert.equal(await page.getAttribute('.pk-cont[data-cont="ME"]', 'class'), 'pk-cont');
    await page.click('.pk-cont[data-cont="AS"]'); // partly chosen: all of it
    assert.equal(await page.getAttribute('.pk-cont[data-cont="AS"]', 'class'), 'pk-cont full');
    await page.click('.pk-cont[data-cont="AS"]'); // all chosen: none of it
    assert.equal(await text(page, '.pk-cont[data-cont="AS"]'), 'Asia 0/3');
    await page.click('.pk-reg[data-code="sgp"]');
    const chosen = ['fra', 'vie', 'sto', 'waw', 'mad', 'sgp'];
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('op_sel_cs2'))), chosen);
    assert.equal(await page.locator('.pk-reg.on').count(), 6);

    await page.click('#gdStart');
    await waitFor(() => starts.length === 1, 5000, 'the start request');
    assert.deepEqual(starts[0], { game: 'cs2', pings: 10, codes: chosen });
    await waitFor(async () => (await app.get('/api/gt/state')).runs.cs2?.servers?.length === 6, 5000, 'six servers');
    await page.waitForFunction(() => document.querySelectorAll('#gRows .srow').length === 6);
    await waitFor(async () => !(await app.get('/api/gt/state')).running, 30000, 'the end of the test');

    // The choice survives a reload; choosing every region by hand sends the empty list.
    await page.reload();
    await page.click('[data-view="game"]');
    await page.waitForSelector('.gc >> nth=12');
    await openGame(page, 'cs2');
    assert.equal(await text(page, '.pk-count'), '6 of 12 regions selected');
    for (const code of ['dxb', 'bom', 'iad', 'tyo', 'gru', 'syd']) await page.click(`.pk-reg[data-code="${code}"]`);
    assert.equal(await text(page, '.pk-count'), '12 of 12 regions selected');
    await page.click('#gdStart');
    await waitFor(() => starts.length === 2, 5000, 'the second start');
    assert.deepEqual(starts[1].codes, []);

    // None, then a reload: every region again. Codes no longer offered are dropped.
    await page.click('.pk-link:has-text("None")');
    await page.evaluate(() => localStorage.setItem('op_sel_dota2', JSON.stringify(['zzz', 'fra'])));
    await page.reload();
    await page.click('[data-view="game"]');
    await page.waitForSelector('.gc >> nth=12');
    await openGame(page, 'cs2');
    assert.equal(await text(page, '.pk-count'), '12 of 12 regions selected');
    await page.click('#gdBack');
    await openGame(page, 'dota2');
    assert.equal(await text(page, '.pk-count'), '1 of 12 regions selected');

    // A region of no known country comes under "Other", which leads.
    await page.click('#gdBack');
    await openGame(page, 'apex');
    assert.equal(await text(page, '.pk-cont'), 'Other 1/1');
    assert.equal(await text(page, '.pk-reg[data-code="moon"] .cc'), '--');

    // A list that failed to load says so in words, and nothing can start.
    await page.click('#gdBack');
    await openGame(page, 'rl');
    assert.equal(await text(page, '#gPick .warn'), 'The region list did not arrive from the program; reopen the game or reload the page.');
    await page.click('#gdStart');
    await page.waitForFunction(() => document.getElementById('toast').classList.contains('show'));
    await sleep(300);
    assert.equal(starts.length, 2);
  });
});

test('test of all games: progress, cards under test, board, stop; screenshots', async (exe) => {
  await session(exe, async ({ app, page }) => {
    const starts = recordStarts(page);
    await openHub(page, app);
    await page.selectOption('#gPings', '6');
    await page.click('#gAllBtn');
    await page.waitForSelector('#gAllCard:not([hidden])');
    assert.deepEqual(starts, [{ game: '*', pings: 6 }]);
    assert.equal(await label(page, '#gAllBtn'), '[stop] Stop all');
    await page.waitForSelector('.gc.testing');
    const first = await page.evaluate(() => ({
      badge: document.querySelector('.gc.testing .gc-badge').textContent,
      name: document.querySelector('.gc.testing .gc-name').textContent,
      count: document.getElementById('gAllCount').textContent,
    }));
    assert.equal(first.badge, 'Testing…');
    assert.match(first.count, /^\d+ of 13 games · now: /);
    assert.ok(first.count.endsWith('now: ' + first.name), first.count);

    // Wait for three finished games, then compare what the hub shows with the state.
    await waitFor(async () => (await app.get('/api/gt/state')).finished >= 3, 60000, 'three games done');
    await page.waitForFunction(() => document.querySelectorAll('#gBoardBody tr').length >= 3);
    const { count, width } = await page.evaluate(() => ({
      count: document.getElementById('gAllCount').textContent,
      width: parseFloat(document.getElementById('gAllBar').style.width),
    }));
    const [, finished] = /^(\d+) of 13 games · now: (.+)$/.exec(count);
    assert.ok(Math.abs(width - (Number(finished) / 13) * 100) < 0.01, `${width} for ${finished}`);
    assert.match(await text(page, '.gc[data-game="cs2"] .gc-badge'), /^\d+(\.\d)?ms · \S/);
    assert.equal(await text(page, '#gBoardBody tr td'), ' Counter-Strike 2');

    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await shootPage(page, 'hub-fa.png');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    await shootPage(page, 'hub-en.png');

    await page.click('#gAllBtn');
    await waitFor(async () => !(await app.get('/api/gt/state')).running, 5000, 'stop');
    await page.waitForFunction(() => document.getElementById('gAllCard').hidden);
    assert.equal(await label(page, '#gAllBtn'), '[bolt] Test all games');
    assert.equal(await page.locator('.gc.testing').count(), 0);

    // A board row opens its game.
    await page.click('#gBoardBody tr:has-text("Dota 2")');
    await page.waitForSelector('#gdet:not([hidden])');
    assert.equal(await text(page, '#gdName'), 'Dota 2');
  });
});

// The best server of the game's run in the program's state, or null.
async function bestInState(app, id) {
  const run = (await app.get('/api/gt/state')).runs[id];
  return run && Array.isArray(run.servers) && run.servers.some((s) => s.recv > 0) ? run : null;
}

test('a game test stopped half-way: its card, the board and its best card say stopped and provisional; screenshots', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await openHub(page, app);
    await page.selectOption('#gPings', '20');
    await openGame(page, 'valorant');
    await page.click('#gdStart');
    await waitFor(() => bestInState(app, 'valorant'), 30000, 'a first answer');
    // Pressed before the page has seen its test running, the button would start another.
    await page.waitForSelector('#gdStart.stop');
    await page.click('#gdStart');
    // The stop returns at once; the run is final once its servers have ended.
    const run = await waitFor(async () => {
      const state = await app.get('/api/gt/state');
      return !state.running && state.runs.valorant.done && state.runs.valorant;
    }, 10000, 'the end of the stopped test');
    assert.equal(run.stopped, true, 'the test was cut short');
    await page.waitForSelector('#gBestBody .pnl-prov');
    assert.equal(await text(page, '#gBestBody .pnl-prov'), 'Stopped early: these results rest on a short sample and are provisional.');
    assert.doesNotMatch(await text(page, '#gBestBody .verdict-text'), /rated excellent\/good/);
    await shootPage(page, 'detail-stopped-en.png');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.match(await text(page, '#gBestBody .pnl-prov'), /^زودتر از موعد متوقف شد/);
    await shootPage(page, 'detail-stopped-fa.png');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');

    await page.click('#gdBack');
    await page.waitForSelector('#gBoardCard:not([hidden])');
    assert.match(await text(page, '.gc[data-game="valorant"] .gc-badge'), /^\d+(\.\d)?ms · Stopped · provisional$/);
    const row = await page.$$eval('#gBoardBody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.equal(row.length, 1);
    assert.equal(row[0][4], 'Stopped · provisional');
    await shootPage(page, 'hub-stopped-en.png');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.match(await text(page, '.gc[data-game="valorant"] .gc-badge'), / · متوقف شد · موقت$/);
    assert.equal(await text(page, '#gBoardBody tr td:last-child'), 'متوقف شد · موقت');
    await shootPage(page, 'hub-stopped-fa.png');
  });
});

test('test of all games stopped before any game had servers: the board shows alone with its note', async (exe) => {
  await session(exe, async ({ app, page }) => {
    const queue = (await app.get('/api/games')).games.map((g) => g.id);
    await page.route('**/api/gt/state', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({
        running: false, mode: 'all', current: '', queue, finished: 0, stopped: true, runs: {},
      }),
    }));
    await openHub(page, app);
    await page.waitForSelector('#gBoardCard:not([hidden])');
    assert.equal(await text(page, '#gBoardNote'), `The test of all games was stopped after 0 of ${queue.length} games; `
      + 'a game left half-way has a provisional result, and games it did not reach keep their last one.');
    assert.equal(await page.$$eval('#gBoardBody tr', (rows) => rows.length), 0);
    assert.deepEqual(await texts(page, '.gc-badge:not([hidden])'), []);
  });
});

test('test of all games: stopped before any game finished, the board says so; a second run keeps each card until its game; screenshots', async (exe) => {
  await session(exe, async ({ app, page }) => {
    await openHub(page, app);
    await page.selectOption('#gPings', '20');
    const queue = (await app.get('/api/games')).games.map((g) => g.id);
    const badge = (id) => text(page, `.gc[data-game="${id}"] .gc-badge`);

    // Stopped as soon as the first game is under test.
    await page.click('#gAllBtn');
    await page.waitForSelector(`.gc.testing[data-game="${queue[0]}"]`);
    await page.click('#gAllBtn');
    await waitFor(async () => !(await app.get('/api/gt/state')).running, 10000, 'the end of the stopped test');
    const stopped = await app.get('/api/gt/state');
    assert.equal(stopped.stopped, true);
    assert.equal(stopped.finished, 0);
    // The board shows as soon as the first game has servers; its note once the page has seen the stop.
    await page.waitForSelector('#gBoardCard:not([hidden]) #gBoardNote:not([hidden])');
    assert.equal(await text(page, '#gBoardNote'), `The test of all games was stopped after 0 of ${queue.length} games; `
      + 'a game left half-way has a provisional result, and games it did not reach keep their last one.');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.match(await text(page, '#gBoardNote'), /^تست همه‌ی بازی‌ها پس از ۰ از ۱۳ بازی متوقف شد؛/);
    await shootPage(page, 'hub-all-stopped-fa.png');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    await shootPage(page, 'hub-all-stopped-en.png');

    // Two later games measured on their own, then every game again: they keep
    // their results until the test reaches them.
    for (const id of [queue[1], queue[2]]) {
      await app.post('/api/gt/start', { game: id, pings: 3 });
      await waitFor(async () => !(await app.get('/api/gt/state')).running && bestInState(app, id), 30000, `the test of ${id}`);
    }
    await page.waitForFunction((ids) => ids.every((id) => / · /.test(document.querySelector(`.gc[data-game="${id}"] .gc-badge`).textContent)),
      [queue[1], queue[2]]);
    const kept = [await badge(queue[1]), await badge(queue[2])];
    assert.ok(kept.every((b) => /ms · /.test(b)), kept.join(' | '));
    await page.click('#gAllBtn');
    await page.waitForSelector(`.gc.testing[data-game="${queue[0]}"]`);
    assert.equal(await page.isVisible('#gBoardNote'), false);
    assert.deepEqual([await badge(queue[1]), await badge(queue[2])], kept);
    await page.waitForSelector(`.gc.testing[data-game="${queue[1]}"]`, { timeout: 60000 });
    assert.equal(await badge(queue[1]), 'Testing…');
    assert.equal(await badge(queue[2]), kept[1]);
    await page.click('#gAllBtn');
    await waitFor(async () => !(await app.get('/api/gt/state')).running, 10000, 'the end of the second test');
    const second = await app.get('/api/gt/state');
    assert.equal(second.finished, 1);
    await page.waitForFunction(() => /stopped after 1 of/.test(document.getElementById('gBoardNote').textContent));
    assert.equal(await badge(queue[2]), kept[1]);
  });
});

test('artwork: a picture beside the executable, retries, then the drawing for good', async (exe) => {
  const picture = png(60, 90, [10, 200, 120]);
  await session(exe, async ({ app, page }) => {
    await page.clock.install();
    const asked = { r6: [], rl: [] };
    await page.route(/\/art\/(r6|rl)\?/, (route) => {
      const url = new URL(route.request().url());
      const id = url.pathname.split('/').pop();
      if (url.searchParams.get('k') !== 'card') return route.fulfill({ status: 404, body: '404 page not found' });
      asked[id].push(url.searchParams.get('r'));
      // r6 arrives on the second retry; rl never does.
      if (id === 'r6' && asked.r6.length === 3) return route.fulfill({ contentType: 'image/png', body: picture });
      return route.fulfill({ status: 404, body: '404 page not found' });
    });
    await openHub(page, app);
    await page.waitForSelector('.gc[data-game="valorant"] .art.loaded');
    assert.equal(await page.$eval('.gc[data-game="valorant"] img', (img) => img.naturalWidth), 60);
    assert.equal(await page.isVisible('.gc[data-game="valorant"] .art-word'), false);
    assert.equal(await page.isVisible('.gc[data-game="valorant"] .motif'), false);
    // No picture for cs2 anywhere: the painted background and drawing stay.
    assert.equal(await page.isVisible('.gc[data-game="cs2"] .motif'), true);
    assert.equal(await page.isVisible('.gc[data-game="cs2"] .art-word'), true);

    for (const [delay, tries] of [[3000, 1], [6000, 2], [12000, 3], [20000, 4]]) {
      await waitFor(() => asked.rl.length === tries, 5000, `attempt ${tries} of rl`);
      await sleep(100);
      await page.clock.fastForward(delay);
    }
    await waitFor(() => asked.rl.length === 5, 5000, 'the last attempt of rl');
    await page.waitForFunction(() => !document.querySelector('.gc[data-game="rl"] img'));
    assert.deepEqual(asked.rl, [null, '1', '2', '3', '4']);
    assert.deepEqual(asked.r6, [null, '1', '2']);
    assert.equal(await page.$eval('.gc[data-game="r6"] .art', (a) => a.classList.contains('loaded')), true);
    assert.equal(await page.isVisible('.gc[data-game="rl"] .motif'), true);

    // The header of an opened game asks for its wide picture; the bare id serves it too.
    await page.clock.resume();
    await openGame(page, 'valorant');
    await page.waitForSelector('#gdArt .art.loaded');
    assert.equal(await page.$eval('#gdArt img', (img) => new URL(img.src).search), '?k=hero');
  }, { art: { 'valorant.png': picture } });
});
