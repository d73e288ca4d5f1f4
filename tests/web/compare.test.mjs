// A/B of two runs: which side is better per region, the differences and the summary.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  betterSide, comparable, compareRuns, regionFigures,
} from '../../src/web/rules/compare.js';
import { server } from './fixtures.mjs';

const figures = (avg, loss, fields = {}) => ({ replied: avg !== null, avg, loss, jitter: 1, word: '', ...fields });

test('better side: a point of loss first, then 5 ms of latency, else the same', () => {
  const cases = [
    // [A, B, expected, why]
    [figures(40, 0), figures(40, 1), 'a', 'exactly one point less loss'],
    [figures(40, 1.1), figures(40, 2.1), 'a', 'one point in tenths, not 0.9999'],
    [figures(80, 0), figures(20, 1.5), 'a', 'loss decides before latency'],
    [figures(40, 3), figures(40, 2), 'b', 'B lost a point less'],
    [figures(40, 0.5), figures(40, 1.4), 'same', 'within a point and the same latency'],
    [figures(40, 0.5), figures(45, 1.4), 'a', 'loss within a point: 5 ms lower wins'],
    [figures(40.1, 0), figures(45, 0), 'same', '4.9 ms is not enough'],
    [figures(50, 0.9), figures(45, 0), 'b', 'B 5 ms faster with loss within a point'],
    [figures(null, 100), figures(30, 0), 'b', 'no answers at all against a clean region'],
    [figures(null, 0.5), figures(30, 0), 'same', 'latency unknown on one side, loss within a point'],
    [null, figures(30, 0), null, 'only B measured it'],
    [figures(30, 0), null, null, 'only A measured it'],
  ];
  for (const [a, b, expected, why] of cases) assert.equal(betterSide(a, b), expected, why);
});

test('figures of a region by kind; a region never probed has none', () => {
  assert.deepEqual(regionFigures('game', server('fra', { avg: 31.5, loss: 0, jitter: 2, grade: 'good' })),
    { replied: true, avg: 31.5, loss: 0, jitter: 2, word: 'good' });
  assert.deepEqual(regionFigures('game', server('fra', { recv: 0, loss: 100, avg: 0, grade: 'unreachable' })),
    { replied: false, avg: null, loss: 100, jitter: null, word: 'unreachable' });
  assert.equal(regionFigures('game', server('fra', { sent: 0, recv: 0, state: 'queued' })), null);
  const stab = { code: 'fra', sent: 120, lost: 3, loss: 2.5, avg: 40, jitter: 3, grade: 'ok' };
  assert.deepEqual(regionFigures('stability', stab), { replied: true, avg: 40, loss: 2.5, jitter: 3, word: 'ok' });
  const pre = {
    code: 'fra', verdict: 'udp_blocked', udp: { sent: 50, recv: 0, loss: 100, avg: 0, jitter: 0 },
    base: { sent: 50, recv: 50, loss: 0, avg: 30, jitter: 1 },
  };
  assert.deepEqual(regionFigures('precheck', pre), { replied: false, avg: null, loss: 100, jitter: null, word: 'udp_blocked' });
  assert.equal(regionFigures('precheck', { code: 'x', verdict: '' }), null, 'no UDP figures');
  assert.equal(regionFigures('game', 'junk'), null);
});

test('two game tests: rows per region, B minus A, counts and the median latency difference', () => {
  const a = {
    servers: [
      server('fra', { name: 'Frankfurt', avg: 40, loss: 0, jitter: 2, grade: 'good' }),
      server('ams', { name: 'Amsterdam', avg: 50, loss: 3, jitter: 4, grade: 'playable' }),
      server('lon', { name: 'London', avg: 60, loss: 0, jitter: 1, grade: 'good' }),
      server('sto', { name: 'Stockholm', avg: 70, loss: 0, jitter: 1, grade: 'good' }),
      server('par', { name: 'Paris', sent: 0, recv: 0, state: 'queued' }),
    ],
  };
  const b = {
    servers: [
      server('lon', { name: 'London', avg: 62, loss: 0, jitter: 1, grade: 'good' }),
      server('fra', { name: 'Frankfurt', avg: 30, loss: 0, jitter: 1, grade: 'excellent' }),
      server('ams', { name: 'Amsterdam', avg: 55, loss: 0, jitter: 2, grade: 'good' }),
      server('sto', { name: 'Stockholm', avg: 90, loss: 0, jitter: 5, grade: 'playable' }),
      server('mad', { name: 'Madrid', avg: 80, loss: 0, jitter: 2, grade: 'good' }),
    ],
  };
  const { rows, summary } = compareRuns('game', a, b);
  assert.deepEqual(rows.map((r) => [r.code, r.better, r.dAvg, r.dLoss, r.dJitter]), [
    ['fra', 'b', -10, 0, -1],
    ['ams', 'b', 5, -3, -2],
    ['lon', 'same', 2, 0, 0],
    ['sto', 'a', 20, 0, 4],
    ['par', null, null, null, null],
    ['mad', null, null, null, null],
  ]);
  assert.equal(rows[0].name, 'Frankfurt');
  assert.equal(rows[0].b.word, 'excellent');
  // Differences -10, 5, 2, 20: the middle two are 2 and 5.
  assert.deepEqual(summary, { aBetter: 1, bBetter: 2, same: 1, medianLatency: 3.5, measuredBoth: 4 });
});

test('summary edges: odd count, nothing in common, malformed states', () => {
  const one = (avg) => ({ servers: [server('x', { avg })] });
  assert.equal(compareRuns('game', one(10), one(17)).summary.medianLatency, 7);
  const none = compareRuns('game', { servers: [server('x')] }, { servers: [server('y')] });
  assert.deepEqual(none.summary, { aBetter: 0, bBetter: 0, same: 0, medianLatency: null, measuredBoth: 0 });
  assert.deepEqual(compareRuns('game', null, { servers: 'junk' }), {
    rows: [], summary: { aBetter: 0, bBetter: 0, same: 0, medianLatency: null, measuredBoth: 0 },
  });
  const unanswered = compareRuns('game', { servers: [server('x', { recv: 0, loss: 100 })] }, one(20));
  assert.equal(unanswered.summary.measuredBoth, 0, 'a region without answers has no latency to compare');
  assert.equal(unanswered.rows[0].better, 'b');
});

test('comparable: same game, same kind with regions, two different runs', () => {
  const run = (id, kind, game) => ({ id, kind, game });
  const cases = [
    [run(1, 'game', 'cs2'), run(2, 'game', 'cs2'), true],
    [run(1, 'stability', 'cs2'), run(2, 'stability', 'cs2'), true],
    [run(1, 'precheck', 'pubg'), run(2, 'precheck', 'pubg'), true],
    [run(1, 'game', 'cs2'), run(2, 'game', 'dota2'), false],
    [run(1, 'game', 'cs2'), run(2, 'stability', 'cs2'), false],
    [run(1, 'game', 'cs2'), run(1, 'game', 'cs2'), false],
    [run(1, 'speed', ''), run(2, 'speed', ''), false],
    [run(1, 'route', 'cs2'), run(2, 'route', 'cs2'), false],
    [null, run(2, 'game', 'cs2'), false],
  ];
  for (const [a, b, expected] of cases) assert.equal(comparable(a, b), expected, JSON.stringify([a, b]));
});

test('two watches: series by series over their whole 10-second record, and their incident counts', () => {
  const tens = (n, l, a) => ({ n, l, a, m: a, s: 0, d: 0 });
  const watchState = (gameTens, intlTens, incidents) => ({
    series: [
      { name: 'game', tens: gameTens }, { name: 'beacon', tens: [] }, { name: 'intl', tens: intlTens }, null, { tens: [] },
    ],
    incidents: Array.from({ length: incidents }, () => ({ where: 'own' })),
  });
  const a = watchState([tens(40, 0, 30), tens(40, 4, 50)], [tens(10, 0, 90)], 2);
  const b = watchState([tens(40, 0, 31)], [tens(10, 0, 80)], 0);
  assert.deepEqual(regionFigures('watch', a.series[0]), { replied: true, avg: 39.5, loss: 5, jitter: null, word: '' });
  assert.equal(regionFigures('watch', a.series[1]), null, 'an absent beacon has nothing to compare');
  const { rows, summary } = compareRuns('watch', a, b);
  assert.deepEqual(rows.map((r) => [r.code, r.better, r.dLoss, r.dAvg]),
    [['game', 'b', -5, -8.5], ['beacon', null, null, null], ['intl', 'b', 0, -10]]);
  assert.deepEqual(summary.incidents, { a: 2, b: 0 });
  assert.equal(compareRuns('stability', {}, {}).summary.incidents, undefined);
  assert.equal(comparable({ id: 1, kind: 'watch', game: 'cs2' }, { id: 2, kind: 'watch', game: 'cs2' }), true);
  assert.equal(comparable({ id: 1, kind: 'watch', game: 'cs2' }, { id: 2, kind: 'watch', game: 'dota2' }), false);
});
