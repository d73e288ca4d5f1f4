// The CSV report: quoting, the totals line and the speed lines.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { csvField, reportText } from '../../src/web/rules/report.js';
import { useLang } from '../../src/web/text/i18n.js';
import { entry } from './fixtures.mjs';

describe('fields', () => {
  test('plain values as they are; commas, quotes and line breaks quoted; formulas kept as text', () => {
    const cases = [
      ['Open port', 'Open port'], [12.5, '12.5'], [-2, '-2'], [0, '0'], [undefined, 'undefined'], [null, 'null'],
      ['Open, "main" port', '"Open, ""main"" port"'], ['two\nlines', '"two\nlines"'], ['cr\rhere', '"cr\rhere"'],
      ['=1+1', '"\'=1+1"'], ['@SUM(A1),"x"', '"\'@SUM(A1),""x"""'], ['-2+3', '"\'-2+3"'], ['+cmd', '"\'+cmd"'],
      ['\tTab', '"\'\tTab"'], ['a=1', 'a=1'], ['-', '"\'-"'],
    ];
    for (const [value, expected] of cases) assert.equal(csvField(value), expected, JSON.stringify(value));
  });
});

describe('the file', () => {
  const now = new Date(2026, 0, 2, 3, 4, 5);
  before(() => useLang('en'));

  test('before measuring: dashes for totals and figures, and every target in the monitor\'s order', () => {
    const stats = [entry('Open, "main" port', 'custom'), entry('=1+1', 'custom', { dns: 3.5 })];
    const lines = reportText(stats, undefined, now, '1.2.3').split('\n');
    assert.match(lines[0], /^"?OSPRELL LinkWeft Report — .* — version 1\.2\.3"?$/);
    assert.deepEqual(lines.slice(1), [
      'Score: — | Avg: — | Jitter: — | Loss: — | Timeouts: 0',
      '',
      'Name,Group,Host,IP,DNS ms,Avg,Min,Max,P95,Jitter,Loss %,Sent,Timeouts,Score,Status',
      '"Open, ""main"" port",custom,127.0.0.1:9,127.0.0.1,0,—,—,—,—,—,—,0,0,—,Pending',
      '"\'=1+1",custom,127.0.0.1:9,127.0.0.1,3.5,—,—,—,—,—,—,0,0,—,Pending',
      '',
    ]);
  });

  // A name that did not resolve was never probed; a silent host was probed and lost everything.
  const troubled = [
    entry('nodns', 'intl', { ip: '', dns: 12, status: 'dns-fail' }),
    entry('silent', 'intl', { sent: 5, timeouts: 5, loss: 100, score: 0, status: 'down' }),
    entry('fine', 'ir', { sent: 5, recv: 5, avg: 20, min: 18, max: 25, p95: 24, jitter: 2, score: 92, status: 'great' }),
  ];

  test('hosts without answers show their status and dashes, never 0 ms or 0 % loss', () => {
    const lines = reportText(troubled, undefined, now, '1.2.3').split('\n');
    assert.deepEqual(lines.slice(1), [
      'Score: 46 | Avg: 20.0ms | Jitter: 2.0ms | Loss: 50.0% | Timeouts: 5',
      '',
      'Name,Group,Host,IP,DNS ms,Avg,Min,Max,P95,Jitter,Loss %,Sent,Timeouts,Score,Status',
      'nodns,intl,127.0.0.1:9,,12,—,—,—,—,—,—,0,0,—,DNS error',
      'silent,intl,127.0.0.1:9,127.0.0.1,0,—,—,—,—,—,100,5,5,0,Down',
      'fine,ir,127.0.0.1:9,127.0.0.1,0,20,18,25,24,2,0,5,0,92,Great',
      '',
    ]);
    assert.ok(!lines.join('\n').includes('NaN'));
  });

  test('in Persian: the title, totals, headers and statuses in the page\'s words, the figures as numbers', () => {
    useLang('fa');
    try {
      const speed = { server: 'Cloudflare', mbps: 48.3, bytes: 60375000, secs: 10, idle: NaN, grade: 'D' };
      const lines = reportText(troubled, speed, { toLocaleString: () => 'D' }, '1.2.3').split('\n');
      assert.deepEqual(lines, [
        'گزارش OSPRELL LinkWeft — D — نسخه‌ی 1.2.3',
        'امتیاز: 46 | میانگین: 20.0ms | جیتر: 2.0ms | اتلاف: 50.0% | تایم‌اوت‌ها: 5',
        '',
        'نام,گروه,میزبان,IP,DNS (ms),میانگین,کمینه,بیشینه,P95,جیتر,اتلاف ٪,ارسال‌شده,تایم‌اوت‌ها,امتیاز,وضعیت',
        'nodns,intl,127.0.0.1:9,,12,—,—,—,—,—,—,0,0,—,خطای DNS',
        'silent,intl,127.0.0.1:9,127.0.0.1,0,—,—,—,—,—,100,5,5,0,قطع',
        'fine,ir,127.0.0.1:9,127.0.0.1,0,20,18,25,24,2,0,5,0,92,عالی',
        '',
        'سرور تست سرعت,Mbps,بایت,ثانیه,پینگ عادی (ms),پینگ زیر بار (ms),افزایش تأخیر (ms),نمره,آپلود Mbps,'
          + 'پینگ هنگام آپلود (ms),جیتر (ms),اتلاف پینگ ٪,جریان‌ها,جریان‌های آپلود,نامطمئن,بازی,تماشای ویدیو,تماس,خطا,خطای آپلود',
        'Cloudflare,48.3,60375000,10,,,,D,,,,,,,,,,,,',
        '',
      ]);
    } finally {
      useLang('en');
    }
  });

  test('the title names the date and the version, and stays one field whatever the date looks like', () => {
    const title = (date) => reportText([], undefined, { toLocaleString: () => date }, '1.2.3').split('\n')[0];
    assert.equal(title('1/2/2026, 3:04:05 AM'), '"OSPRELL LinkWeft Report — 1/2/2026, 3:04:05 AM — version 1.2.3"');
    assert.equal(title('2.1.2026 03:04:05'), 'OSPRELL LinkWeft Report — 2.1.2026 03:04:05 — version 1.2.3');
  });

  test('totals of probed targets, one decimal', () => {
    const stats = [entry('a', 'ir', { sent: 4, recv: 3, avg: 10.25, jitter: 1, timeouts: 1, score: 70 }),
      entry('b', 'ir', { sent: 4, recv: 4, avg: 20, jitter: 2, score: 91 })];
    assert.equal(reportText(stats, undefined, now, '1.2.3').split('\n')[1], 'Score: 81 | Avg: 15.1ms | Jitter: 1.5ms | Loss: 12.5% | Timeouts: 1');
  });

  const speedHeader = 'Speed server,Mbps,Bytes,Secs,Idle ms,Loaded ms,Bloat ms,Grade,Upload Mbps,Upload loaded ms,'
    + 'Jitter ms,Ping loss %,Streams,Upload streams,Uncertain,Gaming,Streaming,Calls,Error,Upload error';

  test('speed lines only after a test that measured something; missing figures left empty', () => {
    const tail = (answer) => reportText([], answer, now, '1.2.3').split('\n').slice(4);
    assert.deepEqual(tail(undefined), ['']);
    assert.deepEqual(tail(null), ['']);
    assert.deepEqual(tail({ server: 'Cloudflare', mbps: 0, bytes: 0, secs: 0, error: 'refused' }), ['']);
    assert.deepEqual(tail({ server: 'Cloudflare', mbps: 48.3, bytes: 60375000, secs: 10, idle: 12.4, loaded: 262.9, bloat: 250.5, grade: 'D' }), [
      '', speedHeader, 'Cloudflare,48.3,60375000,10,12.4,262.9,250.5,D,,,,,,,,,,,,', '',
    ]);
    assert.deepEqual(tail({ server: 'OVH (FR)', mbps: 100, bytes: 125000000, secs: 10, error: 'stream reset' }).slice(2), [
      'OVH (FR),100,125000000,10,,,,,,,,,,,,,,,stream reset,', '',
    ]);
  });

  test('speed lines from the state at the end of a test: the new figures after the first eight columns', () => {
    const done = {
      running: false, phase: 'done', src: 'Cloudflare', elapsed: 22.4, mbps: 87.4, upMbps: 18.9, series: [], pings: [],
      idle: 23, loaded: 61.2, upLoaded: 410.5, bloat: 387.5, grade: 'F',
      quality: { gaming: 'poor', streaming: 'good', calls: 'average' }, jitter: 1.5, loss: 0.0125, streams: 4, upStreams: 3,
    };
    const cases = [
      [done, 'Cloudflare,87.4,,,23,61.2,387.5,F,18.9,410.5,1.5,1.3,4,3,,poor,good,average,,'],
      [{ ...done, grade: undefined, uncertain: 'rising', loss: 0 },
        'Cloudflare,87.4,,,23,61.2,387.5,,18.9,410.5,1.5,0,4,3,rising,poor,good,average,,'],
      [{ running: false, phase: 'stopped', src: 'Hetzner (DE)', elapsed: 6.2, mbps: 35, upError: 'download only' },
        'Hetzner (DE),35,,,,,,,,,,,,,,,,,,download only'],
      [{ running: false, phase: 'done', src: 'Cloudflare', mbps: 0, error: 'refused', upMbps: 9, upError: '=cmd, "x"' },
        'Cloudflare,0,,,,,,,9,,,,,,,,,,refused,"\'=cmd, ""x"""'],
    ];
    for (const [result, line] of cases) {
      assert.deepEqual(reportText([], result, now).split('\n').slice(4), ['', speedHeader, line, ''], JSON.stringify(result));
    }
    // A test still running, or one that measured nothing, is left out.
    for (const result of [{ ...done, running: true, phase: 'upload' }, { running: false, phase: 'done', src: 'Cloudflare', error: 'refused' }]) {
      assert.deepEqual(reportText([], result, now).split('\n').slice(4), [''], JSON.stringify(result));
    }
  });
});
