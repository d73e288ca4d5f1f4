// The pre-check's rules: provisional verdicts, ranking, the summary.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  liveVerdict, preColor, preDescription, preLabel, preOutcome, preRows, probeStat,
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
    ['UDP rejected and mostly lost', { sent: 10, recv: 4, loss: 60, refused: 3 }, { sent: 10, recv: 10 }, 'rejected'],
    ['UDP rejections but more than half answered', { sent: 10, recv: 6, loss: 40, refused: 3 }, { sent: 10, recv: 10 }, 'udp_blocked'],
    ['UDP 200 sent, 197 answered, 3 refused', { sent: 200, recv: 197, loss: 1.5, refused: 3 }, { sent: 200, recv: 200 }, 'ready'],
    ['UDP exactly half answered, the rest refused', { sent: 10, recv: 5, loss: 50, refused: 5 }, { sent: 10, recv: 10 }, 'udp_blocked'],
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
    ['beacon name unresolved, nothing sent yet', { error: 'dns' }, {}, 'udp_unknown'],
    ['no UDP socket, base fine', { error: 'socket' }, { sent: 10, recv: 10, avg: 30 }, 'udp_unknown'],
    ['beacon name unresolved, base lossy', { error: 'dns' }, { sent: 10, recv: 7, loss: 30, outages: 1 }, 'udp_unknown'],
    ['beacon name unresolved, base silent for four', { error: 'dns' }, { sent: 4, recv: 0, loss: 100, timeout: 4 }, 'unreachable'],
    ['beacon name unresolved, base rejected', { error: 'dns' }, { sent: 10, recv: 2, loss: 80, refused: 8 }, 'rejected'],
    ['no ICMP on this system for an ICMP-only region', noUdp, { error: 'no-icmp' }, 'no_icmp'],
  ];
  for (const [what, udp, base, verdict] of cases) assert.equal(liveVerdict(preServer('x', udp, base)), verdict, what);
});

test('a path\'s figures are numbers whatever arrived', () => {
  assert.deepEqual(probeStat(null), probeStat({}));
  assert.equal(probeStat([]).sent, 0);
  const odd = probeStat({ sent: '4', recv: 'x', loss: null, refused: Infinity, from: 7, na: 'yes', error: 3 });
  assert.deepEqual([odd.sent, odd.recv, odd.loss, odd.refused, odd.from, odd.na, odd.error], [4, 0, 0, 0, '', false, '']);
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
      done('relay', 'no_icmp', noUdp, { error: 'no-icmp' }),
      done('dns', 'udp_unknown', { error: 'dns' }, { sent: 50, recv: 50, avg: 90 }),
      done('shaky', 'unstable', { sent: 60, recv: 50, loss: 16.7, avg: 50 }),
    ], false);
    assert.deepEqual(names(rows), ['ODD', 'FAST', 'SLOW', 'NOUDP', 'DNS', 'SHAKY', 'RELAY', 'BLOCKED', 'REJ']);
    assert.deepEqual(rows.map((s) => s.shown),
      ['mystery', 'ready', 'ready', 'ok_noudp', 'udp_unknown', 'unstable', 'no_icmp', 'udp_blocked', 'rejected']);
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
      {
        what: 'every beacon name unresolved: nothing is healthy, and the message says why',
        servers: [done('a', 'udp_unknown', { error: 'dns' }), done('b', 'udp_unknown', { error: 'dns' })],
        best: null,
        message: 'No region is fully ready. Where the game\'s UDP check could not run (see the rows), the result rests on normal ping alone.',
      },
      {
        what: 'a region without its UDP check is not tested over UDP: the others alone are all impaired',
        servers: [done('a', 'udp_unknown', { error: 'socket' }), done('b', 'udp_blocked', { sent: 60, recv: 0, loss: 100 })],
        best: null,
        message: 'UDP to every tested region is impaired while normal ping is fine: your current connection, not the game servers, '
          + 'is the problem. Compare with another connection. Where the game\'s UDP check could not run (see the rows), the result rests on normal ping alone.',
      },
    ];
    for (const c of cases) {
      const outcome = preOutcome(preRows(c.servers, false));
      assert.equal(outcome.best ? outcome.best.server.name : null, c.best, c.what);
      assert.equal(outcome.message, c.message, c.what);
    }
  });
});

test('verdict words: the page\'s texts, an unknown word as it came; a region of unknown UDP is never green', () => {
  useLang('en');
  assert.deepEqual(['ready', 'ok_noudp', 'udp_blocked', 'udp_unknown', 'no_icmp', 'mystery', 'constructor'].map(preLabel),
    ['Ready', 'OK (no UDP)', 'UDP down', 'UDP unknown', 'No ICMP', 'mystery', 'constructor']);
  assert.deepEqual(['udp_unknown', 'no_icmp'].map(preColor), ['var(--fair)', 'var(--mut)']);
});

test('descriptions: a region whose UDP check could not run says why', () => {
  // [udp, verdict, language, description (a prefix)]
  const cases = [
    [{ error: 'dns' }, 'udp_unknown', 'en', 'The game\'s own UDP check could not run: the beacon\'s name did not resolve (often DNS filtering).'],
    [{ error: 'socket' }, 'udp_unknown', 'en', 'The game\'s own UDP check could not run: no socket could be opened for it.'],
    [{ error: 'eperm' }, 'udp_unknown', 'en', 'The game\'s own UDP check could not run: eperm.'],
    [{}, 'udp_unknown', 'en', 'The game\'s own UDP check could not run: the reason is unknown.'],
    [{ error: 'dns' }, 'udp_unknown', 'fa', 'بررسی UDP خود بازی انجام نشد: نام بیکن به نشانی تبدیل نشد (اغلب به‌خاطر فیلترینگ DNS).'],
    [noUdp, 'no_icmp', 'en', 'ICMP is unavailable on this system and this region can only be measured by ICMP'],
    [{}, 'ready', 'en', 'UDP and the route are healthy'],
    [{}, 'mystery', 'en', ''],
    [{}, 'constructor', 'en', ''],
  ];
  for (const [udp, verdict, language, text] of cases) {
    useLang(language);
    const description = preDescription(preServer('x', udp, {}), verdict);
    assert.ok(text ? description.startsWith(text) : description === '', `${verdict} ${JSON.stringify(udp)}: ${description}`);
  }
  useLang('en');
});

test('descriptions: a region without a UDP path speaks of what normal ping measured, never of UDP losses', () => {
  const noBeacon = 'There is no UDP test for this region (only AWS regions have one), so match traffic itself was not measured.';
  const noBeaconFa = 'برای این منطقه تست UDP وجود ندارد (فقط مناطق AWS دارند)، پس ترافیک خود مسابقه سنجیده نشد.';
  // [what, udp, base, verdict, language, description]
  const cases = [
    ['lossy normal ping', noUdp, { sent: 60, recv: 55, loss: 8.3, avg: 40 }, 'unstable', 'en',
      `Normal ping loses 8.3% of its packets; the route is unstable. ${noBeacon}`],
    ['an outage under little loss', noUdp, { sent: 200, recv: 196, loss: 2, outages: 1 }, 'unstable', 'en',
      `Normal ping loses 2% of its packets (outages: 1); the route is unstable. ${noBeacon}`],
    ['lossy normal ping, in Persian', noUdp, { sent: 60, recv: 47, loss: 21.7, outages: 2 }, 'unstable', 'fa',
      `پینگ عادی ۲۱٫۷% بسته‌ها را از دست می‌دهد (قطعی: ۲)؛ مسیر ناپایدار است. ${noBeaconFa}`],
    ['silent normal ping', noUdp, { sent: 60, recv: 0, loss: 100, timeout: 60 }, 'unreachable', 'en',
      `Normal ping does not reach the region. ${noBeacon}`],
    ['silent normal ping, in Persian', noUdp, { sent: 60, recv: 0, loss: 100 }, 'unreachable', 'fa',
      `پینگ عادی به این منطقه نمی‌رسد. ${noBeaconFa}`],
    ['healthy normal ping', noUdp, { sent: 60, recv: 60, avg: 30 }, 'ok_noudp', 'en',
      'No public UDP test for this region (only AWS regions have one); normal ping is healthy.'],
    ['with a UDP path both lose', { sent: 60, recv: 50, loss: 16.7 }, { sent: 60, recv: 50, loss: 16.7 }, 'unstable', 'en',
      'Both UDP and normal ping lose packets; the whole route is unstable.'],
    ['with a UDP path neither answers', { sent: 60, recv: 0, loss: 100 }, { sent: 60, recv: 0, loss: 100 }, 'unreachable', 'en',
      'Neither UDP nor normal ping reaches the region.'],
  ];
  for (const [what, udp, base, verdict, language, text] of cases) {
    useLang(language);
    assert.equal(preDescription(preServer('x', udp, base, { state: 'done', verdict }), verdict), text, what);
  }
  useLang('en');
});
