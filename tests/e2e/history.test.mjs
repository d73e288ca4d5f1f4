// The history view in real Chromium against the real executable in demo mode,
// each session with a history file of its own beside a copy of the program.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { compareRuns } from '../../src/web/rules/compare.js';
import { useLang } from '../../src/web/text/i18n.js';
import { chromium } from 'playwright-core';
import {
  chromiumPath, launchBrowser, shootPage, sleep, startApp, waitFor,
} from './support.mjs';

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const shotDir = process.env.LINKWEFT_E2E_SHOTS || '';

// A copy of the program in a folder of its own, so its history.db is fresh;
// `prepare` may fill the file (made by a first start) before the session.
async function historySession(exe, body, { env = { LINKWEFT_DEMO: '1' }, prepare } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'linkweft-history-'));
  const program = join(folder, 'linkweft');
  copyFileSync(exe, program);
  if (prepare) {
    const first = await startApp(program, env);
    await waitFor(async () => (await first.get('/api/history/status')).on, 10000, 'the history file');
    await first.stop();
    prepare(join(folder, 'history.db'));
  }
  const app = await startApp(program, env);
  const browser = await launchBrowser();
  const errors = [];
  browser.page.on('pageerror', (error) => errors.push(String(error)));
  try {
    await body({ app, page: browser.page, browser, folder });
    assert.deepEqual(errors, [], 'script errors on the page');
  } finally {
    await browser.close();
    await app.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

const text = (page, selector) => page.locator(selector).first().textContent();
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));

async function open(page, app, language) {
  await page.goto(app.base + '/');
  await page.evaluate((l) => localStorage.setItem('op_lang', l), language);
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('[data-t]')[0].textContent !== '');
}

async function openGameDetail(page, id) {
  await page.click('[data-view="game"]');
  await page.waitForSelector(`.gc[data-game="${id}"]`);
  await page.click(`.gc[data-game="${id}"]`);
  await page.waitForSelector('#gdet:not([hidden])');
  await page.waitForSelector('#gPick .pk-count, #gPick .warn');
}

// A server test of the open game through its button, waited for until the
// history has it.
async function gameTest(page, app) {
  const before = (await runsOf(app)).length;
  await page.waitForFunction(() => !document.getElementById('gdStart').classList.contains('stop'));
  await page.click('#gdStart');
  await waitFor(async () => (await runsOf(app)).length === before + 1, 60000, 'the server test in the history');
}

async function runsOf(app) {
  return app.get('/api/history/runs');
}

async function showHistory(page) {
  await page.click('[data-view="hist"]');
  await page.waitForSelector('#view-hist:not([hidden])');
}

async function setLabel(page, id, label) {
  await page.click(`#hRunRows tr[data-run="${id}"] .h-acts button:nth-child(2)`);
  const input = page.locator(`#hRunRows tr[data-run="${id}"] input.field`);
  await input.fill(label);
  await input.press('Enter');
}

test('history: a server test and a stability run appear after they end; labels, A/B, a past run, delete, clear', async (exe) => {
  await historySession(exe, async ({ app, page }) => {
    await open(page, app, 'en');
    assert.deepEqual(await texts(page, '.nav-item'), ['Network dashboard', 'Gaming hub', 'History']);
    await page.click('[data-view="game"]');
    await page.selectOption('#gPings', '6');
    await openGameDetail(page, 'valorant');
    await gameTest(page, app);
    await gameTest(page, app);
    await page.selectOption('#gdStabSecs', '60');
    await page.click('#gdStab');
    await sleep(4000);
    await page.click('#gdStab');
    await waitFor(async () => (await runsOf(app)).length === 3, 15000, 'three runs in the history');
    const [stab, second, first] = await runsOf(app);
    assert.deepEqual([stab.kind, second.kind, first.kind], ['stability', 'game', 'game']);

    await showHistory(page);
    await page.waitForFunction(() => document.querySelectorAll('#hRunRows tr').length === 3);
    assert.equal(await page.isVisible('#hOff'), false);
    const rows = await page.$$eval('#hRunRows tr', (trs) => trs.map((tr) => [...tr.cells].slice(1, 3).map((c) => c.textContent)));
    assert.deepEqual(rows, [['VALORANT', 'Stability test'], ['VALORANT', 'Server test'], ['VALORANT', 'Server test']]);
    assert.match(await text(page, `tr[data-run="${second.id}"] .h-res`), / ms (Excellent|Good|Playable|Poor)$/);
    assert.match(await text(page, `tr[data-run="${stab.id}"] .h-res`), /stopped$/);

    // Labels: typed text stays text, and a reload reads it back from the program.
    await setLabel(page, first.id, 'Wi-Fi <b>home</b>');
    await setLabel(page, second.id, 'with VPN');
    await waitFor(async () => (await runsOf(app)).map((r) => r.label).join('|') === '|with VPN|Wi-Fi <b>home</b>', 5000, 'the labels kept');
    await page.reload();
    await showHistory(page);
    await page.waitForFunction(() => document.querySelectorAll('#hRunRows .h-label').length === 3);
    assert.deepEqual(await texts(page, '#hRunRows .h-label'), ['', 'with VPN', 'Wi-Fi <b>home</b>']);
    assert.equal(await page.locator('#hRunRows b').count(), 0);
    await page.click(`#hRunRows tr[data-run="${first.id}"] .h-acts button:nth-child(2)`);
    await page.locator(`#hRunRows tr[data-run="${first.id}"] input.field`).fill('x'.repeat(150));
    assert.equal((await page.inputValue(`#hRunRows tr[data-run="${first.id}"] input.field`)).length, 100, 'a label is bounded');
    await page.locator(`#hRunRows tr[data-run="${first.id}"] input.field`).press('Escape');

    // A/B: the older run is A; the summary is the rule's over both saved states.
    assert.equal(await page.isDisabled('#hCompareBtn'), true);
    await page.check(`tr[data-run="${first.id}"] input[type="checkbox"]`);
    await page.check(`tr[data-run="${second.id}"] input[type="checkbox"]`);
    assert.equal(await page.isDisabled('#hCompareBtn'), false);
    await page.click('#hCompareBtn');
    await page.waitForSelector('#hAb:not([hidden]) .h-ab-sum');
    const stateA = (await app.get('/api/history/run?id=' + first.id)).state;
    const stateB = (await app.get('/api/history/run?id=' + second.id)).state;
    useLang('en');
    const expected = compareRuns('game', stateA, stateB);
    assert.equal(await page.locator('#hAb tbody tr').count(), expected.rows.length);
    assert.equal(await text(page, '#hAb .h-ab-sum'),
      `Regions where A was better: ${expected.summary.aBetter}; where B was better: ${expected.summary.bBetter}; the same: ${expected.summary.same}.`);
    const median = expected.summary.medianLatency;
    assert.equal(await text(page, '#hAb .h-ab-median'),
      `Median latency difference where both measured: ${median > 0 ? '+' : ''}${median} ms (B − A).`);
    assert.deepEqual(await texts(page, '#hAb .h-ab-head .h-label'), ['Wi-Fi <b>home</b>', 'with VPN']);
    const firstRow = expected.rows[0];
    const cells = await page.$$eval('#hAb tbody tr:first-child td', (tds) => tds.map((td) => td.textContent));
    assert.equal(cells[0], firstRow.name);
    assert.equal(cells[4], { a: 'A', b: 'B', same: 'same' }[firstRow.better] ?? 'only in one');
    // A third pick drops the first; a stability run cannot stand beside a server test.
    await page.check(`tr[data-run="${stab.id}"] input[type="checkbox"]`);
    assert.equal(await page.isDisabled('#hCompareBtn'), true);
    assert.match(await text(page, '#hPickText'), /cannot be compared/);

    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.deepEqual(await texts(page, '.nav-item'), ['داشبورد شبکه', 'مرکز بازی', 'تاریخچه']);
    assert.equal(await text(page, `tr[data-run="${second.id}"] td:nth-child(3)`), 'تست سرور');
    assert.match(await text(page, '#hAb .h-ab-sum'), /^A در [۰-۹]+ منطقه بهتر بود/);
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');

    // A past run opens in its panel, marked, without the controls.
    await page.click(`tr[data-run="${stab.id}"] .h-acts button:first-child`);
    await page.waitForSelector('#gdet.past #gStab:not([hidden]) .stb-row');
    assert.equal(await page.isVisible('.past-line'), true);
    assert.equal(await page.isVisible('#gdStart'), false);
    assert.match(await text(page, '#gdPastText'), /^This is the saved result of /);
    const stabState = (await app.get('/api/history/run?id=' + stab.id)).state;
    assert.equal(await page.locator('#gStab .pnl-rows .stb-row').count(), stabState.servers.length);
    await page.click('#gdLive');
    await page.waitForFunction(() => !document.getElementById('gdet').classList.contains('past'));
    assert.equal(await page.isVisible('#gdStart'), true);

    // Delete one run, then clear everything after the question. The list the
    // view asks for when shown answers only after the delete, with the run in it.
    let answerList;
    const listHeld = new Promise((resolve) => { answerList = resolve; });
    await page.route('**/api/history/runs?*', async (route) => {
      const response = await route.fetch();
      await listHeld;
      await route.fulfill({ response });
    }, { times: 1 });
    await showHistory(page);
    // Deleting one run asks first, as clearing all does.
    let askedDelete = '';
    page.once('dialog', (dialog) => {
      askedDelete = dialog.message();
      dialog.dismiss();
    });
    await page.click(`tr[data-run="${stab.id}"] .h-acts button:last-child`);
    await sleep(300);
    assert.equal(askedDelete, 'Delete this run from the history for good?');
    assert.equal((await runsOf(app)).length, 3, 'nothing deleted without a yes');
    assert.equal(await page.locator(`#hRunRows tr[data-run="${stab.id}"]`).count(), 1);
    page.once('dialog', (dialog) => dialog.accept());
    await page.click(`tr[data-run="${stab.id}"] .h-acts button:last-child`);
    await page.waitForFunction(() => document.querySelectorAll('#hRunRows tr').length === 2);
    await waitFor(async () => (await runsOf(app)).length === 2, 5000, 'the run deleted');
    const listAnswered = page.waitForEvent('requestfinished', (r) => r.url().includes('/api/history/runs?'));
    answerList();
    await listAnswered;
    await sleep(300);
    assert.equal(await page.locator('#hRunRows tr').count(), 2, 'the deleted run stays deleted');
    let asked = '';
    page.once('dialog', (dialog) => {
      asked = dialog.message();
      dialog.dismiss();
    });
    await page.click('#hClear');
    await sleep(300);
    assert.match(asked, /Delete all history/);
    assert.equal((await runsOf(app)).length, 2, 'nothing cleared without a yes');
    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#hClear');
    await page.waitForSelector('#hNoRuns:not([hidden])');
    await waitFor(async () => (await runsOf(app)).length === 0, 5000, 'the history cleared');
  });
});

test('history: off by choice reads as a plain line with the reason', async (exe) => {
  await historySession(exe, async ({ app, page }) => {
    await open(page, app, 'en');
    // Before the program has been asked, the view says nothing of the store.
    assert.equal(await page.$eval('#hOff', (node) => node.hidden), true);
    await showHistory(page);
    await page.waitForSelector('#hOff:not([hidden])');
    assert.equal(await page.isVisible('#hBody'), false);
    assert.equal(await text(page, '#hOffWhy'), 'History was switched off with LINKWEFT_NO_HISTORY; nothing is kept on disk.');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.getElementById('hOffWhy').textContent.startsWith('تاریخچه با متغیر'));
  }, { env: { LINKWEFT_DEMO: '1', LINKWEFT_NO_HISTORY: '1' } });
});

// Thirty days of two monitored targets, slower and lossier every evening, with
// three outages; eight speed tests; two labelled server tests of one game.
// Written into a file the program made, the way its writer keeps it.
const seedScript = String.raw`
import json, random, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
now = int(sys.argv[2])
random.seed(7)
targets = [("192.0.2.53:53", "Tehran DNS", "ir", 18.0), ("198.51.100.7:443", "Cloudflare", "intl", 95.0)]
rows = []
for index, (host, name, group, base) in enumerate(targets):
    db.execute("INSERT INTO targets(id, host_port, name, grp) VALUES(?,?,?,?)", (index + 1, host, name, group))
    t = (now - 30 * 86400) // 60 * 60
    while t < now // 60 * 60 - 60:
        hour = time.localtime(t).tm_hour
        evening = 19 <= hour <= 23
        avg = base + (40 if evening else 0) + random.uniform(-3, 3)
        lost = random.choice([0, 0, 1, 2, 3]) if evening else random.choice([0, 0, 0, 0, 1])
        rows.append((index + 1, t, 60, 60 - lost, avg * 0.8, avg, avg * 1.4, avg * 1.9, avg * 0.1, lost, 0, 0, 0))
        t += 60
db.executemany("INSERT INTO minutes(target, t, sent, received, min_ms, avg_ms, p95_ms, max_ms, jitter_ms, timeouts, refused, unreachable, other) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
for start, length in json.loads(sys.argv[3]):
    db.execute("INSERT INTO outages(target, started, ended, open) VALUES(1,?,?,0)", (start, start + length))
for i in range(8):
    ended = now - (8 - i) * 30 * 3600
    state = {"server": "Loopback", "mbps": 60 + i * 5.5, "bytes": 1, "secs": 10, "idle": 20, "loaded": 140 - i * 12, "bloat": 120 - i * 12, "grade": "DCCBBBAA"[i]}
    db.execute("INSERT INTO runs(kind, game, started, ended, stopped, summary, state) VALUES('speed','',?,?,0,?,?)",
               (ended - 20, ended, "Loopback: %s Mbit/s, grade %s" % (state["mbps"], state["grade"]), json.dumps(state)))
def server(code, name, avg, loss, grade):
    return {"code": code, "name": name, "city": name, "cc": "DE", "lat": 0, "lon": 0, "host": "h", "port": 443, "method": "tcp",
            "kind": "dc", "ip": "192.0.2.1", "via": "TCP", "state": "done", "sent": 10, "recv": 10 if loss < 100 else 0,
            "timeouts": 0, "refused": 0, "unreach": 0, "last": avg, "min": avg - 2, "max": avg + 6, "avg": avg, "jitter": 2,
            "p95": avg + 5, "loss": loss, "score": 80, "grade": grade, "samples": None}
regions = [("eu-central-1", "EU – Frankfurt"), ("eu-west-2", "EU – London"), ("me-south-1", "ME – Bahrain"), ("ap-south-1", "Asia – Mumbai")]
for label, figures, ago in [("Wi-Fi", [(92, 0, "good"), (104, 10, "bad"), (71, 0, "good"), (160, 0, "playable")], 7200),
                            ("with VPN", [(78, 0, "good"), (101, 0, "good"), (88, 0, "good"), (158, 0, "playable")], 3600)]:
    state = {"game": "valorant", "updated": now - ago, "done": True, "servers": [server(c, n, *f) for (c, n), f in zip(regions, figures)], "pings": 10}
    best = min(state["servers"], key=lambda s: s["avg"])
    db.execute("INSERT INTO runs(kind, game, started, ended, stopped, label, summary, state) VALUES('game','valorant',?,?,0,?,?,?)",
               (now - ago - 20, now - ago, label, "%s %s ms %s" % (best["name"], best["avg"], best["grade"]), json.dumps(state)))
db.execute("INSERT INTO runs(kind, game, started, ended, stopped, summary, state) VALUES('route','valorant',?,?,0,?,?)",
           (now - 1800, now - 1790, "ME – Bahrain: 7 hops to 192.0.2.1, reached", json.dumps({"hops": []})))
db.commit()
`;

// The report's own form of a local time.
const localText = (seconds) => {
  const d = new Date(seconds * 1000);
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
};
const persianDigits = (textValue) => textValue.replace(/[0-9]/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
// The Persian report's form of a local time: the solar hijri date, then the time.
const solarFormat = new Intl.DateTimeFormat('fa-IR-u-ca-persian-nu-arabext', { day: 'numeric', month: 'long', year: 'numeric' });
const solarText = (seconds) => `${solarFormat.format(new Date(seconds * 1000))}، ${persianDigits(localText(seconds).slice(11))}`;

// A downloaded file opened in a browser that runs no scripts: its text and a picture.
async function readWithoutScripts(path, shot) {
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox', '--disable-gpu'] });
  try {
    const context = await browser.newContext({ javaScriptEnabled: false, viewport: { width: 1000, height: 900 } });
    const page = await context.newPage();
    await page.goto('file://' + path);
    const body = await page.evaluate(() => [document.documentElement.dir, document.body.innerText, document.querySelectorAll('svg').length]);
    if (shotDir && shot) {
      mkdirSync(shotDir, { recursive: true });
      await page.screenshot({ path: join(shotDir, shot), fullPage: true });
    }
    return body;
  } finally {
    await browser.close();
  }
}

// A downloaded report printed as the browser's "Save as PDF" does, the PDF
// kept beside it: its page count, every page's size in points, and every
// page's text as poppler reads it back, a list of words per page. With
// LINKWEFT_E2E_SHOTS set, the first page as print styles lay it out and every
// printed page rendered small.
async function printedPages(path, shot) {
  const browser = await chromium.launch({ executablePath: chromiumPath, args: ['--no-sandbox', '--disable-gpu'] });
  const pdfPath = path.replace(/\.html$/, '.pdf');
  try {
    const context = await browser.newContext({ javaScriptEnabled: false });
    const page = await context.newPage();
    await page.goto('file://' + path);
    const bytes = await page.pdf({ preferCSSPageSize: true, printBackground: true });
    writeFileSync(pdfPath, bytes);
    const pdf = bytes.toString('latin1');
    if (shotDir && shot) {
      // The first printed page as print styles lay it out, at A4's width.
      await page.emulateMedia({ media: 'print' });
      await page.setViewportSize({ width: 794, height: 1123 });
      mkdirSync(shotDir, { recursive: true });
      await page.screenshot({ path: join(shotDir, shot) });
      const drawn = spawnSync('pdftoppm', ['-r', '50', '-png', pdfPath, join(shotDir, shot.replace(/\.png$/, '-page'))]);
      assert.equal(drawn.status, 0, 'pdftoppm drew the pages');
    }
    const sizes = [...pdf.matchAll(/\/Type\s*\/Page\b(?!s)[\s\S]*?\/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)/g)]
      .map((m) => [Math.round(Number(m[1])), Math.round(Number(m[2]))]);
    const read = spawnSync('pdftotext', ['-layout', pdfPath, '-'], { encoding: 'utf8' });
    assert.equal(read.status, 0, 'pdftotext read the PDF');
    // pdftotext ends every page with a form feed.
    const words = read.stdout.split('\f').slice(0, -1).map((text) => new Set(wordsOf(text)));
    return { pages: (pdf.match(/\/Type\s*\/Page\b(?!s)/g) || []).length, sizes, words };
  } finally {
    await browser.close();
  }
}

// Words to compare the HTML with the text poppler reads from the PDF: the
// direction marks poppler puts between runs read as spaces, without the
// punctuation that sides with a word differently once laid out right to left,
// and with lam-alef in the order poppler gives the ligature back.
function wordsOf(text) {
  return text.replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, ' ').replace(/لا/g, 'ال').split(/\s+/)
    .map((word) => word.replace(/^[«»()·—–،,؛;:.]+|[«»()·—–،,؛;:.]+$/g, '')).filter(Boolean);
}

// The report's printed pieces in order, each with its words: headings, table
// rows (the header rows, printed again on every page, left out), list lines
// and charts with their captions and axis labels.
function reportPieces(html) {
  const body = html.slice(html.indexOf('<body>')).replace(/<thead>[\s\S]*?<\/thead>/g, '').replace(/<title>[^<]*<\/title>/g, '');
  const plain = (markup) => wordsOf(markup.replace(/<[^>]+>/g, ' ').replace(/&lt;/g, '<').replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&'));
  return [...body.matchAll(/<(h2|h3|tr|li|figure)[ >]([\s\S]*?)<\/\1>/g)].map(([whole, kind]) => ({ kind, words: plain(whole) }));
}

// A word as printed: whole, or broken after a hyphen at the end of a line.
const printedWord = (page, word) => page.has(word) || (word.includes('-') && word.split(/(?<=-)/).every((piece) => page.has(piece)));

// Nothing of the report cut across pages: each row, line and chart has all
// its words on one page, and each heading shares a page with the first row,
// line or chart under it.
function assertPrintedWhole(printed, html, name) {
  assert.equal(printed.words.length, printed.pages, `${name}: a text for every page`);
  const pieces = reportPieces(html);
  // What the page holding most of them lacks, for the message.
  const missing = (words) => printed.words.map((page) => words.filter((word) => !printedWord(page, word)))
    .reduce((fewest, lacked) => (lacked.length < fewest.length ? lacked : fewest));
  for (const [at, piece] of pieces.entries()) {
    const next = piece.kind.startsWith('h') && pieces.slice(at + 1).find((other) => !other.kind.startsWith('h'));
    const words = next ? [...piece.words, ...next.words] : piece.words;
    assert.ok(words.length > 0, `${name}: a ${piece.kind} with words`);
    const lacked = missing(words);
    assert.deepEqual(lacked, [], `${name}: ${piece.kind}${next ? ' with what follows' : ''} on one page: ${words.join(' ')}`);
  }
  return pieces;
}

// A month of minutes of two targets with three outages of the first (2 h,
// 26 h and 5 days ago), speed tests and labelled server tests, as `seedScript` writes them.
function monthOfHistory() {
  const now = Math.floor(Date.now() / 1000);
  const outages = [[now - 2 * 3600, 95], [now - 26 * 3600, 40], [now - 5 * 86400, 300]];
  const seed = (file) => {
    const done = spawnSync('python3', ['-c', seedScript, file, String(now), JSON.stringify(outages)], { stdio: 'inherit' });
    assert.equal(done.status, 0, 'the history file seeded');
  };
  return { outages, seed };
}

test('history: charts of a month, outages listed, zoom, time of day, speed over time, exports and the evidence report; screenshots', async (exe) => {
  const { outages, seed } = monthOfHistory();
  await historySession(exe, async ({ app, page, folder }) => {
    await open(page, app, 'en');
    await showHistory(page);
    await page.waitForFunction(() => document.querySelectorAll('#hTarget option').length === 2);
    assert.deepEqual(await texts(page, '#hTarget option'), ['Cloudflare · 198.51.100.7:443', 'Tehran DNS · 192.0.2.53:53']);
    // Opened over the month, which all the kept minutes need.
    await page.waitForSelector('#hPeriods .on[data-period="30d"]', { timeout: 5000 });
    await page.selectOption('#hTarget', '192.0.2.53:53');
    await page.click('#hPeriods [data-period="24h"]');
    // The day: one outage, two hours ago, with its start and end.
    await page.waitForFunction(() => document.querySelectorAll('#hOutages li[data-start]').length === 1);
    assert.equal(await page.getAttribute('#hOutages li', 'data-start'), String(outages[0][0]));
    assert.match(await text(page, '#hOutages li'), /\(95s\)$/);
    await page.click('#hPeriods [data-period="30d"]');
    await page.waitForFunction(() => document.querySelectorAll('#hOutages li[data-start]').length === 3);
    assert.deepEqual(await page.$$eval('#hOutages li', (items) => items.map((li) => Number(li.dataset.start))),
      outages.map(([start]) => start));
    assert.equal(await page.isVisible('#hNoTargets'), false);
    // Drawn: the average line in its colour somewhere on each chart, the evening bars taller.
    const inked = (id) => page.evaluate((canvasId) => {
      const canvas = document.getElementById(canvasId);
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let count = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] > 200 && data[i + 1] > 120 && data[i + 2] < 110 && data[i + 3] > 200) count++;
      return count;
    }, id);
    for (const id of ['hLatChart', 'hHoursChart']) assert.ok((await inked(id)) > 50, id + ' drawn');
    assert.equal(await page.locator('#hSpeedRows > div').count(), 8);
    assert.match(await text(page, '#hSpeedRows > div'), /98\.5 Mbps.*Loaded latency 56 ms\s*A$/);
    // The newest speed test opens in the speed card as it ended, marked, until back to live.
    const [newestSpeed] = await app.get('/api/history/runs?kind=speed');
    await page.click(`tr[data-run="${newestSpeed.id}"] .h-acts button:first-child`);
    await page.waitForSelector('#view-net:not([hidden]) #spPast:not([hidden])');
    assert.equal(await text(page, '#spVal'), '98.5');
    assert.match(await text(page, '#spPastText'), /^This is the saved result of /);
    await page.click('#spPastLive');
    await page.waitForSelector('#spPast[hidden]', { state: 'attached' });
    assert.equal(await text(page, '#spVal'), '—');
    await showHistory(page);

    // Zoom: a click on the chart shows one hour, and back.
    const box = await page.locator('#hLatChart').boundingBox();
    await page.locator('#hLatChart').click({ position: { x: box.width * 0.6, y: box.height / 2 } });
    await page.waitForSelector('#hZoomOut:not([hidden])');
    assert.equal(await page.locator('#hPeriods .on').count(), 0);
    await page.click('#hZoomOut');
    await page.waitForSelector('#hZoomOut[hidden]', { state: 'attached' });

    // A/B of the two labelled server tests: Frankfurt and Bahrain differ, London by loss.
    const runs = await app.get('/api/history/runs?kind=game');
    const [vpn, wifi] = runs;
    await page.check(`tr[data-run="${wifi.id}"] input[type="checkbox"]`);
    await page.check(`tr[data-run="${vpn.id}"] input[type="checkbox"]`);
    await page.click('#hCompareBtn');
    await page.waitForSelector('#hAb .h-ab-sum');
    assert.deepEqual(await page.$$eval('#hAb tbody tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[4].textContent])),
      [['EU – Frankfurt', 'B'], ['EU – London', 'B'], ['ME – Bahrain', 'A'], ['Asia – Mumbai', 'same']]);
    assert.equal(await text(page, '#hAb .h-ab-sum'), 'Regions where A was better: 1; where B was better: 2; the same: 1.');
    assert.equal(await text(page, '#hAb .h-ab-median'), 'Median latency difference where both measured: -2.5 ms (B − A).');
    await page.evaluate(() => window.scrollTo(0, 0));
    await shootPage(page, 'history-en.png');

    // Exports and the evidence report of the month, as the links download them.
    // Each download in a file of its own: two reports of the same second share a name.
    let downloads = 0;
    const download = async (id) => {
      const [file] = await Promise.all([page.waitForEvent('download'), page.click('#' + id)]);
      const path = join(folder, `${++downloads}-${file.suggestedFilename()}`);
      await file.saveAs(path);
      return { name: file.suggestedFilename(), path, body: readFileSync(path, 'utf8') };
    };
    const csv = await download('hCsv');
    assert.equal(csv.name, 'linkweft-history.csv');
    assert.ok(csv.body.includes(`\r\noutages\r\n`) && csv.body.includes(`,${outages[0][0]},`), 'the CSV holds the outages');
    const json = JSON.parse((await download('hJson')).body);
    assert.equal(json.outages.length, 3);
    assert.equal(json.runs.length, 11);
    assert.ok(json.to - json.from >= 30 * 86400, 'the month asked for');
    const reportEn = await download('hReportEn');
    assert.match(reportEn.name, /^linkweft-report-.*\.html$/);
    assert.ok(!/<script/i.test(reportEn.body), 'no scripts in the report');
    const [dirEn, textEn, svgEn] = await readWithoutScripts(reportEn.path, 'report-en.png');
    assert.equal(dirEn, 'ltr');
    assert.ok(svgEn > 0, 'charts as inline SVG');
    assert.ok(reportEn.body.includes('<strong><bdi>VALORANT</bdi></strong> · Server test'), 'games as the catalogue names them');
    for (const [start] of outages) assert.ok(textEn.includes(localText(start)), `outage at ${localText(start)} in the report`);

    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.equal(await text(page, '#view-hist h2'), 'تاریخچه');
    assert.equal(await text(page, '#hAb .h-ab-sum'), 'A در ۱ منطقه بهتر بود، B در ۲ منطقه؛ ۱ منطقه یکسان.');
    assert.match(await text(page, '#hOutages li'), /^[۰-۹].*\(۹۵ ثانیه\)$/);
    // The A/B heading keeps its letter apart from the date.
    assert.match(await text(page, '#hAb .h-ab-head'), /^A [۰-۹]/);
    // The route line: Persian digits and comma, the names set apart, and the
    // hop count drawn beside its word rather than beside the region's name.
    const [route] = await app.get('/api/history/runs?kind=route');
    const routeCell = `tr[data-run="${route.id}"] .h-res`;
    assert.equal(await text(page, routeCell), 'ME – Bahrain: ۷ گام تا 192.0.2.1، رسید');
    assert.deepEqual(await texts(page, routeCell + ' bdi'), ['ME – Bahrain', '192.0.2.1']);
    const placed = await page.$eval(routeCell + ' span', (line) => {
      const box = (node, from, to) => {
        const range = document.createRange();
        range.setStart(node, from);
        range.setEnd(node, to);
        return range.getBoundingClientRect();
      };
      const words = [...line.childNodes].find((node) => node.nodeType === Node.TEXT_NODE && node.data.includes('۷'));
      const at = words.data.indexOf('۷');
      return {
        name: line.querySelector('bdi').getBoundingClientRect().left,
        digit: box(words, at, at + 1),
        word: box(words, at + 2, at + 5).right,
      };
    });
    assert.ok(placed.digit.right <= placed.name + 1 && placed.digit.left >= placed.word - 1, JSON.stringify(placed));
    const reportFa = await download('hReportFa');
    const [dirFa, textFa] = await readWithoutScripts(reportFa.path, 'report-fa.png');
    assert.equal(dirFa, 'rtl');
    for (const [start] of outages) assert.ok(textFa.includes(solarText(start)), `outage at ${solarText(start)} in the report`);
    // For posting in public: the switch hides every address of the place.
    const place = /<th>آدرس عمومی<\/th><td><bdi dir="ltr">([^<]+)<\/bdi>/.exec(reportFa.body);
    await page.check('#hHide');
    const hidden = await download('hReportFa');
    assert.ok(hidden.body.includes('آدرس‌ها در این گزارش پنهان شده‌اند.'), 'the report says addresses were hidden');
    if (place) assert.ok(!hidden.body.includes(place[1]), `no ${place[1]} in the hidden form`);
    await page.uncheck('#hHide');
    // Printed on A4: the summary alone on the first page, the rest after it.
    for (const [report, shot] of [[reportEn, 'report-en-print.png'], [reportFa, 'report-fa-print.png']]) {
      const printed = await printedPages(report.path, shot);
      assert.ok(printed.pages >= 2, `${printed.pages} pages`);
      assert.deepEqual(new Set(printed.sizes.map(String)), new Set(['595,842']), 'every page A4');
      assertPrintedWhole(printed, report.body, shot);
    }
    await page.evaluate(() => window.scrollTo(0, 0));
    await shootPage(page, 'history-fa.png');

    // A past server test in Persian: every label of the best server's tiles in Persian.
    await page.click(`tr[data-run="${vpn.id}"] .h-acts button:first-child`);
    await page.waitForSelector('#gdet.past #gBestBody .tiles');
    assert.deepEqual(await texts(page, '#gBestBody .tile small'), ['جیتر', 'اتلاف', 'P95', 'کمینه']);
  }, { prepare: seed });
});

test('history: chart loads that cross, or that the program refuses while busy, end on the last choice', async (exe) => {
  const { seed } = monthOfHistory();
  await historySession(exe, async ({ page, app }) => {
    await open(page, app, 'en');
    await showHistory(page);
    await page.waitForSelector('#hPeriods .on[data-period="30d"]', { timeout: 5000 });
    await page.selectOption('#hTarget', '192.0.2.53:53');
    await page.waitForFunction(() => document.querySelectorAll('#hOutages li[data-start]').length === 3);
    const monthSeries = (url) => url.pathname === '/api/history/series'
      && Number(url.searchParams.get('to')) - Number(url.searchParams.get('from')) > 86400;

    // The month asked for again and slow to come; an hour twelve days ago
    // (no outage in it) chosen meanwhile is what stays drawn.
    let slowAnswered = 0;
    await page.route(monthSeries, async (route) => {
      await sleep(1500);
      await route.continue();
      slowAnswered++;
    });
    await page.click('#hPeriods [data-period="30d"]');
    const box = await page.locator('#hLatChart').boundingBox();
    await page.locator('#hLatChart').click({ position: { x: box.width * 0.6, y: box.height / 2 } });
    await page.waitForSelector('#hZoomOut:not([hidden])', { timeout: 2000 });
    await waitFor(() => slowAnswered > 0, 10000, 'the slow month');
    await page.waitForSelector('#hOutages li.muted', { timeout: 5000 });
    await sleep(1000);
    assert.equal(await page.locator('#hOutages li[data-start]').count(), 0, 'the hour drawn, not the month');
    assert.equal(await page.locator('#hPeriods .on').count(), 0);
    await page.unroute(monthSeries);

    // Back to the month while both heavy slots are taken: the button goes at
    // once, and the month comes once the program can answer.
    let refused = 0;
    await page.route(monthSeries, (route) => (refused++ === 0
      ? route.fulfill({ status: 503, contentType: 'text/plain', body: 'busy\n' })
      : route.continue()));
    await page.click('#hZoomOut');
    await page.waitForSelector('#hZoomOut[hidden]', { state: 'attached', timeout: 2000 });
    await page.waitForFunction(() => document.querySelectorAll('#hOutages li[data-start]').length === 3, null, { timeout: 10000 });
    assert.ok(refused >= 2, 'asked again after the refusal');
    assert.equal(await page.locator('#hPeriods .on[data-period="30d"]').count(), 1);
  }, { prepare: seed });
});

// A target that never answered, heard from up to a minute ago and first in
// the list; beside it eight answered minutes of another three days ago, with
// an outage of 95 s that began 17 s into a minute.
const openingSeed = String.raw`
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
now = int(sys.argv[2])
live = int(sys.argv[3])
db.execute("INSERT INTO targets(id, host_port, name, grp) VALUES(1, '192.0.2.9:80', 'A dead one', 'custom')")
db.execute("INSERT INTO targets(id, host_port, name, grp) VALUES(2, '192.0.2.53:53', 'Tehran DNS', 'ir')")
rows = [(1, now // 60 * 60 - 60 * (i + 1), 60, 0, None, None, None, None, None, 60, 0, 0, 0) for i in range(50)]
rows += [(2, live + 60 * i, 60, 60 - i, 20.0 + i, 21.5 + 2 * i, 30.0 + i, 40.0 + i, 1.0, i, 0, 0, 0) for i in range(8)]
db.executemany("INSERT INTO minutes(target, t, sent, received, min_ms, avg_ms, p95_ms, max_ms, jitter_ms, timeouts, refused, unreachable, other) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)", rows)
db.execute("INSERT INTO outages(target, started, ended, open) VALUES(2, ?, ?, 0)", (live + 137, live + 232))
db.commit()
`;

// Every reading of a time chart as the pointer crosses it a pixel at a time.
async function readingsAcross(page, id) {
  const box = await page.locator('#' + id).boundingBox();
  const seen = [];
  for (let x = 1; x < box.width; x += 1) {
    await page.mouse.move(box.x + x, box.y + box.height / 2);
    const reading = await text(page, `#${id}Read`);
    if (seen[seen.length - 1] !== reading) seen.push(reading);
  }
  return seen;
}

test('history: opens on the target and period that hold data, reads out the charts, outage ends to the second; screenshots', async (exe) => {
  const now = Math.floor(Date.now() / 1000);
  const live = Math.floor((now - 3 * 86400) / 60) * 60;
  const seed = (file) => {
    const done = spawnSync('python3', ['-c', openingSeed, file, String(now), String(live)], { stdio: 'inherit' });
    assert.equal(done.status, 0, 'the history file seeded');
  };
  await historySession(exe, async ({ page, app }) => {
    await open(page, app, 'en');
    await showHistory(page);
    await page.waitForSelector('#hPeriods .on[data-period="7d"]', { timeout: 5000 });
    await page.waitForFunction(() => document.querySelectorAll('#hOutages li[data-start]').length === 1);
    assert.equal(await page.inputValue('#hTarget'), '192.0.2.53:53');
    assert.deepEqual(await texts(page, '#hTarget option'), ['A dead one · 192.0.2.9:80', 'Tehran DNS · 192.0.2.53:53']);

    // The outage's start and end both to the second.
    const seconds = (moment) => new Date(moment * 1000).toTimeString().slice(0, 8);
    assert.match(await text(page, '#hOutages li'), new RegExp(`${seconds(live + 137)}.*${seconds(live + 232)} \\(95s\\)$`));

    // Under the pointer: the time and the figures of the slot, none where nothing was kept.
    const moment = new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium' }).format(new Date(live * 1000));
    const latency = await readingsAcross(page, 'hLatChart');
    const measured = latency.filter((reading) => /average [0-9.]+ ms, P95 [0-9.]+ ms$/.test(reading));
    assert.ok(measured.length > 0, 'a reading with figures: ' + latency.join(' | '));
    for (const reading of measured) assert.ok(reading.startsWith(moment), reading);
    assert.ok(latency.some((reading) => reading.endsWith('average — ms, P95 — ms')), 'empty slots read as empty');
    const loss = await readingsAcross(page, 'hLossChart');
    assert.ok(loss.some((reading) => reading.startsWith(moment) && /loss [0-9.]+%$/.test(reading)), loss.join(' | '));
    // And with the keyboard from the newest slot back.
    await page.focus('#hLatChart');
    await page.keyboard.press('ArrowLeft');
    const newest = await text(page, '#hLatChartRead');
    await page.keyboard.press('ArrowLeft');
    assert.notEqual(await text(page, '#hLatChartRead'), newest);
    await page.evaluate(() => window.scrollTo(0, 0));
    await shootPage(page, 'history-opening-en.png');

    // Once the player chooses, the view stays on the choice when shown again.
    await page.click('#hPeriods [data-period="30d"]');
    await page.selectOption('#hTarget', '192.0.2.9:80');
    await page.waitForFunction(() => document.querySelectorAll('#hOutages li[data-start]').length === 0);
    await page.click('[data-view="net"]');
    await showHistory(page);
    await sleep(500);
    assert.equal(await page.inputValue('#hTarget'), '192.0.2.9:80');
    assert.equal(await page.getAttribute('#hPeriods .on', 'data-period'), '30d');

    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await page.click('#hPeriods [data-period="7d"]');
    await page.selectOption('#hTarget', '192.0.2.53:53');
    await page.waitForFunction(() => document.querySelectorAll('#hOutages li[data-start]').length === 1);
    const faOutage = await text(page, '#hOutages li');
    assert.match(faOutage, /[۰-۹]:[۰-۹]{2}:[۰-۹]{2} تا [۰-۹]{1,2}:[۰-۹]{2}:[۰-۹]{2}/);
    assert.doesNotMatch(faOutage, /[0-9]/);
    const faReadings = await readingsAcross(page, 'hLatChart');
    assert.ok(faReadings.some((reading) => /میانگین \u2068[۰-۹٫]+ ms\u2069، \u2068P95 [۰-۹٫]+ ms\u2069$/.test(reading)), faReadings.join(' | '));
    await page.evaluate(() => window.scrollTo(0, 0));
    await shootPage(page, 'history-opening-fa.png');
  }, { prepare: seed });
});

// A speed test, a server test stopped before any answer and a route trace
// stopped at its third round, as the program keeps them.
const pastRunsScript = String.raw`
import json, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
now = int(time.time())
speed = {"server": "Loopback", "mbps": 42.5, "bytes": 1, "secs": 10, "idle": 20, "loaded": 60, "bloat": 40, "grade": "B"}
server = {"code": "eu-west-2", "name": "EU – London", "city": "London", "cc": "GB", "lat": 51.5, "lon": -0.1, "host": "h",
          "port": 443, "method": "tcp", "kind": "dc", "ip": "", "via": "TCP", "state": "stopped", "sent": 2, "recv": 0,
          "timeouts": 2, "refused": 0, "unreach": 0, "last": 0, "min": 0, "max": 0, "avg": 0, "jitter": 0, "p95": 0,
          "loss": 100, "score": 0, "grade": "", "samples": [-1, -1]}
game = {"game": "valorant", "updated": now - 60, "done": True, "servers": [server], "pings": 10, "stopped": True}
hop = {"ttl": 1, "ip": "192.168.1.1", "host": "", "private": True, "sent": 3, "recv": 3, "loss": 0, "last": 2, "avg": 2, "best": 2, "worst": 3}
final = {"ttl": 0, "ip": "203.0.113.7", "host": "", "private": False, "sent": 3, "recv": 3, "loss": 0, "last": 40, "avg": 40, "best": 39,
         "worst": 41, "dest": True}
route = {"game": "valorant", "code": "eu-west-2", "name": "EU – London", "target": "203.0.113.7", "running": False, "round": 3,
         "rounds": 30, "reached": True, "stopped": True, "hops": [hop], "final": final, "via": "ICMP"}
lost = {"game": "valorant", "code": "zz", "name": "", "target": "", "running": False, "round": 0, "rounds": 30, "reached": False,
        "error": "unknown-server", "hops": None, "final": {**final, "sent": 0, "recv": 0, "ip": ""}, "via": ""}
for kind, game_id, stopped, summary, state, ago in [("speed", "", 0, "Loopback: 42.5 Mbit/s", speed, 300),
                                                    ("game", "valorant", 1, "no answer", game, 200),
                                                    ("route", "valorant", 1, "EU – London: 1 hops", route, 100),
                                                    ("route", "valorant", 0, "", lost, 400)]:
    db.execute("INSERT INTO runs(kind, game, started, ended, stopped, summary, state) VALUES(?,?,?,?,?,?,?)",
               (kind, game_id, now - ago - 20, now - ago, stopped, summary, json.dumps(state)))
db.commit()
`;

test('history: a past speed test shows its own server and no live controls; a past game run asks for no hidden button; screenshots', async (exe) => {
  const seed = (file) => {
    const done = spawnSync('python3', ['-c', pastRunsScript, file], { stdio: 'inherit' });
    assert.equal(done.status, 0, 'the history file seeded');
  };
  await historySession(exe, async ({ app, page }) => {
    const [speedRun] = await app.get('/api/history/runs?kind=speed');
    const [gameRun] = await app.get('/api/history/runs?kind=game');
    const [routeRun, lostRun] = await app.get('/api/history/runs?kind=route');
    const openPast = async (id) => {
      await showHistory(page);
      await page.click(`tr[data-run="${id}"] .h-acts button:first-child`);
    };
    await open(page, app, 'en');

    await openPast(speedRun.id);
    await page.waitForSelector('#view-net:not([hidden]) #spPast:not([hidden])');
    assert.equal(await text(page, '#spVal'), '42.5');
    assert.equal(await text(page, '#spHint'), 'Server: Loopback');
    assert.equal(await page.isVisible('#spSrc'), false);
    assert.equal(await page.isVisible('#spRun'), false);
    // Its advice to try another server is for a live test.
    assert.equal(await page.isVisible('#speedCard .sp-info'), false);
    if (shotDir) await page.locator('#speedCard').screenshot({ path: join(shotDir, 'speed-past-en.png') });
    await page.click('#spPastLive');
    await page.waitForSelector('#spPast[hidden]', { state: 'attached' });
    assert.equal(await page.isVisible('#spRun'), true);
    assert.equal(await text(page, '#spHint'), '');
    assert.equal(await page.isVisible('#speedCard .sp-info'), true);

    // Stopped before any answer: no word of starting it again, the button being hidden.
    await openPast(gameRun.id);
    await page.waitForSelector('#gdet.past .verdict-text');
    assert.equal(await page.isVisible('#gdStart'), false);
    assert.equal(await text(page, '.verdict-text'), 'This test was stopped before any server answered, so it has no result.');
    assert.equal(await page.isVisible('#gRoute'), false);

    // A past trace: its own panel, and no server test to press for.
    await openPast(routeRun.id);
    await page.waitForSelector('#gdet.past #gRoute:not([hidden]) .rt-note');
    assert.doesNotMatch(await text(page, '#gBestBody'), /Press Test servers/);
    assert.equal(await text(page, '#gRoute .rt-pass'), 'EU – London · 203.0.113.7 · Stopped at round 3 of 30');
    assert.deepEqual(await texts(page, '#gRoute .rt-note'), [
      'Route is healthy: destination answers with 0% loss and 40ms average.',
      'Most latency is added between hop 1 and server (+37ms), usually where traffic leaves the domestic network for the international link.',
    ]);
    if (shotDir) await page.locator('#gdet').screenshot({ path: join(shotDir, 'route-past-en.png') });
    // A trace that found no server asks for no server test either.
    await openPast(lostRun.id);
    await page.waitForSelector('#gdet.past #gRoute:not([hidden]) .warn');
    assert.equal(await text(page, '#gRoute .warn'), 'The trace found no such server: at the time no server test of this game listed it.');
    await openPast(routeRun.id);
    await page.waitForSelector('#gdet.past #gRoute:not([hidden]) .rt-note');
    await page.click('#langBtn');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.doesNotMatch(await text(page, '#gBestBody'), /بزنید/);
    assert.equal(await text(page, '#gRoute .rt-pass'), 'EU – London · 203.0.113.7 · در دور ۳ از ۳۰ متوقف شد');
    if (shotDir) await page.locator('#gdet').screenshot({ path: join(shotDir, 'route-past-fa.png') });

    await openPast(speedRun.id);
    await page.waitForSelector('#view-net:not([hidden]) #spPast:not([hidden])');
    assert.equal(await text(page, '#spHint'), 'سرور: Loopback');
    if (shotDir) await page.locator('#speedCard').screenshot({ path: join(shotDir, 'speed-past-fa.png') });
  }, { prepare: seed });
});

// A day of eight hosts in every group, the last never answering, thirty
// outages and twenty labelled speed tests: a report of several printed pages.
// What to write comes from printPlan.
const printSeed = String.raw`
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
plan = json.loads(sys.argv[2])
for index, target in enumerate(plan["targets"]):
    db.execute("INSERT INTO targets(id, host_port, name, grp) VALUES(?,?,?,?)", (index + 1, target["host"], target["name"], target["group"]))
    avg = target["avg"]
    got = 60 if avg else 0
    db.executemany("INSERT INTO minutes(target, t, sent, received, min_ms, avg_ms, p95_ms, max_ms, jitter_ms, timeouts, refused, unreachable, other) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                   [(index + 1, t, 60, got, avg and avg * 0.8, avg, avg and avg * 1.3, avg and avg * 1.6, avg and 2.0, 60 - got, 0, 0, 0)
                    for t in range(plan["from"], plan["to"], 60)])
db.executemany("INSERT INTO outages(target, started, ended, open) VALUES(?,?,?,0)", [(o["target"], o["start"], o["end"]) for o in plan["outages"]])
db.executemany("INSERT INTO runs(kind, game, started, ended, stopped, label, summary, state) VALUES('speed','',?,?,0,?,?,?)",
               [(r["end"] - 20, r["end"], r["label"], r["summary"], json.dumps(r["state"])) for r in plan["runs"]])
db.commit()
`;

function printPlan(now) {
  const from = Math.floor((now - 86400) / 60) * 60;
  const groups = ['ir', 'intl', 'game', 'custom'];
  const targets = Array.from({ length: 8 }, (_, i) => ({
    host: `198.51.100.${21 + i}:443`, name: `Probe-${i + 1}`, group: groups[i % 4], avg: i < 7 ? 21.3 + 17 * i : null,
  }));
  // Each outage at seconds of its own, so that its times name its row.
  const outages = Array.from({ length: 30 }, (_, i) => {
    const start = from + 1800 + i * 2700 + i;
    return { target: 1 + (i % 7), start, end: start + 90 + 61 * i };
  });
  // Labels as long as a player's notes can be, each test over several lines.
  const runs = Array.from({ length: 20 }, (_, i) => {
    const mbps = 40 + i + 0.5;
    return {
      end: from + 3000 + i * 4000, label: `run-${String(i + 1).padStart(2, '0')} in the evening, from the back room over the flat's Wi-Fi, the television streaming and two phones on the same network, the router restarted an hour before`,
      summary: `Loopback: ${mbps} Mbit/s, grade B`,
      state: { server: 'Loopback', mbps, bytes: 1, secs: 10, idle: 20, loaded: 60, bloat: 40, grade: 'B' },
    };
  });
  return { from, to: now, targets, outages, runs };
}

test('history: the evidence report prints whole: no row, list line or chart cut across pages, no heading left at a foot; page images', async (exe) => {
  const now = Math.floor(Date.now() / 1000);
  const plan = printPlan(now);
  const seed = (file) => {
    const done = spawnSync('python3', ['-c', printSeed, file, JSON.stringify(plan)], { stdio: 'inherit' });
    assert.equal(done.status, 0, 'the history file seeded');
  };
  await historySession(exe, async ({ app, folder }) => {
    for (const lang of ['en', 'fa']) {
      const answer = await fetch(`${app.base}/api/history/report?from=${plan.from}&to=${plan.to}&lang=${lang}`);
      const html = await answer.text();
      const path = join(folder, `report-${lang}.html`);
      writeFileSync(path, html);
      const printed = await printedPages(path, `report-${lang}-long-print.png`);
      assert.ok(printed.pages >= 5, `${lang}: ${printed.pages} pages`);
      const pieces = assertPrintedWhole(printed, html, lang);
      // Every chart and test of the history, every host and outage row, among the pieces looked at.
      const count = (kind) => pieces.filter((piece) => piece.kind === kind).length;
      assert.deepEqual([count('figure'), count('li')], [plan.targets.length - 1, plan.runs.length], lang);
      assert.ok(count('tr') > plan.targets.length + plan.outages.length, lang);
    }
    // Tehran's clock, so that each local time differs from its UTC note.
  }, { prepare: seed, env: { LINKWEFT_DEMO: '1', TZ: 'Asia/Tehran' } });
});
