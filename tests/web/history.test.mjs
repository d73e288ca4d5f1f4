// The history view's rules: periods, why history is off, headlines, labels and chart figures.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  headlineParts, headlineText, labelAllowed, lostNote, niceTop, offReason, openingChoice, outageEnds, outageSpans, periodRange,
  runList, seriesColumns, slotAt, speedPoints, zoomRange,
} from '../../src/web/rules/history.js';
import { useLang } from '../../src/web/text/i18n.js';

test('periods end now and reach back their length; an unknown one reads as a day; zoom keeps an hour inside', () => {
  assert.deepEqual(periodRange('1h', 1_700_000_000_500), { from: 1_699_996_401, to: 1_700_000_001 });
  assert.deepEqual(periodRange('30d', 1_700_000_000_000), { from: 1_700_000_001 - 30 * 86400, to: 1_700_000_001 });
  assert.deepEqual(periodRange('junk', 1_700_000_000_000), { from: 1_700_000_001 - 86400, to: 1_700_000_001 });
  const day = { from: 0, to: 86400 };
  assert.deepEqual(zoomRange(day, 43200), { from: 41400, to: 45000 });
  assert.deepEqual(zoomRange(day, 100), { from: 0, to: 3600 }, 'at the start');
  assert.deepEqual(zoomRange(day, 86399), { from: 82800, to: 86400 }, 'at the end');
  assert.deepEqual(zoomRange({ from: 0, to: 3600 }, 10), { from: 0, to: 3600 }, 'an hour is not zoomed further');
});

test('why history is off: the store\'s word, a generic one for words we do not know, nothing when on', () => {
  useLang('en');
  const cases = [
    [{ on: true, bytes: 0, since: 0 }, null],
    [{ on: false, error: 'disabled', bytes: 0, since: 0 }, 'hOff_disabled'],
    [{ on: false, error: 'read-only' }, 'hOff_read-only'],
    [{ on: false, error: 'newer' }, 'hOff_newer'],
    [{ on: false, error: 'folder' }, 'hOff_folder'],
    [{ on: false, error: 'toString' }, 'hOff_io'],
    [{ on: false }, 'hOff_io'],
    [null, 'hOffUnknown'],
    ['off', 'hOffUnknown'],
  ];
  for (const [status, expected] of cases) assert.equal(offReason(status), expected, JSON.stringify(status));
});

test('a file deleted or replaced under the program: its own note, none for other words or none given', () => {
  useLang('en');
  const cases = [
    [{ on: true, lost: 'deleted' }, 'hLost_deleted'],
    [{ on: true, lost: 'replaced' }, 'hLost_replaced'],
    [{ on: true }, null],
    [{ on: true, lost: 'toString' }, null],
    [{ on: true, lost: '' }, null],
    [null, null],
  ];
  for (const [status, expected] of cases) assert.equal(lostNote(status), expected, JSON.stringify(status));
});

test('headlines: the program\'s words in the page\'s language, figures in its digits, names as they came', () => {
  const cases = [
    ['game', 'Frankfurt 42 ms good', 'Frankfurt 42 ms Good', 'Frankfurt ۴۲ ms خوب'],
    ['game', 'no answer', 'no answer', 'بدون پاسخ'],
    ['game', 'error: steam-unreachable', 'error: steam-unreachable', 'خطا: steam-unreachable'],
    ['stability', 'EU – London ok 31.5 ms', 'EU – London Acceptable 31.5 ms', 'EU – London قابل قبول ۳۱٫۵ ms'],
    ['stability', 'Paris ungraded 0 ms', 'Paris ungraded 0 ms', 'Paris بدون رتبه ۰ ms'],
    ['precheck', 'ready 3 · udp_blocked 1', 'Ready 3 · UDP down 1', 'آماده ۳ · UDP قطع ۱'],
    ['route', 'EU – London: 9 hops to 198.51.100.9, not reached', 'EU – London: 9 hops to 198.51.100.9, not reached',
      'EU – London: ۹ گام تا 198.51.100.9، نرسید'],
    ['speed', 'Cloud: 1085.3 Mbit/s, up 10 Mbit/s, grade B', 'Cloud: 1085.3 Mbit/s, up 10 Mbit/s, grade B',
      'Cloud: ۱٬۰۸۵٫۳ Mbit/s، آپلود ۱۰ Mbit/s، رتبه B'],
    ['watch', 'vie: 2 incidents: 1 own, 1 international', 'vie: 2 incidents: 1 own network, 1 international link',
      'vie: ۲ رخداد: ۱ شبکه‌ی خود، ۱ بین‌الملل'],
    ['watch', 'vie: no incident', 'vie: no incident', 'vie: بدون رخداد'],
    ['watch', 'vie: error: dns', 'vie: error: dns', 'vie: خطا: dns'],
    ['game', 'good good', 'Good Good', 'خوب خوب'],
    ['speed', 'good', 'good', 'good'],
    ['game', '', '', ''],
  ];
  for (const [kind, summary, en, fa] of cases) {
    useLang('en');
    assert.equal(headlineText(kind, summary), en, summary);
    useLang('fa');
    assert.equal(headlineText(kind, summary), fa, summary);
  }
  useLang('en');
});

// In right-to-left text a figure beside a Latin name joins the name's run
// ("Bahrain: 7" read as one); names are set apart, figures and words not.
test('headline parts: names, hosts and units apart from the words and figures', () => {
  useLang('fa');
  const cases = [
    ['route', 'Bahrain: 7 hops to 192.0.2.1, reached',
      [['Bahrain', true], [': ۷ گام تا ', false], ['192.0.2.1', true], ['، رسید', false]]],
    ['game', 'EU – Frankfurt 42 ms good', [['EU – Frankfurt', true], [' ۴۲ ', false], ['ms', true], [' خوب', false]]],
    ['precheck', 'ready 3', [['آماده ۳', false]]],
    ['game', '', [['', false]]],
  ];
  for (const [kind, summary, parts] of cases) {
    assert.deepEqual(headlineParts(kind, summary).map((p) => [p.text, p.name]), parts, summary);
  }
  useLang('en');
  assert.deepEqual(headlineParts('route', 'Bahrain: 7 hops to 192.0.2.1, reached').map((p) => p.text),
    ['Bahrain', ': 7 hops to ', '192.0.2.1', ', reached']);
});

test('opening: the target answered last, over the shortest period that holds its minutes', () => {
  const now = 1_700_000_000_000;
  const s = now / 1000;
  const target = (name, first, last, answered) => ({ target: name, first: s - first, last: s - last, answered: answered === null ? 0 : s - answered });
  const cases = [
    ['a dead target beside eight minutes of a live one: the live one, an hour',
      [target('dead', 600, 60, null), target('live', 540, 120, 120)], { target: 'live', period: '1h' }],
    ['two live: the one answered more recently', [target('a', 3000, 60, 900), target('b', 7200, 60, 60)], { target: 'b', period: '24h' }],
    ['a tie: the earlier', [target('a', 3 * 86400, 60, 60), target('b', 600, 60, 60)], { target: 'a', period: '7d' }],
    ['only dead ones: the one heard from last', [target('a', 600, 300, null), target('b', 900, 60, null)], { target: 'b', period: '1h' }],
    ['older than a month: the month', [target('a', 40 * 86400, 60, 60)], { target: 'a', period: '30d' }],
    ['nothing kept', [], null],
    ['malformed', [null, { target: 'x' }], null],
  ];
  for (const [what, targets, expected] of cases) assert.deepEqual(openingChoice(targets, now), expected, what);
  assert.equal(openingChoice({ error: 1 }, now), null);
});

test('outage ends: start and end both to the second; the end\'s date only on another day', () => {
  useLang('en');
  const noon = new Date(2026, 5, 1, 12, 0, 5).getTime() / 1000;
  const late = new Date(2026, 5, 1, 23, 59, 30).getTime() / 1000;
  const [start, end] = outageEnds({ start: noon, end: noon + 95 });
  assert.match(start, /Jun 2026.*12:00:05$/);
  assert.equal(end, '12:01:40');
  const [, nextDay] = outageEnds({ start: late, end: late + 60 });
  assert.match(nextDay, /2 Jun 2026.*00:00:30$/);
  useLang('fa');
  for (const text of outageEnds({ start: noon, end: noon + 95 })) {
    assert.match(text, /[۰-۹]{2}:[۰-۹]{2}:[۰-۹]{2}$/);
    assert.doesNotMatch(text, /[0-9]/);
  }
  useLang('en');
});

test('read-out: the slot under a moment, kept inside the range', () => {
  const columns = seriesColumns({ from: 1000, to: 1600, step: 60, points: [] });
  const cases = [[1000, 0], [1059, 0], [1060, 1], [1599, 9], [5000, 9], [0, 0], [NaN, -1]];
  for (const [moment, slot] of cases) assert.equal(slotAt(columns, moment), slot, String(moment));
  assert.equal(slotAt(seriesColumns({ from: 0, to: 0 }), 5), -1);
});

test('runs: malformed records left out, fields made plain', () => {
  const runs = runList([
    { id: 3, kind: 'game', game: 'cs2', started: 10, ended: 20, label: '<b>VPN</b>', summary: 's', stopped: true },
    { id: 0, kind: 'game' }, null, 'x', { id: 2.5 }, { id: 4 },
  ]);
  assert.deepEqual(runs, [
    { id: 3, kind: 'game', game: 'cs2', started: 10, ended: 20, label: '<b>VPN</b>', summary: 's', stopped: true },
    { id: 4, kind: '', game: '', started: 0, ended: 0, label: '', summary: '', stopped: false },
  ]);
  assert.deepEqual(runList({ error: 1 }), []);
});

test('labels: 100 characters at most, counted as characters; no control characters', () => {
  const cases = [
    ['with VPN', true], ['', true], ['و'.repeat(100), true], ['😀'.repeat(100), true], ['a'.repeat(101), false],
    ['tab\there', false], ['line\nbreak', false], ['del\u007f', false],
  ];
  for (const [label, expected] of cases) assert.equal(labelAllowed(label), expected, JSON.stringify(label));
});

test('series columns: a slot per step, gaps left empty, loss from the counts', () => {
  const columns = seriesColumns({
    target: 'h:1', from: 1000, to: 1300, step: 60,
    points: [
      { time: 1000, sent: 60, received: 60, avg: 20, p95: 30 },
      { time: 1120, sent: 60, received: 45, avg: 25.5, p95: 80 },
      { time: 1180, sent: 10, received: 0 },
      { time: 5000, sent: 1, received: 1, avg: 1 },
      null,
    ],
  });
  assert.deepEqual(columns.times, [1000, 1060, 1120, 1180, 1240]);
  assert.deepEqual(columns.avg, [20, null, 25.5, null, null]);
  assert.deepEqual(columns.p95, [30, null, 80, null, null]);
  assert.deepEqual(columns.loss, [0, null, 25, 100, null]);
  assert.deepEqual(seriesColumns(null).times, []);
});

test('outages clipped to the range, oldest first; tops of scales', () => {
  const range = { from: 100, to: 200 };
  const spans = outageSpans([
    { start: 150, end: 160 }, { start: 50, end: 120, open: true }, { start: 10, end: 20 }, { start: 190, end: 260 },
    { start: 'x', end: 1 },
  ], range);
  assert.deepEqual(spans, [
    { start: 100, end: 120, open: true }, { start: 150, end: 160, open: false }, { start: 190, end: 200, open: false },
  ]);
  const tops = [[0, 1], [-3, 1], [0.3, 0.5], [1, 1], [7, 10], [12, 20], [45, 50], [101, 200], [500, 500], [501, 1000]];
  for (const [value, top] of tops) assert.equal(niceTop(value), top, String(value));
});

test('speed points: oldest first; a failed download has no rate', () => {
  const points = speedPoints([
    { id: 2, ended: 300, state: { mbps: 80, loaded: 45, grade: 'B', rpm: 1333 } },
    { id: 1, ended: 100, state: { mbps: 0, error: 'timeout' } },
    { id: 3, ended: 200 },
    { id: 4, ended: 400, state: { mbps: 90, loaded: 50, grade: 'B', rpm: '1200' } },
  ]);
  assert.deepEqual(points, [
    { time: 100, mbps: null, loaded: null, grade: '', rpm: null },
    { time: 300, mbps: 80, loaded: 45, grade: 'B', rpm: 1333 },
    { time: 400, mbps: 90, loaded: 50, grade: 'B', rpm: null },
  ]);
});
