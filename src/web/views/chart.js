// Charts over time on a canvas: lines that break over gaps, a band between
// two series, shaded spans, bars, and a light frame with the scale's ends.
// A series longer than the chart is wide is thinned to what each pixel column
// shows, so a month of minutes costs about as much as a day.
import { drawnIndices } from '../rules/thinning.js';
import { fmt } from '../text/i18n.js';

const pad = { top: 14, right: 10, bottom: 20, left: 44 };
const gridColor = '#1c2030';
const textColor = '#7d8396';

// The canvas at the size it is shown, in device pixels; null while hidden.
function surface(canvas) {
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  if (!width || !height) return null;
  const ratio = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, height);
  g.direction = 'ltr';
  g.font = '11px "JetBrains Mono", monospace';
  return { g, width, height, plot: { x: pad.left, y: pad.top, w: width - pad.left - pad.right, h: height - pad.top - pad.bottom } };
}

function frame(g, plot, top, unit, startText, endText) {
  g.strokeStyle = gridColor;
  g.lineWidth = 1;
  g.beginPath();
  for (const share of [0, 0.5, 1]) {
    const y = Math.round(plot.y + plot.h * share) + 0.5;
    g.moveTo(plot.x, y);
    g.lineTo(plot.x + plot.w, y);
  }
  g.stroke();
  g.fillStyle = textColor;
  g.textBaseline = 'middle';
  // The top figure with its unit may be wider than the margin: it then starts at the edge.
  const topText = fmt(top) + unit;
  const topWide = g.measureText(topText).width > plot.x - 6;
  g.textAlign = topWide ? 'left' : 'right';
  g.fillText(topText, topWide ? 0 : plot.x - 6, topWide ? plot.y - 8 : plot.y);
  g.textAlign = 'right';
  g.fillText(fmt(top / 2), plot.x - 6, plot.y + plot.h / 2);
  g.fillText(fmt(0), plot.x - 6, plot.y + plot.h);
  // Dates read in the page's direction, so Persian ones keep their order.
  g.direction = document.documentElement.dir === 'rtl' ? 'rtl' : 'ltr';
  g.textBaseline = 'top';
  g.textAlign = 'left';
  if (startText) g.fillText(startText, plot.x, plot.y + plot.h + 5);
  g.textAlign = 'right';
  if (endText) g.fillText(endText, plot.x + plot.w, plot.y + plot.h + 5);
  g.direction = 'ltr';
}

// The chart's time at a point of the canvas, for zooming; null outside the plot.
export function timeAt(canvas, clientX, from, to) {
  const box = canvas.getBoundingClientRect();
  const x = clientX - box.left - pad.left;
  const w = box.width - pad.left - pad.right;
  if (x < 0 || x > w || w <= 0) return null;
  return from + (x / w) * (to - from);
}

// chart: { from, to, times, top, unit, startText, endText,
//   spans: [{ start, end }], band: { low, high, color },
//   lines: [{ values, color, width, dots }] }
export function drawTimeChart(canvas, chart) {
  const s = surface(canvas);
  if (!s) return;
  const { g, plot } = s;
  const span = Math.max(1, chart.to - chart.from);
  const xOf = (time) => plot.x + ((time - chart.from) / span) * plot.w;
  const yOf = (value) => plot.y + plot.h - (Math.min(value, chart.top) / chart.top) * plot.h;
  g.fillStyle = '#ff3b5c2e';
  for (const out of chart.spans || []) {
    const x0 = xOf(out.start);
    g.fillRect(x0, plot.y, Math.max(2, xOf(out.end) - x0), plot.h);
  }
  frame(g, plot, chart.top, chart.unit, chart.startText, chart.endText);
  const lists = [...chart.lines.map((line) => line.values), ...(chart.band ? [chart.band.low, chart.band.high] : [])];
  const columns = Math.ceil(plot.w);
  const keep = chart.times.length > 4 * columns ? drawnIndices(chart.times, lists, chart.from, chart.to, columns) : null;
  const pick = (values) => (keep ? keep.map((i) => values[i]) : values);
  const times = pick(chart.times);
  const band = chart.band && { low: pick(chart.band.low), high: pick(chart.band.high), color: chart.band.color };
  const lines = chart.lines.map((line) => ({ ...line, values: pick(line.values) }));
  if (band) {
    const { low, high, color } = band;
    g.fillStyle = color;
    // One polygon per unbroken stretch: along the top, back along the bottom.
    let i = 0;
    while (i < times.length) {
      if (low[i] === null || high[i] === null) {
        i += 1;
        continue;
      }
      let j = i;
      while (j < times.length && low[j] !== null && high[j] !== null) j += 1;
      g.beginPath();
      for (let k = i; k < j; k++) g.lineTo(xOf(times[k]), yOf(high[k]));
      for (let k = j - 1; k >= i; k--) g.lineTo(xOf(times[k]), yOf(low[k]));
      g.closePath();
      g.fill();
      i = j;
    }
  }
  for (const line of lines) {
    g.strokeStyle = line.color;
    g.fillStyle = line.color;
    g.lineWidth = line.width || 1.5;
    g.lineJoin = 'round';
    g.beginPath();
    let drawing = false;
    for (let i = 0; i < times.length; i++) {
      const value = line.values[i];
      if (value === null || value === undefined) {
        drawing = false;
        continue;
      }
      const x = xOf(times[i]);
      const y = yOf(value);
      if (drawing) g.lineTo(x, y);
      else g.moveTo(x, y);
      drawing = true;
    }
    g.stroke();
    if (line.dots) {
      for (let i = 0; i < times.length; i++) {
        if (line.values[i] === null || line.values[i] === undefined) continue;
        g.beginPath();
        g.arc(xOf(times[i]), yOf(line.values[i]), 3, 0, Math.PI * 2);
        g.fill();
      }
    }
  }
}

// chart: { labels, values, color, top, unit, marks: { values, color, top } }:
// one bar per label, and marks (a second figure on its own scale) as dots.
export function drawBars(canvas, chart) {
  const s = surface(canvas);
  if (!s) return;
  const { g, plot } = s;
  frame(g, plot, chart.top, chart.unit, '', '');
  const slot = plot.w / chart.values.length;
  g.fillStyle = chart.color;
  chart.values.forEach((value, i) => {
    if (value === null || value === undefined) return;
    const h = (Math.min(value, chart.top) / chart.top) * plot.h;
    g.fillRect(plot.x + i * slot + slot * 0.15, plot.y + plot.h - h, slot * 0.7, h);
  });
  if (chart.marks) {
    const { values, color, top } = chart.marks;
    g.fillStyle = color;
    values.forEach((value, i) => {
      if (value === null || value === undefined || !(value > 0)) return;
      g.beginPath();
      g.arc(plot.x + (i + 0.5) * slot, plot.y + plot.h - (Math.min(value, top) / top) * plot.h, 3, 0, Math.PI * 2);
      g.fill();
    });
  }
  g.fillStyle = textColor;
  g.textAlign = 'center';
  g.textBaseline = 'top';
  chart.labels.forEach((label, i) => {
    if (i % 3 === 0) g.fillText(label, plot.x + (i + 0.5) * slot, plot.y + plot.h + 5);
  });
}
