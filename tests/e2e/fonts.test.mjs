// The page's own fonts and pictograms: served by the program, used for every
// text in both languages and both views, and nothing asked of any other address.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import {
  launchBrowser, openPort, refusedPort, sleep, startApp, waitFor,
} from './support.mjs';

export const tests = [];
const test = (name, fn) => tests.push({ name, fn });

const fontSheet = readFileSync(new URL('../../src/web/fonts.css', import.meta.url), 'utf8');
const fontPaths = [...fontSheet.matchAll(/url\((\/fonts\/[^)]+)\)/g)].map((m) => m[1]);
// Every script module of the page, as the program serves it.
const moduleFolder = new URL('../../src/web/', import.meta.url);
const modulePaths = readdirSync(moduleFolder, { recursive: true })
  .filter((name) => name.endsWith('.js'))
  .map((name) => '/js/' + name)
  .sort();

// Every family that drew some text of the shown page and is not one of the
// page's own fonts, with a sample of the text it drew.
async function foreignFonts(page) {
  await page.evaluate(() => document.fonts.ready);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector: 'body *' });
  const foreign = {};
  for (const nodeId of nodeIds) {
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId }).catch(() => ({ fonts: [] }));
    for (const font of fonts) {
      if (font.isCustomFont && /^(Vazirmatn|JetBrains Mono)\b/.test(font.familyName)) continue;
      const { outerHTML } = await cdp.send('DOM.getOuterHTML', { nodeId });
      foreign[font.familyName] = outerHTML.slice(0, 160);
    }
  }
  await cdp.detach();
  return foreign;
}

test('fonts: every text of both views and languages is drawn in the embedded fonts', async (exe) => {
  const app = await startApp(exe, { LINKWEFT_DEMO: '1' });
  const ports = [await openPort(), await refusedPort()];
  const browser = await launchBrowser();
  const { page } = browser;
  const requests = [];
  const fontAnswers = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/fonts/')) fontAnswers.push(response);
  });
  try {
    await app.post('/api/add', { name: 'Open port', host: `127.0.0.1:${ports[0].port}` });
    await app.post('/api/add', { name: 'Refused port', host: `127.0.0.1:${ports[1].port}` });
    await page.goto(app.base + '/');
    await page.click('#runBtn');
    await waitFor(async () => (await app.state()).stats.every((s) => s.sent >= 2), 10000, 'two probes each');
    await sleep(1000);
    // Hovering shows the remove control with its pictogram.
    await page.hover('.tcard');
    assert.deepEqual(await foreignFonts(page), {}, 'dashboard in Persian');
    await page.click('#langBtn');
    assert.deepEqual(await foreignFonts(page), {}, 'dashboard in English');

    await page.click('[data-view="game"]');
    await page.waitForSelector('.gc >> nth=12');
    await page.click('.gc[data-game="valorant"]');
    await page.waitForSelector('#gPick .pk-count, #gPick .warn');
    await page.click('#gdStart');
    await waitFor(() => page.locator('#gRows .srow .r-ping .num').first().textContent()
      .then((t) => /\d/.test(t)), 15000, 'a measured server');
    assert.deepEqual(await foreignFonts(page), {}, 'game detail in English');
    await page.click('#langBtn');
    assert.deepEqual(await foreignFonts(page), {}, 'game detail in Persian');
    await page.click('#gdBack');
    await page.waitForSelector('#ghub:not([hidden])');
    assert.deepEqual(await foreignFonts(page), {}, 'hub in Persian');
    await page.click('[data-view="net"]');
    await page.click('#runBtn');

    const foreign = requests.filter((url) => !url.startsWith(app.base + '/'));
    assert.deepEqual(foreign, [], 'requests to other addresses');
    // Every module of src/web ran here, so each was covered by the check above.
    const modules = [...new Set(requests.map((url) => new URL(url).pathname).filter((path) => path.startsWith('/js/')))].sort();
    assert.deepEqual(modules, modulePaths, 'modules loaded against modules in src/web');
    // The Arabic and Latin files of the text font and the figure font were fetched, each once.
    const fetched = fontAnswers.map((r) => new URL(r.url()).pathname).sort();
    assert.equal(new Set(fetched).size, fetched.length, 'a font fetched twice');
    for (const name of ['vazirmatn-arabic-400', 'vazirmatn-latin-400', 'jetbrains-mono-latin-400']) {
      assert.ok(fetched.includes(`/fonts/${name}-normal.woff2`), name);
    }
  } finally {
    await browser.close();
    await app.stop();
    for (const port of ports) port.close();
  }
});

test('fonts: each is served as woff2 with a year-long immutable cache; others are 404', async (exe) => {
  const app = await startApp(exe);
  try {
    assert.equal(fontPaths.length, 10);
    for (const path of fontPaths) {
      const answer = await fetch(app.base + path);
      assert.equal(answer.status, 200, path);
      assert.equal(answer.headers.get('content-type'), 'font/woff2', path);
      assert.equal(answer.headers.get('cache-control'), 'max-age=31536000, immutable', path);
      const bytes = Buffer.from(await answer.arrayBuffer());
      assert.equal(bytes.subarray(0, 4).toString('latin1'), 'wOF2', path);
      assert.ok(bytes.equals(readFileSync(new URL('../../src/web' + path, import.meta.url))), path);
    }
    for (const path of ['/fonts/', '/fonts/nothing.woff2', '/fonts/LICENSE-Vazirmatn.txt']) {
      assert.equal((await fetch(app.base + path)).status, 404, path);
    }
  } finally {
    await app.stop();
  }
});

test('fonts: text shows at once while the fonts are still on their way', async (exe) => {
  const app = await startApp(exe);
  const browser = await launchBrowser();
  const { page } = browser;
  try {
    // Hold every font forever: the first paint must not wait for them.
    await page.route('**/fonts/**', () => {});
    await page.goto(app.base + '/', { waitUntil: 'commit' });
    await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0
      && document.getElementById('langBtn').textContent === 'EN', null, { timeout: 3000 });
    const family = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    assert.equal(family, 'Vazirmatn, "JetBrains Mono", Tahoma, sans-serif');
  } finally {
    await browser.close();
    await app.stop();
  }
});
