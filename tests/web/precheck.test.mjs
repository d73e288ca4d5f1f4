// The pre-check's rules: provisional verdicts, ranking, the summary.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  liveVerdict, preLabel, preOutcome, preRows, probeStat,
} from '../../src/web/rules/precheck.js';
import { useLang } from '../../src/web/text/i18n.js';
import { region } from './fixtures.mjs';

const stat = (fields = {}) => ({
  sent: 0, recv: 0, loss: 0, avg: 0, jitter: 0, outages: 0, timeout: 0, refused: 0, unreach: 0, na: false, ...fields,
});
const preServer = (code, udp, base, fields = {}) => ({
  ...region(code), state: 'testing', udp: stat(udp), base: stat(base), baseVia: 'TCP', verdict: '', ...fields,
});
const noUdp = { na: true };

test('provisional verdicts while the run goes on, one rule per case', () => {
  // [what, udp, base, verdict]
  const cases = [
    ['nothing sent yet', {}, {}, ''],
    ['UDP rejected', { sent: 10, recv: 6, loss: 40, refused: 3 }, { sent: 10, recv: 10 }, 'rejected'],
    ['UDP rejections fewer than half the losses', { sent: 20, recv: 10, loss: 50, refused: 3 }, { sent: 20, recv: 20 }, 'udp_blocked'],
    ['base rejected and mostly lost', noUdp, { sent: 10, recv: 3, loss: 70, refused: 4 }, 'rejected'],
    ['base rejections but half answered', noUdp, { sent: 10, recv: 6, loss: 40, refused: 4 }, 'unstable'],
    ['no UDP path, base silent for four', noUdp, { sent: 4, recv: 0, loss: 100, timeout: 4 }, 'unreachable'],
    ['no UDP path, base silent for three', noUdp, { sent: 3, recv: 0, loss: 100, timeout: 3 }, 'unstable'],
    ['no UDP path, base with an outage', noUdp, { sent: 10, recv: 10, outages: 1 }, 'unstable'],
    ['no UDP path, base fine', noUdp, { sent: 10, recv: 10, avg: 31 }, 'ok_noudp'],
    ['no UDP path, base not answered yet', noUdp, { sent: 1, recv: 0 }, ''],
    ['both dead', { sent: 4, recv: 0, loss: 100 }, { sent: 4, recv: 0, loss: 100 }, 'unreachable'],
    ['UDP dead, base fine', { sent: 4, recv: 0, loss: 100 }, { sent: 4, recv: 4 }, 'udp_blocked'],
    ['UDP 45 % lost, base clean', { sent: 20, recv: 11, loss: 45 }, { sent: 20, recv: 19, loss: 5 }, 'udp_blocked'],
    ['UDP 45 % lost, base lossy too', { sent: 20, recv: 11, loss: 45 }, { sent: 25, recv: 22, loss: 12 }, 'unstable'],
    ['UDP 6 %, base 3 %', { sent: 50, recv: 47, loss: 6 }, { sent: 100, recv: 97, loss: 3 }, 'udp_unstable'],
    ['UDP 6 %, base 4 %', { sent: 50, recv: 47, loss: 6 }, { sent: 25, recv: 24, loss: 4 }, 'unstable'],
    ['UDP with an outage', { sent: 10, recv: 10, outages: 1 }, { sent: 10, recv: 10 }, 'unstable'],
    ['UDP fine, base silent', { sent: 10, recv: 10, avg: 48.5 }, { sent: 10, recv: 0, loss: 100, timeout: 10 }, 'ready'],
  ];
  for (const [what, udp, base, verdict] of cases) assert.equal(liveVerdict(preServer('x', udp, base)), verdict, what);
});

test('a path\'s figures are numbers whatever arrived', () => {
  assert.deepEqual(probeStat(null), probeStat({}));
  assert.equal(probeStat([]).sent, 0);
  const odd = probeStat({ sent: '4', recv: 'x', loss: null, refused: Infinity, from: 7, na: 'yes' });
  assert.deepEqual([odd.sent, odd.recv, odd.loss, odd.refused, odd.from, odd.na], [4, 0, 0, 0, '', false]);
  assert.equal(liveVerdict({ udp: 'junk', base: null }), '');
});

describe('an ended run', () => {
  const done = (code, verdict, udp, base = { sent: 50, recv: 50, avg: 30 }) => preServer(code, udp, base, { state: 'done', verdict });
  const names = (rows) => rows.map((s) => s.server.name);

  test('ranked by verdict (an unknown one first), then the UDP average, or the base one without UDP', () => {
    const rows = preRows([
      done('blocked', 'udp_blocked', { sent: 60, recv: 0, loss: 100 }),
      done('slow', 'ready', { sent: 60, recv: 60, avg: 80 }),
      done('odd', 'mystery', { sent: 60, recv: 60, avg: 5 }),
      done('fast', 'ready', { sent: 60, recv: 59, avg: 40, loss: 1.7 }),
      done('rej', 'rejected', { sent: 60, recv: 0, loss: 100, refused: 60 }),
      done('noudp', 'ok_noudp', noUdp, { sent: 50, recv: 50, avg: 20 }),
    ], false);
    assert.deepEqual(names(rows), ['ODD', 'FAST', 'SLOW', 'NOUDP', 'BLOCKED', 'REJ']);
    assert.deepEqual(rows.map((s) => s.shown), ['mystery', 'ready', 'ready', 'ok_noudp', 'udp_blocked', 'rejected']);
  });

  test('while running: the program\'s order and the page\'s own verdicts', () => {
    const rows = preRows([preServer('b', { sent: 4, recv: 0 }, { sent: 4, recv: 4 }, { verdict: 'ready' }), preServer('a', {}, {})], true);
    assert.deepEqual(rows.map((s) => [s.server.code, s.shown]), [['b', 'udp_blocked'], ['a', '']]);
  });

  test('the summary: the best region and what to say', () => {
    useLang('en');
    const cases = [
      {
        what: 'a rejection and UDP trouble besides ready regions',
        servers: [done('blocked', 'udp_blocked', { sent: 60, recv: 0, loss: 100 }), done('fast', 'ready', { sent: 60, recv: 59, avg: 40 }),
          done('rej', 'rejected', { sent: 60, recv: 0, loss: 100, refused: 60 })],
        best: 'FAST',
        message: 'At least one region actively rejects the connection, which points to a block rather than to poor quality. '
          + 'Some regions have UDP problems; pick only ready regions in the game.',
      },
      {
        what: 'only a region without UDP is fine: it is the best',
        servers: [done('noudp', 'ok_noudp', noUdp), done('dead', 'unreachable', { sent: 60, recv: 0, loss: 100 }, { sent: 50, recv: 0, loss: 100 })],
        best: 'NOUDP',
        message: '',
      },
      {
        what: 'every tested region impaired: that message alone, even without a ready region',
        servers: [done('a', 'udp_blocked', { sent: 60, recv: 0, loss: 100 }), done('b', 'udp_unstable', { sent: 60, recv: 50, loss: 16.7 }),
          done('c', 'unstable', noUdp, { sent: 50, recv: 40, loss: 20 })],
        best: null,
        message: 'UDP to every tested region is impaired while normal ping is fine: '
          + 'your current connection, not the game servers, is the problem. Compare with another connection.',
      },
      {
        what: 'nothing ready and not all impaired',
        servers: [done('a', 'udp_blocked', { sent: 60, recv: 0, loss: 100 }), done('b', 'unstable', { sent: 60, recv: 50, loss: 16.7 })],
        best: null,
        message: 'No region is fully ready. Some regions have UDP problems; pick only ready regions in the game.',
      },
      {
        what: 'all ready',
        servers: [done('a', 'ready', { sent: 60, recv: 60, avg: 20 })],
        best: 'A',
        message: '',
      },
    ];
    for (const c of cases) {
      const outcome = preOutcome(preRows(c.servers, false));
      assert.equal(outcome.best ? outcome.best.server.name : null, c.best, c.what);
      assert.equal(outcome.message, c.message, c.what);
    }
  });
});

test('verdict words: the page\'s texts, an unknown word as it came', () => {
  useLang('en');
  assert.deepEqual(['ready', 'ok_noudp', 'udp_blocked', 'mystery', 'constructor'].map(preLabel),
    ['Ready', 'OK (no UDP)', 'UDP down', 'mystery', 'constructor']);
});
