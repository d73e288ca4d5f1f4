// The match watch's rules: the watch in a word, the alert the long poll asks
// after, each incident's sentence and the summary at the end.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  alertOf, failingDuring, lastAlert, recentFigures, summaryOf, summaryText, watchOf, watchWord, whereSentence,
} from '../../src/web/rules/watch.js';
import { useLang } from '../../src/web/text/i18n.js';

const figures = (lost, fields = {}) => ({
  sent: 40, lost, loss: lost * 2.5, avg: 30, max: 60, spikes: 0, drops: lost >= 3 ? 1 : 0, longestOut: 0, ...fields,
});
const incident = (where, start, end, failing = ['game'], alert = 1) => ({
  start, end, where, alert,
  figures: Object.fromEntries(['game', 'beacon', 'gateway', 'access', 'ir', 'intl'].map((name) => [name, figures(failing.includes(name) ? 4 : 0)])),
});
const watch = (fields = {}) => watchOf({
  running: true, game: 'cs2', region: 'vie', started: 1000, elapsed: 60, hours: 3, series: [], incidents: [], ...fields,
});

test('the watch in a word', () => {
  const cases = [
    [null, ''],
    [watch(), 'clean'],
    [watch({ incidents: [incident('own', 1010, 1030)] }), 'clean'],
    [watch({ incidents: [incident('own', 1010, 1030), incident('server', 1100, 0)] }), 'incident'],
    [watch({ running: false, incidents: [incident('own', 1010, 1030)] }), 'ended'],
    [watch({ running: false, error: 'dns' }), 'error'],
  ];
  for (const [run, word] of cases) assert.equal(watchWord(run), word, JSON.stringify(run));
  assert.equal(watchOf(null), null);
  assert.equal(watchOf([1]), null);
  assert.deepEqual(watchOf({ running: true, series: 'x', incidents: [null, 3, { where: 'own' }] }).incidents, [{ where: 'own' }]);
});

test('a page opened during a watch asks after its last alert; long-poll answers kept to real alerts', () => {
  assert.equal(lastAlert(null), 0);
  assert.equal(lastAlert(watch({ incidents: [incident('own', 1, 2, [], 1), incident('server', 3, 0, [], 2)] })), 2);
  assert.deepEqual(alertOf({ alert: 3, where: 'own', start: 1234 }), { alert: 3, where: 'own', start: 1234 });
  for (const nonsense of [null, 'x', {}, { alert: 0 }, { alert: -1 }, { alert: 1.5 }, { alert: 'many' }]) {
    assert.equal(alertOf(nonsense), null, JSON.stringify(nonsense));
  }
});

test('each place has its sentence; an unknown one says what was seen failing', () => {
  useLang('en');
  const cases = [
    ['own', 'your own network (Wi-Fi, cable, router)'],
    ['access', 'your provider\'s access network'],
    ['provider', 'your provider'],
    ['international', 'the international link'],
    ['server', 'the game\'s server or its route'],
  ];
  for (const [where, sentence] of cases) assert.equal(whereSentence(incident(where, 1, 2)), sentence);
  const unknown = incident('unknown', 1, 2, ['game', 'ir', 'intl']);
  assert.deepEqual(failingDuring(unknown), ['game', 'ir', 'intl']);
  assert.equal(whereSentence(unknown), 'Not enough series to tell where (no ICMP or routers silent); seen failing: '
    + 'Game server, Iranian reference, International reference');
  assert.equal(whereSentence({ where: 'unknown' }), 'Not enough series to tell where (no ICMP or routers silent); seen failing: only the game server');
  useLang('fa');
  assert.equal(whereSentence(incident('international', 1, 2)), 'ارتباط بین‌الملل');
});

test('the summary: incidents by place in the rules\' order with their times, and their whole length', () => {
  useLang('en');
  const clock = (s) => `t${s}`;
  const run = watch({
    running: false,
    incidents: [incident('international', 300, 301), incident('own', 100, 103), incident('own', 200, 202)],
  });
  assert.deepEqual(summaryOf(run, 0), {
    count: 3,
    groups: [{ where: 'own', starts: [100, 200] }, { where: 'international', starts: [300] }],
    seconds: 6,
  });
  assert.equal(summaryText(run, 0, clock),
    '3 incidents: 2 in your own network at t100 and t200, 1 on the international link at t300, 6 s');
  // One that lasts counts to now; a place the page does not know is "unknown".
  const lasting = watch({ incidents: [incident('weird', 100, 0)] });
  assert.equal(summaryText(lasting, 130, clock), '1 incident: 1 where it could not be told at t100, 30 s');
  assert.equal(summaryText(watch({ running: false }), 0, clock), 'The watch ended without an incident.');
  useLang('fa');
  assert.equal(summaryText(run, 0, clock), '۳ رخداد: ۲ در شبکه‌ی خود شما در ساعت t100 و t200، ۱ در ارتباط بین‌الملل در ساعت t300، ۶ ثانیه');
});

test('a series\' recent figures, from live 2-second buckets or a record\'s 10-second ones', () => {
  const bucket = (n, l, a) => ({ n, l, a, m: a, s: 0, d: 0 });
  assert.deepEqual(recentFigures({ buckets: [bucket(8, 0, 20), bucket(8, 4, 40)] }), { sent: 16, loss: 25, avg: 26.7 });
  assert.deepEqual(recentFigures({ tens: [bucket(40, 0, 30)] }), { sent: 40, loss: 0, avg: 30 });
  assert.deepEqual(recentFigures({ buckets: [bucket(8, 8, 0)] }), { sent: 8, loss: 100, avg: 0 });
  assert.deepEqual(recentFigures({}), { sent: 0, loss: 0, avg: 0 });
  // Only the last minute counts.
  const old = Array.from({ length: 40 }, (_, i) => bucket(8, i < 10 ? 8 : 0, 20));
  assert.equal(recentFigures({ buckets: old }).loss, 0);
});
