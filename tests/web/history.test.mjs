// The history view's rules: periods, why history is off, headlines, labels and chart figures.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  headlineText, labelAllowed, lostNote, niceTop, offReason, outageSpans, periodRange, runList, seriesColumns, speedPoints, zoomRange,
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

test('headlines: the program\'s words in the page\'s language, names and figures as they came', () => {
  const cases = [
    ['game', 'Frankfurt 42 ms good', 'Frankfurt 42 ms Good', 'Frankfurt 42 ms خوب'],
    ['game', 'no answer', 'no answer', 'بدون پاسخ'],
    ['game', 'error: steam-unreachable', 'error: steam-unreachable', 'خطا: steam-unreachable'],
    ['stability', 'EU – London ok 31.5 ms', 'EU – London Acceptable 31.5 ms', 'EU – London قابل قبول 31.5 ms'],
    ['stability', 'Paris ungraded 0 ms', 'Paris ungraded 0 ms', 'Paris بدون رتبه 0 ms'],
    ['precheck', 'ready 3 · udp_blocked 1', 'Ready 3 · UDP down 1', 'آماده 3 · UDP قطع 1'],
    ['route', 'EU – London: 9 hops to 198.51.100.9, not reached', 'EU – London: 9 hops to 198.51.100.9, not reached',
      'EU – London: 9 گام تا 198.51.100.9, نرسید'],
    ['speed', 'Cloud: 85.3 Mbit/s, up 10 Mbit/s, grade B', 'Cloud: 85.3 Mbit/s, up 10 Mbit/s, grade B',
      'Cloud: 85.3 Mbit/s, آپلود 10 Mbit/s, رتبه B'],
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
    { id: 2, ended: 300, state: { mbps: 80, loaded: 45, grade: 'B' } },
    { id: 1, ended: 100, state: { mbps: 0, error: 'timeout' } },
    { id: 3, ended: 200 },
  ]);
  assert.deepEqual(points, [
    { time: 100, mbps: null, loaded: null, grade: '' },
    { time: 300, mbps: 80, loaded: 45, grade: 'B' },
  ]);
});
