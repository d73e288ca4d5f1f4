// The game lab's rules: grades, the best server, the rows' order, the verdict.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  allGamesStopped, bestOf, gameColor, gradeColor, gradeCounts, gradeLabel, orderServers, provisional, regionCountText, serversOf,
  shownState, stateWord, stoppedEmpty, verdictText, viaText,
} from '../../src/web/rules/games.js';
import { useLang } from '../../src/web/text/i18n.js';
import { server } from './fixtures.mjs';

test('grades: a missing one reads unreachable, an unknown word stays as it came in grey', () => {
  useLang('en');
  assert.deepEqual(['good', '', undefined, 'shiny', 'constructor'].map(gradeLabel), ['Good', 'Unreachable', 'Unreachable', 'shiny', 'constructor']);
  assert.deepEqual(['excellent', '', 'shiny', 'toString'].map(gradeColor), ['var(--great)', 'var(--down)', '#888', '#888']);
});

test('a server cut off by a stop reads stopped; the probe word never says AUTO', () => {
  // [run, state, shown]
  const cases = [
    [{ running: true, done: false }, 'testing', 'testing'],
    [{ done: false }, 'queued', 'queued'],
    [{ done: true, stopped: true }, 'testing', 'stopped'],
    [{ done: true, stopped: true }, 'queued', 'stopped'],
    [{ done: true, stopped: true }, 'stopped', 'stopped'],
    [{ done: true, stopped: true }, 'done', 'done'],
    [{ done: true }, 'testing', 'stopped'],
    [{ done: true }, 'fail', 'fail'],
    [null, 'testing', 'testing'],
    [{ done: true }, undefined, ''],
  ];
  for (const [run, state, shown] of cases) assert.equal(shownState(run, { state }), shown, `${JSON.stringify(run)} ${state}`);
  assert.deepEqual(['ICMP', 'TCP', 'AUTO', undefined, null].map(viaText), ['ICMP', 'TCP', '', '', '']);
});

test('the state word of a server row: waiting, stopped, under test until it replies, then its grade', () => {
  useLang('en');
  // [shown state, replied, grade, word, colour]
  const cases = [
    ['queued', false, '', '…', 'var(--mut)'],
    ['queued', true, 'good', '…', 'var(--mut)'],
    ['stopped', false, '', 'Stopped', 'var(--mut)'],
    ['stopped', true, 'excellent', 'Stopped', 'var(--mut)'],
    ['testing', false, '', 'Testing…', 'var(--acc)'],
    ['testing', true, 'playable', 'Playable', 'var(--fair)'],
    ['done', true, 'bad', 'Poor', 'var(--poor)'],
    ['done', false, '', 'Unreachable', 'var(--down)'],
    ['fail', false, 'unreachable', 'Unreachable', 'var(--down)'],
  ];
  for (const [state, replied, grade, word, color] of cases) {
    assert.deepEqual(stateWord(state, replied, grade), { word, color }, `${state} ${replied} ${grade}`);
  }
});

test('servers of a run: only objects; none without a list', () => {
  assert.deepEqual(serversOf(null), []);
  assert.deepEqual(serversOf({ servers: null }), []);
  assert.deepEqual(serversOf({ servers: [null, 3, 'x', { code: 'a' }] }), [{ code: 'a' }]);
});

test('the best server replied, has the highest score, and on a tie the lower average', () => {
  const run = (servers) => ({ servers });
  assert.equal(bestOf(run([server('a', { recv: 0, score: 100 })])), null);
  assert.equal(bestOf(null), null);
  assert.equal(bestOf(run([server('a', { score: 80, avg: 30 }), server('b', { score: 90, avg: 50 })])).code, 'b');
  assert.equal(bestOf(run([server('a', { score: 90, avg: 30 }), server('b', { score: 90, avg: 20 }), server('c', { score: 90, avg: 20 })])).code, 'b');
});

// The same table as the program's summary test (tests/unit/best_server_test.cpp): keep them alike.
test('the best server: score, then average, among servers that replied', () => {
  const cases = [
    ['no servers', [], null],
    ['none replied', [['a', 0, 100, 0]], null],
    ['the higher score wins over the lower average', [['me', 10, 40, 30.1], ['euw', 10, 70, 72.8]], 'euw'],
    ['equal scores: the lower average', [['a', 10, 90, 30], ['b', 10, 90, 20]], 'b'],
    ['a full tie: the earlier server', [['a', 10, 90, 30], ['b', 10, 90, 20], ['c', 10, 90, 20]], 'b'],
    ['a silent server is passed over whatever it holds', [['a', 0, 100, 0], ['b', 3, 10, 300]], 'b'],
    ['one answer is enough', [['a', 1, 5, 900]], 'a'],
  ];
  for (const [name, list, expected] of cases) {
    const servers = list.map(([code, recv, score, avg]) => server(code, { recv, score, avg }));
    assert.equal(bestOf({ servers })?.code ?? null, expected, name);
  }
});

describe('row order', () => {
  const servers = [
    server('b', { name: 'Beta', score: 50, avg: 40 }),
    server('a', { name: 'Alpha', score: 90, avg: 60 }),
    server('d', { name: 'Delta', recv: 0, score: 0, avg: 0 }),
    server('c', { name: 'Charlie', score: 90, avg: 30 }),
  ];
  const codes = (result) => [result.mode, result.list.map((s) => s.code).join('')];

  test('auto: the run\'s order while it runs, by score once it is done', () => {
    assert.deepEqual(codes(orderServers({ done: false }, servers, 'auto')), ['run', 'badc']);
    assert.deepEqual(codes(orderServers(null, servers, 'auto')), ['run', 'badc']);
    assert.deepEqual(codes(orderServers({ done: true }, servers, 'auto')), ['score', 'cabd']);
  });

  test('chosen orders: a server without a reply last by score and ping; names by the language\'s collation', () => {
    assert.deepEqual(codes(orderServers({ done: false }, servers, 'score')), ['score', 'cabd']);
    assert.deepEqual(codes(orderServers({ done: false }, servers, 'ping')), ['ping', 'cbad']);
    useLang('en');
    assert.deepEqual(codes(orderServers({ done: true }, servers, 'name')), ['name', 'abcd']);
    assert.deepEqual(servers.map((s) => s.code).join(''), 'badc', 'the list itself is left alone');
  });
});

describe('verdict', () => {
  test('counts: servers with an outcome by grade; an unknown grade is unreachable; a stopped server has no outcome', () => {
    const servers = [
      server('a', { grade: 'good' }), server('b', { grade: 'weird' }), server('c', { state: 'queued', sent: 0, grade: 'good' }),
      server('d', { state: 'fail', sent: 0, grade: '' }), server('e', { state: 'testing', sent: 2, grade: 'excellent' }),
    ];
    const { counts, total } = gradeCounts(servers);
    assert.deepEqual(counts, { excellent: 1, good: 1, playable: 0, bad: 0, unreachable: 2 });
    assert.equal(total, 4);
    const stopped = gradeCounts([...servers, server('f', { state: 'stopped', sent: 3, recv: 0, loss: 100 })], { done: true, stopped: true });
    assert.deepEqual(stopped.counts, { excellent: 0, good: 1, playable: 0, bad: 0, unreachable: 2 });
    assert.equal(stopped.total, 3);
  });

  test('a test stopped before any answer says so, never that the servers are unreachable', () => {
    useLang('en');
    const silent = { done: true, stopped: true, servers: [server('a', { state: 'stopped', sent: 2, recv: 0, loss: 100 })] };
    const counts = gradeCounts(serversOf(silent), silent).counts;
    assert.equal(stoppedEmpty(silent), true);
    assert.equal(verdictText(null, counts, silent), 'The test was stopped before any server answered, so there is no result yet; '
      + 'start it again to measure the servers.');
    assert.equal(verdictText(null, counts, { done: true, servers: [] }), 'No server answered; check your connection, filtering or the firewall.');
    const answered = { done: true, stopped: true, servers: [server('a', { recv: 3, score: 50, grade: 'good' })] };
    assert.equal(stoppedEmpty(answered), false);
    assert.equal(stoppedEmpty({ done: true, servers: [] }), false);
    assert.equal(stoppedEmpty(null), false);
    // Opened from the history, there is no start button to press.
    assert.equal(verdictText(null, counts, silent, true), 'This test was stopped before any server answered, so it has no result.');
  });

  test('a stopped run with an answer is provisional; a finished or silent one is not', () => {
    const answered = [server('a', { recv: 3, score: 90, grade: 'excellent' })];
    // [run, provisional]
    const cases = [
      [{ done: true, stopped: true, servers: answered }, true],
      [{ done: true, servers: answered }, false],
      [{ done: true, stopped: true, servers: [server('a', { state: 'stopped', sent: 2, recv: 0 })] }, false],
      [{ done: true, stopped: 'yes', servers: answered }, false],
      [null, false],
    ];
    for (const [run, expected] of cases) assert.equal(provisional(run), expected, JSON.stringify(run));
  });

  test('the test of all games reads stopped only once it ended by a stop', () => {
    // [gt, stopped]
    const cases = [
      [{ running: false, mode: 'all', stopped: true }, true],
      [{ running: true, mode: 'all', stopped: true }, false],
      [{ running: false, mode: 'single', stopped: true }, false],
      [{ running: false, mode: 'all', stopped: false }, false],
      [{ running: false, mode: 'all' }, false],
      [null, false],
    ];
    for (const [gt, expected] of cases) assert.equal(allGamesStopped(gt), expected, JSON.stringify(gt));
  });

  test('opening by the best grade, the count of good servers, then loss and jitter of the best', () => {
    useLang('en');
    const counts = { excellent: 0, good: 1, playable: 0, bad: 1, unreachable: 1 };
    assert.equal(verdictText(server('n', { grade: 'good', loss: 2, jitter: 10 }), counts), 'Fully playable and fine for ranked games. '
      + '1 server rated excellent/good. Loss shows even on the best server; if most servers show loss, the cause is your '
      + 'Wi-Fi, modem or provider. Jitter is high; a LAN cable instead of Wi-Fi and pausing background downloads help.');
    const opening = (grade, loss = 0, jitter = 0) => verdictText(server('n', { grade, loss, jitter }), counts);
    assert.match(opening('excellent', 1.9, 9.9), /^Latency and stability are ideal[^]*excellent\/good\.$/);
    assert.match(opening('playable'), /^Playable, but/);
    assert.match(opening('bad'), /^High latency or loss/);
    assert.match(opening('shiny'), /^High latency or loss/);
    assert.equal(verdictText(null, counts), 'No server answered; check your connection, filtering or the firewall.');
    const plural = (good) => verdictText(server('n', { grade: 'good' }), { ...counts, good, excellent: 0 });
    assert.deepEqual([0, 1, 2].map((n) => plural(n).split('. ')[1]), ['0 servers rated excellent/good.', '1 server rated excellent/good.', '2 servers rated excellent/good.']);
    useLang('fa');
    assert.match(plural(1), /۱ سرور «عالی» یا «خوب» ارزیابی شد\.$/);
    useLang('en');
  });

  test('a stopped run with an answer: its grade and figures, but no count of good servers', () => {
    useLang('en');
    const best = server('n', { grade: 'good', state: 'stopped', loss: 2 });
    const counts = { excellent: 0, good: 0, playable: 0, bad: 0, unreachable: 0 };
    // [run, verdict]
    const cases = [
      [{ done: true, stopped: true }, 'Fully playable and fine for ranked games. Loss shows even on the best server; '
        + 'if most servers show loss, the cause is your Wi-Fi, modem or provider.'],
      [{ done: true }, 'Fully playable and fine for ranked games. 0 servers rated excellent/good. Loss shows even on the best '
        + 'server; if most servers show loss, the cause is your Wi-Fi, modem or provider.'],
    ];
    for (const [run, verdict] of cases) assert.equal(verdictText(best, counts, run), verdict, JSON.stringify(run));
  });
});

test('a game\'s colours: only plain six-digit ones, else the theme', () => {
  const game = { colors: ['#123456', 'red;x'] };
  assert.deepEqual([gameColor(game, 0), gameColor(game, 1)], ['#123456', '#151824']);
  assert.deepEqual([gameColor(null, 0), gameColor({ colors: '#123456' }, 0), gameColor({ colors: ['#12345'] }, 0)], ['#e8b04a', '#e8b04a', '#e8b04a']);
});

test('the region count of a game, or the live Valve list', () => {
  useLang('en');
  assert.equal(regionCountText({ steamApp: 730, regions: [] }), 'Live Valve list');
  assert.equal(regionCountText({ regions: [1, 2, 3] }), '3 servers');
  assert.equal(regionCountText({ regions: null }), '0 servers');
  useLang('fa');
  assert.equal(regionCountText({ regions: new Array(15) }), '۱۵ سرور');
});
