// The stability test's rules: ranking, the most stable region, the verdict, the timeline.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  bucketLook, stabBest, stabColor, stabRanked, stabVerdict, timelineBar, timelineSlots,
} from '../../src/web/rules/stability.js';
import { useLang } from '../../src/web/text/i18n.js';
import { region } from './fixtures.mjs';

const stabServer = (code, fields = {}) => ({
  ...region(code), ip: '192.0.2.1', via: 'ICMP', state: 'done', sent: 100, lost: 0, loss: 0, avg: 30, med: 30, jitter: 1,
  spikes: 0, drops: 0, longestOut: 0, buckets: [], grade: 'stable', score: 90, ...fields,
});

test('ranked: probed regions first, then the higher score, then the lower average; the best is graded', () => {
  const servers = [
    stabServer('fresh', { sent: 0, grade: '', score: 0, avg: 0 }),
    stabServer('tl', { grade: 'unstable', score: 40 }),
    stabServer('best', { avg: 20.5, score: 95 }),
    stabServer('slow', { avg: 50, score: 95 }),
    stabServer('nograde', { grade: '', score: undefined, avg: undefined }),
  ];
  const ranked = stabRanked(servers);
  assert.deepEqual(ranked.map((s) => s.code), ['best', 'slow', 'tl', 'nograde', 'fresh']);
  assert.equal(stabBest(ranked).code, 'best');
  assert.equal(stabBest(stabRanked([stabServer('a', { grade: '' }), stabServer('b', { sent: 0 })])), null);
  assert.equal(servers[0].code, 'fresh', 'the list itself is left alone');
});

test('verdicts: all fine, some, none, while running, nothing sent', () => {
  useLang('en');
  const run = (running) => ({ running });
  const cases = [
    [false, [stabServer('a'), stabServer('b', { grade: 'ok' }), stabServer('c', { sent: 0, grade: 'broken' })], 'The route to this region is stable; pick it in the game.'],
    [false, [stabServer('a'), stabServer('b', { grade: 'unstable' })], 'Some regions show micro-outages'],
    [false, [stabServer('a', { grade: 'broken' }), stabServer('b', { grade: 'unstable' })], 'Every region shows outages'],
    [true, [stabServer('a', { grade: 'broken' })], 'Collecting data; wait until the end for an accurate result.'],
    [false, [stabServer('a', { sent: 0, grade: '' })], 'Collecting data; wait until the end for an accurate result.'],
    [false, [], 'Collecting data; wait until the end for an accurate result.'],
  ];
  for (const [running, servers, verdict] of cases) assert.ok(stabVerdict(run(running), servers).startsWith(verdict), verdict);
});

test('timeline slots: one per two seconds of the test, or one per bucket when more came', () => {
  assert.deepEqual([[20, 5], [21, 5], [20, 12], [0, 3], [undefined, 0], ['x', 2]].map(([d, n]) => timelineSlots(d, n)), [10, 11, 12, 3, 0, 2]);
});

test('timeline bars: outages over losses over spikes; a period without probes draws nothing', () => {
  const bucket = (n, l, s) => ({ n, l, m: 0, s });
  const cases = [
    [bucket(8, 3, 2), { share: 1, color: 'var(--down)', alpha: 1 }],
    [bucket(8, 1, 1), { share: 0.8, color: 'var(--poor)', alpha: 1 }],
    [bucket(8, 0, 1), { share: 0.65, color: 'var(--fair)', alpha: 1 }],
    [bucket(8, 0, 0), { share: 0.45, color: 'var(--great)', alpha: 0.55 }],
  ];
  for (const [b, bar] of cases) assert.deepEqual(timelineBar(b), bar, JSON.stringify(b));
  assert.deepEqual([bucket(0, 0, 0), null, bucket(8, 1, 0), bucket(8, 1, 2)].map(bucketLook), ['', '', '8,1,0', '8,1,2']);
});

test('grade colours; an unknown grade is neutral', () => {
  assert.deepEqual(['stable', 'ok', 'unstable', 'broken', '', 'toString'].map(stabColor),
    ['var(--great)', 'var(--good)', 'var(--poor)', 'var(--down)', 'var(--mut)', 'var(--mut)']);
});
