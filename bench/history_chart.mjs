// How long the history's latency chart takes to draw in Chromium: 30 days of
// minutes (43,200 points, the worst a series could hold unmerged), the 600
// merged points the program sends for a month, and an hour, with the P95 band
// and outages. Each is drawn 20 times; the median and the slowest are shown.
//   node bench/history_chart.mjs build/linkweft
import { resolve } from 'node:path';
import { ensureIsolated } from '../tests/e2e/isolate.mjs';

const [exeArg] = process.argv.slice(2);
if (!exeArg) {
  console.error('usage: node bench/history_chart.mjs path/to/linkweft');
  process.exit(2);
}
const exe = resolve(exeArg);
ensureIsolated(import.meta.url, [exe]);

const { launchBrowser, startApp } = await import('../tests/e2e/support.mjs');

const app = await startApp(exe);
const browser = await launchBrowser();
try {
  await browser.page.goto(app.base + '/');
  const results = await browser.page.evaluate(async () => {
    const { drawTimeChart } = await import('/js/views/chart.js');
    const canvas = document.createElement('canvas');
    canvas.style.cssText = 'position:fixed;top:0;left:0;width:1200px;height:200px';
    document.body.append(canvas);
    const chartOf = (count, span) => {
      const from = 1_700_000_000;
      const step = span / count;
      const times = [];
      const avg = [];
      const p95 = [];
      for (let i = 0; i < count; i++) {
        times.push(from + i * step);
        // Gaps now and then, so the lines break as real series do.
        const gap = i % 997 < 3;
        const value = 40 + 25 * Math.sin(i / 200) + (i % 7);
        avg.push(gap ? null : value);
        p95.push(gap ? null : value * 1.5);
      }
      const spans = [];
      for (let i = 1; i <= 40; i++) spans.push({ start: from + (span / 41) * i, end: from + (span / 41) * i + span / 2000 });
      return {
        from, to: from + span, times, top: 200, unit: ' ms', startText: 'start', endText: 'end', spans,
        band: { low: avg, high: p95, color: '#e8b04a33' }, lines: [{ values: avg, color: '#e8b04a' }],
      };
    };
    const out = {};
    for (const [name, count, span] of [['30 days of minutes', 43200, 30 * 86400], ['30 days merged (600)', 600, 30 * 86400], ['one hour', 60, 3600]]) {
      const chart = chartOf(count, span);
      const times = [];
      for (let run = 0; run < 20; run++) {
        const start = performance.now();
        drawTimeChart(canvas, chart);
        // Reading a pixel waits until the drawing is done.
        canvas.getContext('2d').getImageData(0, 0, 1, 1);
        times.push(performance.now() - start);
      }
      times.sort((a, b) => a - b);
      out[name] = { median: times[10], slowest: times[19] };
    }
    return out;
  });
  for (const [name, { median, slowest }] of Object.entries(results)) {
    console.log(`${name.padEnd(24)} median ${median.toFixed(1)} ms, slowest ${slowest.toFixed(1)} ms`);
  }
} finally {
  await browser.close();
  await app.stop();
}
