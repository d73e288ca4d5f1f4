// The route check's rules: segments, the big jump, the problem hop, the notes.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  lossColor, routeAnalysis, routeCandidates, routeErrorText,
} from '../../src/web/rules/route.js';
import { useLang } from '../../src/web/text/i18n.js';
import { hop, region, server, timed, trace } from './fixtures.mjs';

// What the panel shows of an analysis: the segment of each visible hop, the problem and jump hops, the notes.
function reading(run) {
  const a = routeAnalysis(run);
  return {
    zones: a.visible.filter((h) => h.recv > 0).map((h) => [h.ttl, a.zoneOf(h)]),
    problem: a.problem ? a.problem.ttl : null,
    jump: a.jump ? [a.jump.from ? a.jump.from.ttl : 0, a.jump.to ? a.jump.to.ttl : 'dest'] : null,
    hidden: a.hidden,
    notes: a.notes,
  };
}

describe('diagnosis', () => {
  test('a healthy route with its big jump: segments before and after it', () => {
    useLang('en');
    // Best times 2, 9, 11, 68: the big jump is between hops 3 and 4 (+57 ms).
    const r = reading(trace([
      hop(1, '192.168.1.1', timed(2)), hop(2, '10.9.0.1', timed(9)), hop(3, '198.51.100.3', timed(11)),
      hop(4, '198.51.100.4', timed(68)), hop(5, '198.51.100.5', timed(69)),
    ], { ...timed(70), avg: 71.5 }, { reached: true }));
    assert.deepEqual(r.zones, [[1, 'home'], [2, 'isp'], [3, 'pre'], [4, 'post'], [5, 'post']]);
    assert.deepEqual(r.jump, [3, 4]);
    assert.equal(r.problem, null);
    assert.deepEqual(r.notes, [
      'Route is healthy: destination answers with 0% loss and 71.5ms average.',
      'Most latency is added between hop 3 and 4 (+57ms), usually where traffic leaves the domestic network for the international link.',
    ]);
  });

  test('a rise under 30 ms is no big jump: public hops count as the provider\'s', () => {
    const r = reading(trace([hop(1, '192.168.1.1', timed(2)), hop(2, '198.51.100.2', timed(31))], timed(32), { reached: true }));
    assert.equal(r.jump, null);
    assert.deepEqual(r.zones, [[1, 'home'], [2, 'isp']]);
  });

  test('loss that carries on to the destination starts at the problem hop', () => {
    useLang('en');
    const r = reading(trace([
      hop(1, '192.168.1.1', timed(2)), hop(2, '10.9.0.1', { ...timed(9), loss: 30 }), hop(3, '198.51.100.3', timed(11)),
      hop(4, '198.51.100.4', { ...timed(12), loss: 20 }), hop(5, '198.51.100.5', { ...timed(13), loss: 10 }),
    ], { ...timed(14), loss: 20 }, { reached: true }));
    assert.equal(r.problem, 4);
    assert.deepEqual(r.notes, ['Real loss starts at hop 4 (ISP network) and continues to the destination (20% loss). That part of the route is the problem.']);
  });

  test('loss on a middle hop only is rate limiting', () => {
    useLang('en');
    const r = reading(trace([hop(1, '192.168.1.1', timed(2)), hop(2, '10.9.0.1', { ...timed(9), loss: 30 }), hop(3, '10.9.0.2', timed(10))],
      { ...timed(12), avg: 13 }, { reached: true }));
    assert.deepEqual(r.notes, [
      'Route is healthy: destination answers with 0% loss and 13ms average.',
      'Loss on middle hops does not reach the destination: those routers only answer pings with low priority. Not a real problem.',
    ]);
  });

  test('loss from the very first hop is the home network', () => {
    useLang('en');
    const r = reading(trace([hop(1, '192.168.1.1', { ...timed(2), loss: 8 }), hop(2, '10.9.0.1', { ...timed(9), loss: 6 })],
      { ...timed(12), loss: 6 }, { reached: true }));
    assert.equal(r.problem, 1);
    assert.equal(r.notes[0], 'Loss starts at the very first hop, your own modem or Wi-Fi: try a LAN cable or restart the modem.');
  });

  test('a dead destination behind silent routers, measured by TCP', () => {
    useLang('en');
    const silent = [3, 4, 5, 6, 7, 8].map((ttl) => hop(ttl, ''));
    const run = trace([hop(1, '192.168.1.1', timed(2)), hop(2, '10.9.0.1', timed(9)), ...silent], { recv: 0, loss: 100 }, { via: 'TCP' });
    const r = reading(run);
    assert.equal(r.hidden, true);
    assert.deepEqual(r.notes, [
      'The game server answered no ping and no connection: it is unreachable from this connection (filtered, blocked or a broken route).',
      'Routers from hop 3 on do not answer pings. They are only hidden, which is not a problem; the game-server row is what counts.',
      'The game server ignores ping (ICMP); its latency and loss were measured with TCP connections.',
    ]);
    const a = routeAnalysis(run);
    assert.deepEqual([a.lastTTL, a.visible.length, a.tail.map((h) => h.ttl)], [2, 2, [3, 4, 5, 6, 7, 8]]);
  });

  test('clean visible hops: the loss and the jump are in the silent part', () => {
    useLang('en');
    const r = reading(trace([hop(1, '192.168.1.1', timed(2)), hop(2, '10.9.0.1', timed(9)), hop(3, ''), hop(4, '')], { ...timed(80), loss: 10 }));
    assert.deepEqual(r.jump, [2, 'dest']);
    assert.deepEqual(r.notes, [
      'The game server shows 10% loss while the visible hops up to hop 2 are clean: the loss arises in the silent part of the route, after your provider.',
      'Most latency is added after hop 2, in the silent part of the route (+71ms), usually the international link.',
      'Routers from hop 3 on do not answer pings. They are only hidden, which is not a problem; the game-server row is what counts.',
    ]);
  });

  test('loss at the destination that no hop carries on: the note follows what the hops show', () => {
    useLang('en');
    const home = hop(1, '192.168.1.1', timed(2));
    // [what, hops, run fields, first note]
    const cases = [
      ['reached, every hop clean: the last stretch', [home, hop(2, '10.9.0.1', timed(9))], { reached: true },
        'The game server shows 10% loss while the hops up to hop 2 are clean: the loss arises on the last stretch to the server or at the server itself.'],
      ['a middle hop loses without carrying on, the route reached', [home, hop(2, '10.9.0.1', { ...timed(9), loss: 40 }), hop(3, '10.9.0.2', timed(10))], { reached: true },
        'The game server shows 10% loss. The loss on some middle hops does not carry on to the hops after them (those routers only answer pings with low priority), '
          + 'so it is not the cause; the server\'s loss arises after hop 3.'],
      ['a middle hop loses without carrying on, silent routers after it', [home, hop(2, '10.9.0.1', { ...timed(9), loss: 40 }), hop(3, '10.9.0.2', timed(10)), hop(4, '')], {},
        'The game server shows 10% loss. The loss on some middle hops does not carry on to the hops after them (those routers only answer pings with low priority), '
          + 'so it is not the cause; the server\'s loss arises after hop 3.'],
      ['no router answers at all', [hop(1, ''), hop(2, '')], {},
        'The game server shows 10% loss, and no router on the way answers pings, so where the loss starts cannot be seen.'],
    ];
    for (const [what, hops, fields, note] of cases) {
      const r = reading(trace(hops, { ...timed(12), loss: 10 }, fields));
      assert.equal(r.problem, null, what);
      assert.equal(r.notes[0], note, what);
    }
  });

  test('a jump to the destination without silent routers names the game server', () => {
    useLang('en');
    const r = reading(trace([hop(1, '192.168.1.1', timed(2))], timed(60), { reached: true }));
    assert.equal(r.notes[1], 'Most latency is added between hop 1 and server (+58ms), usually where traffic leaves the domestic network for the international link.');
  });

  test('nothing is diagnosed before the fifth round; the destination\'s own hop record is left out', () => {
    assert.deepEqual(reading(trace([hop(1, '192.168.1.1', timed(2))], { sent: 0, recv: 0 }, { round: 4 })).notes, []);
    const a = routeAnalysis(trace([hop(2, '10.9.0.1', timed(9)), hop(1, '192.168.1.1', timed(2)), hop(3, '198.51.100.9', { ...timed(12), dest: true })], timed(12)));
    assert.deepEqual(a.visible.map((h) => h.ttl), [1, 2]);
  });

  test('a stopped trace is diagnosed from what its rounds measured, however few', () => {
    useLang('en');
    const healthy = [hop(1, '192.168.1.1', timed(2))];
    // [round, stopped, notes]
    const cases = [
      [3, false, []],
      [3, true, ['Route is healthy: destination answers with 0% loss and 13ms average.']],
      [1, true, ['Route is healthy: destination answers with 0% loss and 13ms average.']],
      [0, true, ['The trace was stopped before its first round; nothing was measured.']],
      [0, false, []],
    ];
    for (const [round, stopped, notes] of cases) {
      const a = routeAnalysis(trace(healthy, timed(12), { round, reached: true, ...(stopped ? { stopped } : {}) }));
      assert.deepEqual(a.notes, notes, `round ${round}, stopped ${stopped}`);
      assert.equal(a.stopped, stopped);
    }
  });

  test('junk in the state is no crash', () => {
    for (const run of [{}, { hops: 'x', final: null, round: 'y' }, trace([null, 7, { ttl: 'a' }], null)]) {
      const a = routeAnalysis(run);
      assert.ok(Array.isArray(a.notes));
      assert.ok(a.scale >= 52.5);
    }
  });
});

test('the latency scale: 1.05 × the worst time, at least of 50 ms', () => {
  assert.equal(routeAnalysis(trace([hop(1, '192.168.1.1', timed(2))], timed(10))).scale, 52.5);
  const a = routeAnalysis(trace([hop(1, '192.168.1.1', { ...timed(2), worst: 70 }), hop(2, '', { worst: 500 })], { ...timed(60), worst: 74 }));
  assert.ok(Math.abs(a.scale - 77.7) < 1e-9);
});

test('trace errors in words; a word without a text as it came', () => {
  useLang('en');
  const cases = [
    ['no-ipv4', 'This server has only an IPv6 address; the route check needs an IPv4 destination.'],
    ['no-icmp', 'ICMP is not available on this system, and the route check needs it to hear each router on the way. '
      + 'The server test, the stability test and the pre-check still work for regions probed over TCP, and so does the pre-check\'s UDP path.'],
    ['dns', 'The server name did not resolve.'],
    ['weird', 'weird'],
    ['constructor', 'constructor'],
  ];
  for (const [error, text] of cases) assert.equal(routeErrorText(error), text, error);
  // A past trace asks for no server test, which cannot be started where it is shown.
  assert.equal(routeErrorText('unknown-server'), 'Run the server test for this game first.');
  assert.equal(routeErrorText('unknown-server', true), 'The trace found no such server: at the time no server test of this game listed it.');
  for (const [error, text] of cases) assert.equal(routeErrorText(error, true), text, error);
  useLang('fa');
  assert.match(routeErrorText('unknown-server'), /اجرا کنید/);
  assert.doesNotMatch(routeErrorText('unknown-server', true), /اجرا کنید/);
  assert.equal(routeErrorText('no-ipv4'), 'این سرور فقط نشانی IPv6 دارد؛ بررسی مسیر به مقصدی با نشانی IPv4 نیاز دارد.');
  assert.doesNotMatch(routeErrorText('no-icmp'), /ویندوز/);
  useLang('en');
});

test('loss colours', () => {
  assert.deepEqual([0, 0.1, 3, 9.9, 10, 100].map(lossColor), ['var(--great)', 'var(--fair)', 'var(--poor)', 'var(--poor)', 'var(--down)', 'var(--down)']);
});

test('regions to trace: the test run\'s, the stability run\'s, then the catalogue\'s; the first of a code stays', () => {
  const game = { regions: [region('fra', { name: 'Catalogue Frankfurt' }), region('sgp'), { code: '' }, null] };
  const testRun = { servers: [server('fra', { name: 'Test Frankfurt', cc: '' })] };
  const stabRun = { servers: [server('sto', { cc: 'SE' }), server('fra', { name: 'Stab Frankfurt' })] };
  assert.deepEqual(routeCandidates(game, testRun, stabRun), [
    { code: 'fra', name: 'Test Frankfurt', cc: '' }, { code: 'sto', name: 'STO', cc: 'SE' }, { code: 'sgp', name: 'SGP', cc: 'DE' },
  ]);
  assert.deepEqual(routeCandidates({ regions: null }, null, null), []);
});
