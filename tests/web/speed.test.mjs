// The speed card's rules: what counts as measured, progress over the phases,
// the chart's lines, the grade or why it is uncertain, and the quality lines.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  bloatGradeColor, downloadOnly, failedSpeed, failureHint, failureKind, gamingNeedsAdvice, gradeReading, measuredSpeed, rpmBand, rpmReading,
  liveStreams, qualityLines, speedChart, speedProgress,
} from '../../src/web/rules/speed.js';

// A speed state as the program sends it, with only the fields a case is about.
const state = (fields = {}) => ({ running: false, phase: 'done', src: 'Cloudflare', elapsed: 22.4, ...fields });

test('measured: a finished test with a rate in either direction, or an answer with bytes', () => {
  const cases = [
    [undefined, false], [null, false], ['text', false], [state({ phase: '', elapsed: 0, src: '' }), false],
    [state({ running: true, phase: 'download', mbps: 40 }), false],
    [state({ mbps: 87.4, upMbps: 18.9 }), true],
    [state({ mbps: 0, error: 'refused', upMbps: 12 }), true],
    [state({ error: 'refused', upError: 'download only' }), false],
    [state({ phase: 'stopped', elapsed: 5.1, mbps: 33 }), true],
    [state({ phase: 'stopped', elapsed: 1.2, idle: 20 }), false],
    [{ server: 'OVH (FR)', mbps: 100, bytes: 125000000, secs: 10, error: 'stream reset' }, true],
    [{ server: 'Cloudflare', mbps: 0, bytes: 0, secs: 0, error: 'refused' }, false],
    [{ server: 'Cloudflare', mbps: 5, bytes: 6250000, secs: 10 }, true],
  ];
  for (const [result, measured] of cases) {
    assert.equal(measuredSpeed(result), measured ? result : null, JSON.stringify(result));
  }
});

test('progress: each phase moves within its own stretch of 2 + 10 + 10 s (2 + 10 without upload)', () => {
  const only = { upError: 'download only' };
  const cases = [
    [null, 0], [{}, 0], [state({ phase: '', elapsed: 0 }), 0], [state({ phase: 'warming', elapsed: 5 }), 0],
    [state({ phase: 'ping', elapsed: 1 }), 1 / 22],
    // A long idle ping waits at the end of its stretch; a short one lets the download start where it began.
    [state({ phase: 'ping', elapsed: 3 }), 2 / 22],
    [state({ phase: 'download', elapsed: 1.5 }), 2 / 22],
    [state({ phase: 'download', elapsed: 7 }), 7 / 22],
    [state({ phase: 'download', elapsed: 13 }), 12 / 22],
    [state({ phase: 'upload', elapsed: 11 }), 12 / 22],
    [state({ phase: 'upload', elapsed: 17 }), 17 / 22],
    [state({ phase: 'upload', elapsed: 30 }), 1],
    [state({ phase: 'download', elapsed: 7, ...only }), 7 / 12],
    [state({ phase: 'done', elapsed: 3 }), 1],
    // A test that failed stays where it ended.
    [state({ phase: 'done', elapsed: 0.3, mbps: 0, error: 'Could not resolve host: speed.example' }), 0.3 / 22],
    [state({ phase: 'done', elapsed: 11, mbps: 0, upMbps: 0, error: 'refused', upError: 'refused' }), 0.5],
    [state({ phase: 'stopped', elapsed: 11 }), 0.5],
    [state({ phase: 'stopped', elapsed: 6, ...only }), 0.5],
    [state({ phase: 'stopped', elapsed: 40 }), 1],
    [state({ phase: 'download', elapsed: 'soon' }), 2 / 22],
  ];
  for (const [s, expected] of cases) assert.equal(speedProgress(s), expected, JSON.stringify(s));
});

// Live points a quarter second apart over `from`..`to` seconds of the test, in one direction.
const points = (from, to, key, streams = 4) => Array.from(
  { length: Math.round((to - from) * 4) + 1 },
  (_, i) => ({ t: from + i / 4, down: key === 'down' ? 50 : 0, up: key === 'up' ? 20 : 0, streams }),
);

test('progress: a direction not yet saturated at its window widens its stretch to 15 s and the bar keeps moving', () => {
  const downLong = points(2, 13.75, 'down');
  const cases = [
    // Twelve seconds of download: its stretch is 12 s, the test 2 + 12 + 10.
    [state({ phase: 'download', elapsed: 14, series: downLong }), 14 / 24],
    // The widening stops at 15 s; beyond it the bar waits.
    [state({ phase: 'download', elapsed: 19, series: points(2, 19, 'down') }), 17 / 27],
    // The upload starts where the long download ended, and may run long too.
    [state({ phase: 'upload', elapsed: 16, series: [...downLong, ...points(14, 16, 'up')] }), 16 / 24],
    [state({ phase: 'upload', elapsed: 26, series: [...downLong, ...points(14, 26.75, 'up')] }), 26 / 27],
  ];
  for (const [s, expected] of cases) assert.equal(speedProgress(s), expected, s.phase + ' ' + s.elapsed);
  // While the download runs past its window the bar never goes back.
  let last = 0;
  for (let end = 11; end <= 18; end += 0.25) {
    const now = speedProgress(state({ phase: 'download', elapsed: end + 0.1, series: points(2.25, end, 'down') }));
    assert.ok(now >= last, `at ${end} s`);
    last = now;
  }
});

test('live streams: the latest point of the running direction, none otherwise', () => {
  const series = [...points(2.25, 3, 'down', 1), ...points(3.25, 4, 'down', 2), ...points(12.5, 13, 'up', 8)];
  const cases = [
    [state({ phase: 'download', running: true, series: series.slice(0, 8) }), 2],
    [state({ phase: 'upload', running: true, series }), 8],
    [state({ phase: 'upload', running: true, series: series.slice(0, 8) }), null],
    [state({ phase: 'done', series }), null],
    [state({ phase: 'download', running: true, series: [{ t: 3, down: 5, up: 0, streams: 'many' }] }), null],
    [null, null],
  ];
  for (const [s, expected] of cases) assert.equal(liveStreams(s), expected, JSON.stringify(s?.phase));
});

describe('a failed test: its kind of failure and what the card advises', () => {
  // [the client's error text, its kind, the hint when the download failed with it and nothing was measured]
  const cases = [
    ['Could not resolve host: speed.cloudflare.com', 'dns', 'spNoLine'],
    ['Resolving timed out after 5000 milliseconds', 'dns', 'spNoLine'],
    ['The server name or address could not be resolved', 'dns', 'spNoLine'],
    ['Failed to connect to 203.0.113.7 port 443 after 3 ms: Network is unreachable', 'line', 'spNoLine'],
    ['Failed to connect to 203.0.113.7 port 443 after 3 ms: No route to host', 'line', 'spNoLine'],
    ['Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server', 'refused', 'spErr'],
    ['Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused', 'refused', 'spErr'],
    ['refused', 'refused', 'spErr'],
    ['Recv failure: Connection reset by peer', 'refused', 'spErr'],
    ['A connection with the server could not be established', 'refused', 'spErr'],
    ['Operation timed out after 11000 milliseconds with 0 bytes received', 'timeout', 'spErr'],
    ['timeout after 11000 ms', 'timeout', 'spErr'],
    ['SSL certificate problem: unable to get local issuer certificate', 'tls', 'spSrvFail'],
    ['HTTP 403', 'http', 'spSrvFail'],
    ['no data received', 'other', 'spErr'],
    ['empty answer', 'other', 'spErr'],
    ['cancelled', 'stopped', 'spErr'],
    [undefined, 'other', null],
  ];
  for (const [text, kind, hint] of cases) {
    test(String(text), () => {
      assert.equal(failureKind(text), kind);
      const failed = state({ elapsed: 0.3, mbps: 0, upMbps: 0, error: text, upError: text });
      assert.equal(failedSpeed(failed), hint !== null);
      assert.equal(failureHint(failed), hint);
    });
  }

  test('only a finished test that measured nothing failed', () => {
    const error = 'Could not resolve host: speed.example';
    const cases = [
      [state({ error, mbps: 0, upMbps: 12 }), false],
      [state({ phase: 'stopped', error, mbps: 0 }), false],
      [state({ running: true, phase: 'download', error }), false],
      [state({ mbps: 80, upError: 'download only' }), false],
      [state({ error, upError: 'download only' }), true],
      [null, false],
    ];
    for (const [s, failed] of cases) {
      assert.equal(failedSpeed(s), failed, JSON.stringify(s));
      assert.equal(failureHint(s), failed ? 'spNoLine' : null, JSON.stringify(s));
    }
  });
});

describe('chart', () => {
  test('download and upload lines over the seconds of the whole test, rates up to a tenth above the highest', () => {
    // 220 wide: 10 per second of a 22-second test; the top is 22 Mbit/s for a highest rate of 20.
    const series = [
      { t: 0.25, down: 10, up: 0 }, { t: 0.5, down: 20, up: 0 }, { t: 12, down: 0, up: 0 },
      { t: 12.25, down: 0, up: 5 }, { t: 12.5, down: 0, up: 11 },
    ];
    const chart = speedChart(state({ series }), 220, 100);
    assert.equal(chart.down, '2.5,54.5 5,9.1 120,100');
    assert.equal(chart.up, '122.5,77.3 125,50');
  });

  test('broken points left out; no points, empty lines; a test running long widens the span', () => {
    const cases = [
      [undefined, '', ''],
      ['points', '', ''],
      [[null, { t: 'x', down: 5 }, { down: 5 }, { t: 1, down: -3, up: 0 }], '10,100', ''],
      [[{ t: 11, down: 1 }, { t: 44, down: 1 }], '55,9.1 220,9.1', ''],
    ];
    for (const [series, down, up] of cases) {
      const chart = speedChart(state({ series }), 220, 100);
      assert.deepEqual([chart.down, chart.up], [down, up], JSON.stringify(series));
    }
    // Without upload the test is 12 seconds long.
    assert.equal(speedChart(state({ series: [{ t: 6, down: 4 }], upError: 'download only' }), 120, 10).down, '60,0.9');
  });
});

test('download only: only the word the program uses for a source without upload', () => {
  const cases = [[state({ upError: 'download only' }), true], [state({ upError: 'refused' }), false], [state(), false], [null, false]];
  for (const [s, expected] of cases) assert.equal(downloadOnly(s), expected, JSON.stringify(s));
});

test('grade: its colour, or why it is uncertain; nothing for words the page does not know', () => {
  const cases = [
    [state({ grade: 'A+' }), { grade: 'A+', color: 'var(--great)' }],
    [state({ grade: 'D' }), { grade: 'D', color: 'var(--poor)' }],
    [state({ grade: 'F', uncertain: 'rising' }), { uncertain: 'rising' }],
    [state({ uncertain: 'unfilled' }), { uncertain: 'unfilled' }],
    [state({ uncertain: '<b>odd</b>' }), null],
    [state({ grade: 'constructor' }), null],
    [state({ running: true, phase: 'download', idle: 20 }), null],
    [null, null],
  ];
  for (const [s, expected] of cases) assert.deepEqual(gradeReading(s), expected, JSON.stringify(s));
  assert.equal(bloatGradeColor('toString'), null);
});

test('quality: gaming, streaming and calls in that order with their colours; unknown classes left out', () => {
  const cases = [
    [undefined, []],
    ['great', []],
    [{ calls: 'average', gaming: 'bad', streaming: 'great' }, [
      ['gaming', 'bad', 'var(--down)'], ['streaming', 'great', 'var(--great)'], ['calls', 'average', 'var(--fair)']]],
    [{ gaming: 'poor', streaming: 'good', calls: 'superb', chess: 'great' }, [
      ['gaming', 'poor', 'var(--poor)'], ['streaming', 'good', 'var(--good)']]],
    [{ gaming: 'hasOwnProperty' }, []],
  ];
  for (const [quality, expected] of cases) {
    assert.deepEqual(qualityLines(quality).map((l) => [l.use, l.level, l.color]), expected, JSON.stringify(quality));
  }
});

test('advice: when gaming is bad or poor, whatever the other uses', () => {
  const cases = [
    [{ gaming: 'bad', streaming: 'great', calls: 'great' }, true], [{ gaming: 'poor' }, true],
    [{ gaming: 'average', streaming: 'bad', calls: 'bad' }, false], [{ gaming: 'great' }, false],
    [undefined, false], ['bad', false],
  ];
  for (const [quality, expected] of cases) assert.equal(gamingNeedsAdvice(quality), expected, JSON.stringify(quality));
});

test('responsiveness bands and what the card reads of the figures', () => {
  const bands = [[0, 'poor'], [299, 'poor'], [300, 'fair'], [999, 'fair'], [1000, 'good'], [5999, 'good'],
    [6000, 'excellent'], [600000, 'excellent'], [-1, null], ['1200', null], [NaN, null], [undefined, null]];
  for (const [rpm, band] of bands) assert.equal(rpmBand(rpm), band, String(rpm));
  const cases = [
    [{ rpm: 1200, upRpm: 150, rpmConfidence: 'high' }, {
      directions: [{ way: 'down', rpm: 1200, band: 'good', color: 'var(--good)' },
        { way: 'up', rpm: 150, band: 'poor', color: 'var(--poor)' }],
      low: false,
    }],
    [{ rpm: 8000, rpmConfidence: 'low' }, {
      directions: [{ way: 'down', rpm: 8000, band: 'excellent', color: 'var(--great)' }], low: true,
    }],
    [{ upRpm: 400 }, { directions: [{ way: 'up', rpm: 400, band: 'fair', color: 'var(--fair)' }], low: false }],
    [{ rpm: 'many' }, null],
    [{ grade: 'A' }, null],
    [null, null],
  ];
  for (const [s, expected] of cases) assert.deepEqual(rpmReading(s), expected, JSON.stringify(s));
});
