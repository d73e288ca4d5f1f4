// The stability test's rules: ranking, the most stable region, the verdict, the timeline.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  bucketLook, stabBest, stabColor, stabRanked, stabStatus, stabVerdict, timelineBar, timelineSlots,
} from '../../src/web/rules/stability.js';
import { useLang } from '../../src/web/text/i18n.js';
import { region } from './fixtures.mjs';

const stabServer = (code, fields = {}) => ({
  ...region(code), ip: '192.0.2.1', via: 'ICMP', state: 'done', sent: 100, lost: 0, loss: 0, avg: 30, med: 30, jitter: 1,
  spikes: 0, drops: 0, longestOut: 0, buckets: [], grade: 'stable', score: 90, ...fields,
});

test('ranked: probed regions first, then the grade, the higher score, the lower average; the best is graded', () => {
  const servers = [
    stabServer('fresh', { sent: 0, grade: '', score: 0, avg: 0 }),
    stabServer('tl', { grade: 'unstable', score: 40 }),
    stabServer('best', { avg: 20.5, score: 95 }),
    stabServer('slow', { avg: 50, score: 95 }),
    stabServer('nograde', { grade: '', score: 99, avg: 10 }),
    stabServer('odd', { grade: 'shiny', score: 98 }),
    stabServer('broken', { grade: 'broken', score: 97, drops: 4 }),
  ];
  const ranked = stabRanked(servers);
  assert.deepEqual(ranked.map((s) => s.code), ['best', 'slow', 'tl', 'broken', 'nograde', 'odd', 'fresh']);
  // An acceptable region without loss stands before an unstable one of a higher score.
  const gulf = stabRanked([stabServer('bahrain', { grade: 'unstable', loss: 2.1, score: 78, avg: 40 }),
    stabServer('uae', { grade: 'ok', loss: 0, score: 74, avg: 55 })]);
  assert.equal(stabBest(gulf).code, 'uae');
  assert.equal(stabBest(ranked).code, 'best');
  assert.equal(stabBest(stabRanked([stabServer('a', { grade: '' }), stabServer('b', { sent: 0 })])), null);
  assert.equal(servers[0].code, 'fresh', 'the list itself is left alone');
});

test('verdicts: by what the regions show; a finished run never asks to wait', () => {
  useLang('en');
  const out = (fields = {}) => ({ grade: 'broken', drops: 2, ...fields });
  const lossy = (fields = {}) => ({ grade: 'unstable', drops: 0, loss: 4, ...fields });
  const noIcmp = { sent: 0, grade: '', score: 0, state: 'fail', error: 'no-icmp' };
  // [run, servers, verdict (a prefix)]
  const cases = [
    [{}, [stabServer('a'), stabServer('b', { grade: 'ok' }), stabServer('c', { sent: 0, grade: 'broken' })], 'The route to this region is stable; pick it in the game.'],
    [{}, [stabServer('a'), stabServer('b', out())], 'Some regions show micro-outages'],
    [{}, [stabServer('a', out()), stabServer('b', out({ grade: 'unstable' }))], 'Every region shows outages'],
    [{}, [stabServer('a', out()), stabServer('b', lossy())], 'No region is stable: some show outages, the others loss or ping spikes.'],
    [{}, [stabServer('a', lossy()), stabServer('b', lossy({ grade: 'broken' }))], 'No region is stable, although none had an outage'],
    [{ running: true }, [stabServer('a', out())], 'Collecting data; wait until the end for an accurate result.'],
    [{ running: true }, [], 'Collecting data; wait until the end for an accurate result.'],
    [{ stopped: true }, [stabServer('a', { sent: 0, grade: '', state: 'stopped' })], 'The test was stopped before any region was measured.'],
    [{ stopped: true }, [stabServer('a', lossy())], 'No region is stable, although none had an outage'],
    [{}, [stabServer('a', { sent: 0, grade: '' })], 'No region could be measured in this test.'],
    [{}, [], 'No region could be measured in this test.'],
    [{}, [stabServer('a', noIcmp), stabServer('b', noIcmp)], 'ICMP is unavailable on this system and these regions can only be measured by ICMP'],
    [{}, [stabServer('a', noIcmp), stabServer('b', { sent: 0, grade: '' })], 'No region could be measured in this test.'],
    [{}, [stabServer('a', noIcmp), stabServer('b')], 'The route to this region is stable'],
  ];
  for (const [run, servers, verdict] of cases) {
    const shown = stabVerdict({ running: false, ...run }, servers);
    assert.ok(shown.startsWith(verdict), `${verdict}: ${shown}`);
  }
});

test('a region\'s status: its grade, stopped, or no ICMP here instead of a verdict', () => {
  // [fields, English, Persian, colour]
  const cases = [
    [{ grade: 'ok' }, 'Acceptable', 'قابل قبول', 'var(--good)'],
    [{ sent: 0, grade: '', state: 'probing' }, '…', '…', 'var(--mut)'],
    [{ sent: 0, grade: '', state: 'stopped' }, 'Stopped', 'متوقف شد', 'var(--mut)'],
    [{ sent: 0, grade: '', score: 0, state: 'fail', error: 'no-icmp' }, 'ICMP is unavailable here', 'اینجا ICMP در دسترس نیست', 'var(--mut)'],
    [{ sent: 0, grade: '', state: 'fail', error: 'dns' }, '…', '…', 'var(--mut)'],
    [{ grade: 'shiny' }, 'shiny', 'shiny', 'var(--mut)'],
  ];
  for (const [fields, en, fa, color] of cases) {
    useLang('en');
    assert.deepEqual(stabStatus(stabServer('x', fields)), { text: en, color, pill: !fields.error || fields.error !== 'no-icmp' }, en);
    useLang('fa');
    assert.equal(stabStatus(stabServer('x', fields)).text, fa, fa);
  }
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
