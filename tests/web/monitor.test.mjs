// The dashboard's rules: totals, verdict and advice, clock, tabs, table order.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  aggregate, clockText, groupSummary, scoreColor, statusColor, tabNames, tableOrder, verdict,
} from '../../src/web/rules/monitor.js';
import { fmt, useLang } from '../../src/web/text/i18n.js';
import { entry } from './fixtures.mjs';

describe('totals, verdict and advice', () => {
  const cases = [
    {
      what: 'probing, no reply yet: rounded mean score, no average, full loss',
      running: true,
      stats: [entry('a', 'ir', { sent: 2, timeouts: 2, loss: 100, score: 0, status: 'down' }),
        entry('b', 'ir', { sent: 2, loss: 100, score: 1, status: 'down' })],
      gauge: '1', avg: '—', jit: '—', loss: '100', to: '2', verdict: 'Poor connection',
      advice: 'Packet loss is high; the modem, Wi-Fi or your provider is the likely cause.',
    },
    {
      what: 'loss 6 %, jitter 25 ms, average 160 ms: three tips in order',
      running: true,
      stats: [entry('a', 'game', { sent: 100, recv: 94, avg: 1600, jitter: 25, loss: 6, score: 50, status: 'fair' })],
      gauge: '50', avg: '1,600', jit: '25', loss: '6', to: '0', verdict: 'Fair connection',
      advice: 'Packet loss is high; the modem, Wi-Fi or your provider is the likely cause. '
        + 'Jitter is high; bad for gaming and video calls. Overall ping is high.',
    },
    {
      what: 'Iran fine, international silent',
      running: true,
      stats: [entry('a', 'ir', { sent: 10, recv: 10, avg: 20.25, jitter: 1, score: 90, status: 'great' }),
        entry('b', 'intl', { sent: 10, loss: 100, score: 0, status: 'down' })],
      gauge: '45', avg: '20.3', jit: '1', loss: '50', to: '0', verdict: 'Fair connection',
      advice: 'Packet loss is high; the modem, Wi-Fi or your provider is the likely cause. '
        + 'Domestic targets are fine but international ones are degraded; likely an international link disruption.',
    },
    {
      what: 'Iran fine, international not probed yet: no international tip',
      running: true,
      stats: [entry('a', 'ir', { sent: 10, recv: 10, avg: 20, jitter: 1, score: 90, status: 'great' }), entry('b', 'intl', {})],
      gauge: '90', avg: '20', jit: '1', loss: '0', to: '0', verdict: 'Excellent connection',
      advice: 'The connection is stable and good for gaming.',
    },
    {
      what: 'all good, stopped after measuring',
      running: false,
      stats: [entry('a', 'intl', { sent: 10, recv: 10, avg: 12.25, jitter: 2, score: 95, status: 'great' })],
      gauge: '95', avg: '12.3', jit: '2', loss: '0', to: '0', verdict: 'Excellent connection',
      advice: 'The connection is stable and good for gaming.',
    },
    {
      what: 'scores on the edges: 80 excellent, 60 good',
      running: true,
      stats: [entry('a', 'ir', { sent: 1, recv: 1, avg: 10, score: 80 }), entry('b', 'ir', { sent: 1, recv: 1, avg: 10, score: 80 })],
      gauge: '80', avg: '10', jit: '0', loss: '0', to: '0', verdict: 'Excellent connection',
      advice: 'The connection is stable and good for gaming.',
    },
    {
      what: 'running, nothing sent yet',
      running: true,
      stats: [entry('a', 'ir', {})],
      gauge: '—', avg: '—', jit: '—', loss: '—', to: '0', verdict: 'Measuring…', advice: 'Wait a few seconds for data.',
    },
    {
      what: 'stopped, nothing sent',
      running: false,
      stats: [entry('a', 'ir', {})],
      gauge: '—', avg: '—', jit: '—', loss: '—', to: '0', verdict: 'Ready',
      advice: 'Press Start to measure Iranian, international and game servers live.',
    },
    {
      what: 'first results: a target not probed yet is left out, not counted as 0',
      running: true,
      stats: [entry('a', 'ir', { sent: 1, recv: 1, avg: 10, score: 100, status: 'great' }),
        entry('b', 'intl', {}), entry('c', 'game', {})],
      gauge: '100', avg: '10', jit: '0', loss: '0', to: '0', verdict: 'Excellent connection',
      advice: 'The connection is stable and good for gaming.',
    },
  ];
  for (const c of cases) {
    test(c.what, () => {
      useLang('en');
      const all = aggregate(c.stats);
      const shown = verdict({ running: c.running, stats: c.stats }, all);
      assert.deepEqual({
        gauge: fmt(all.score), avg: fmt(all.avg), jit: fmt(all.jitter), loss: fmt(all.loss), to: fmt(all.timeouts),
        verdict: shown.verdict, advice: shown.tip,
      }, {
        gauge: c.gauge, avg: c.avg, jit: c.jit, loss: c.loss, to: c.to, verdict: c.verdict, advice: c.advice,
      });
    });
  }

  test('Persian texts', () => {
    useLang('fa');
    const all = aggregate([]);
    assert.deepEqual(verdict({ running: false, stats: [] }, all).verdict, 'آماده');
    assert.equal(fmt(all.timeouts), '۰');
  });
});

describe('names that do not resolve: the verdict says what is broken', () => {
  // Names and addresses as in the default list; a failed lookup sends nothing.
  const lost = (id) => entry(id, 'ir', { host: id + '.example', ip: '', status: 'dns-fail' });
  const named = (id) => entry(id, 'intl', { host: id + '.example', sent: 10, recv: 10, avg: 30, score: 95, status: 'great' });
  const answers = (id, host) => entry(id, 'intl', { host, sent: 10, recv: 10, avg: 20, score: 95, status: 'great' });
  const silent = (id, host) => entry(id, 'intl', { host, sent: 10, timeouts: 10, loss: 100, status: 'down' });
  const lostNames = ['a', 'b', 'c', 'd', 'e'].map(lost);
  const cases = [
    ['most names fail, the addresses answer', [...lostNames, named('f'), answers('x', '1.1.1.1'), answers('y', '8.8.8.8')],
      'Names do not resolve: the resolver is down or filtered',
      'Hosts given by address answer, but most names fail their lookup. Set another DNS resolver on the device or the modem.'],
    ['most names fail, only an IPv6 address answers', [...lostNames, silent('x', '1.1.1.1'), answers('y', '2606:4700::1111')],
      'Names do not resolve: the resolver is down or filtered',
      'Hosts given by address answer, but most names fail their lookup. Set another DNS resolver on the device or the modem.'],
    ['most names fail, the addresses stay silent', [...lostNames, silent('x', '1.1.1.1'), silent('y', '8.8.8.8')],
      'No connection', 'Names do not resolve and addresses do not answer; check the cable or Wi-Fi, the modem and the provider.'],
    ['every name fails and no target is given by address', lostNames,
      'No connection', 'Names do not resolve and addresses do not answer; check the cable or Wi-Fi, the modem and the provider.'],
    ['an address that answered once and then fell silent is not an answer',
      [...lostNames, entry('x', 'intl', { host: '1.1.1.1', sent: 10, recv: 2, loss: 80, score: 0, status: 'down' })],
      'No connection', 'Names do not resolve and addresses do not answer; check the cable or Wi-Fi, the modem and the provider.'],
    ['most names fail, an address not tried yet: still measuring', [...lostNames, entry('x', 'intl', { host: '1.1.1.1' })],
      'Measuring…', 'Wait a few seconds for data.'],
    ['half the names fail: not most, the scores speak', [lost('a'), lost('b'), named('c'), named('d'), silent('x', '1.1.1.1')],
      'Good connection', 'Packet loss is high; the modem, Wi-Fi or your provider is the likely cause.'],
  ];
  for (const [what, stats, shownVerdict, tip] of cases) {
    test(what, () => {
      useLang('en');
      assert.deepEqual(verdict({ running: true, stats }, aggregate(stats)), { verdict: shownVerdict, tip });
    });
  }

  test('Persian texts', () => {
    useLang('fa');
    const dns = [...lostNames, answers('x', '1.1.1.1')];
    const none = [...lostNames, silent('x', '1.1.1.1')];
    assert.equal(verdict({ running: true, stats: dns }, aggregate(dns)).verdict, 'نام‌ها ترجمه نمی‌شوند: سرور DNS قطع است یا فیلتر شده');
    assert.equal(verdict({ running: true, stats: none }, aggregate(none)).verdict, 'اتصال برقرار نیست');
  });
});

describe('group summaries count the hosts whose lookup fails', () => {
  const lost = (id, group = 'ir') => entry(id, group, { host: id + '.example', ip: '', status: 'dns-fail' });
  const fine = (id) => entry(id, 'ir', { sent: 10, recv: 10, avg: 20, jitter: 2, score: 90, status: 'great' });
  const silent = (id) => entry(id, 'ir', { sent: 10, timeouts: 10, loss: 100, status: 'down' });
  // [what, stats, the ir card's average, loss, score, English note, Persian note]
  const cases = [
    ['every host of the group fails its lookup: no figures, and it says why',
      [lost('a'), lost('b'), lost('c'), { ...fine('x'), group: 'intl' }],
      '—', '—', '—', '3 of 3 hosts: DNS error', '۳ از ۳ میزبان: خطای DNS'],
    ['some fail, the others answer: their figures and the count', [lost('a'), fine('b'), silent('c')],
      '20', '50', '45', '1 of 3 hosts: DNS error', '۱ از ۳ میزبان: خطای DNS'],
    ['a host of another group that fails is not counted here', [fine('a'), lost('z', 'intl')], '20', '0', '90', '', ''],
    ['not probed yet: no figures and nothing to say', [entry('a', 'ir', {}), entry('b', 'ir', { status: 'pending' })],
      '—', '—', '—', '', ''],
    ['a group without hosts', [], '—', '—', '—', '', ''],
  ];
  for (const [what, stats, avg, loss, score, english, persian] of cases) {
    test(what, () => {
      useLang('en');
      const group = groupSummary(stats, 'ir');
      assert.deepEqual([fmt(group.avg), fmt(group.loss), fmt(group.score), group.note], [avg, loss, score, english]);
      assert.equal(group.dnsFailed, stats.filter((s) => s.group === 'ir' && s.status === 'dns-fail').length);
      useLang('fa');
      assert.equal(groupSummary(stats, 'ir').note, persian);
    });
  }
});

test('colours of statuses and scores; an unknown or inherited word is neutral', () => {
  assert.equal(statusColor('great'), 'var(--great)');
  assert.equal(statusColor('dns-fail'), 'var(--down)');
  assert.equal(statusColor('pending'), '#555');
  for (const word of ['weird', 'toString', 'constructor', undefined]) assert.equal(statusColor(word), 'var(--mut)');
  assert.deepEqual([100, 80, 79, 60, 59, 35, 34, 0].map(scoreColor), [
    'var(--great)', 'var(--great)', 'var(--good)', 'var(--good)', 'var(--fair)', 'var(--fair)', 'var(--poor)', 'var(--poor)',
  ]);
});

test('the clock reads minutes and seconds of the run', () => {
  assert.deepEqual([0, 65, 59.9, 3600, -3, 'x', null].map(clockText), ['00:00', '01:05', '00:59', '60:00', '00:00', '00:00', '00:00']);
});

test('tabs: all, then the groups in order of first appearance', () => {
  assert.deepEqual(tabNames([]), ['all']);
  const stats = [entry('a', 'ir'), entry('b', 'custom'), entry('c', 'ir'), entry('d', 'constructor')];
  assert.deepEqual(tabNames(stats), ['all', 'ir', 'custom', 'constructor']);
});

test('the table: best score first, the monitor\'s order among equals, a missing score as 0', () => {
  const stats = [entry('a', 'ir', { score: 10 }), entry('b', 'ir', { score: 90 }), entry('c', 'ir', { score: undefined }),
    entry('d', 'ir', { score: 10 }), entry('e', 'ir', { score: 0 })];
  assert.deepEqual(tableOrder(stats).map((s) => s.id), ['b', 'a', 'd', 'c', 'e']);
});
