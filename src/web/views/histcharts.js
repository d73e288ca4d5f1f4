// The history's charts: one monitored target's latency (average with a P95
// band) and loss over the chosen period with its outages drawn and listed,
// its time-of-day pattern, and the speed tests over time.
import { $, el } from '../core/dom.js';
import { hist, loadCharts, loadTargets } from '../core/history.js';
import {
  niceTop, openingChoice, outageEnds, outageSpans, periodRange, periods, seriesColumns, slotAt, zoomRange,
} from '../rules/history.js';
import { oneAtATime } from '../rules/one_at_a_time.js';
import { fmt, t, when, whenToSecond } from '../text/i18n.js';
import { drawBars, drawTimeChart, timeAt } from './chart.js';
import { gradeDot } from './widgets.js';

const colors = { avg: '#e8b04a', band: '#e8b04a33', loss: '#ff3b5c', speed: '#3ee08f', loaded: '#f5c045' };

// The chosen period, the zoomed range inside it, what was drawn last, whether
// the charts have opened where the data is (or someone chose), and the
// slot read out under the pointer or the arrow keys on each time chart.
const charts = {
  period: '24h', zoom: null, key: '', opened: false, columns: null, read: { hLatChart: -1, hLossChart: -1 },
};

function chosenRange() {
  return charts.zoom || periodRange(charts.period, Date.now());
}

function fillPeriods() {
  const box = $('hPeriods');
  box.dataset.period = charts.period;
  box.replaceChildren(...Object.keys(periods).map((period) => {
    const button = el('button', 'sort' + (period === charts.period && !charts.zoom ? ' on' : ''), t('p_' + period));
    button.type = 'button';
    button.dataset.period = period;
    button.addEventListener('click', () => {
      charts.opened = true;
      charts.period = period;
      charts.zoom = null;
      choose();
    });
    return button;
  }));
}

function fillTargets(wanted) {
  const choice = $('hTarget');
  const keep = wanted || choice.value;
  choice.replaceChildren(...hist.targets.map((target) => new Option(`${target.name} · ${target.target}`, target.target)));
  if (hist.targets.some((target) => target.target === keep)) choice.value = keep;
}

// Until someone chooses, the charts open on the target and period that hold
// data; '' when they already have or nothing is kept yet.
async function openingTarget() {
  if (charts.opened) return '';
  await loadTargets(periodRange('30d', Date.now()));
  const choice = openingChoice(hist.targets, Date.now());
  if (!choice || charts.opened) return '';
  charts.opened = true;
  charts.period = choice.period;
  charts.zoom = null;
  return choice.target;
}

// One load at a time: a choice made while one is on its way is loaded once
// it ends, and only the answer to the last choice is drawn. A load that
// failed (the program busy with a report, say) is tried again shortly.
const retryMs = 1500;
const retries = 4;

export const loadHistoryCharts = oneAtATime(async (superseded) => {
  let failed = 0;
  while (!(await loadOnce())) {
    if (superseded() || ++failed > retries || $('view-hist').hidden) return;
    await new Promise((resolve) => setTimeout(resolve, retryMs));
  }
  if (superseded()) return;
  const key = JSON.stringify([hist.range, hist.series, hist.hours, hist.events, hist.speed]);
  if (key === charts.key) return;
  charts.key = key;
  drawHistoryCharts();
});

// Whether every answer came.
async function loadOnce() {
  try {
    const wanted = await openingTarget();
    const range = chosenRange();
    await loadTargets(range);
    fillTargets(wanted);
    await loadCharts($('hTarget').value, range);
    return true;
  } catch (e) {
    return false;
  }
}

// The period and zoom controls follow a choice at once; the charts when it has loaded.
function choose() {
  fillPeriods();
  $('hZoomOut').hidden = !charts.zoom;
  loadHistoryCharts();
}

function drawNetwork() {
  const range = hist.range;
  const has = hist.targets.length > 0 && hist.series;
  $('hNoTargets').hidden = !!has;
  $('hCharts').hidden = !has;
  fillPeriods();
  $('hZoomOut').hidden = !charts.zoom;
  if (!has) return;
  const columns = seriesColumns(hist.series);
  charts.columns = columns;
  const spans = outageSpans(hist.events, range);
  const highest = Math.max(0, ...columns.p95.filter((v) => v !== null), ...columns.avg.filter((v) => v !== null));
  const ends = [when(range.from), when(range.to)];
  drawTimeChart($('hLatChart'), {
    from: range.from, to: range.to, times: columns.times, top: niceTop(highest), unit: ' ms',
    startText: ends[0], endText: ends[1], spans,
    band: { low: columns.avg, high: columns.p95, color: colors.band },
    lines: [{ values: columns.avg, color: colors.avg }],
  });
  drawTimeChart($('hLossChart'), {
    from: range.from, to: range.to, times: columns.times, top: niceTop(Math.max(1, ...columns.loss.filter((v) => v !== null))),
    unit: '%', spans, lines: [{ values: columns.loss, color: colors.loss }],
  });
  const list = spans.length
    ? spans.slice().reverse().map((out) => {
      const item = el('li');
      const length = out.open ? t('hOpenNow') : t('hOutageSecs')(fmt(out.end - out.start));
      item.append(t('hOutageRow')(...outageEnds(out), length));
      item.dataset.start = String(out.start);
      return item;
    })
    : [el('li', 'muted', t('hNoOutages'))];
  $('hOutages').replaceChildren(...list);
  for (const id of Object.keys(charts.read)) showReading(id);
}

// What the chart holds at its read-out slot: the time and the figures.
function showReading(id) {
  const columns = charts.columns;
  const slot = columns ? Math.min(charts.read[id], columns.times.length - 1) : -1;
  const out = $(id + 'Read');
  if (slot < 0) {
    out.textContent = t('hReadHint');
    return;
  }
  const time = whenToSecond(columns.times[slot]);
  out.textContent = id === 'hLatChart'
    ? t('hReadLat')(time, fmt(columns.avg[slot]), fmt(columns.p95[slot]))
    : t('hReadLoss')(time, fmt(columns.loss[slot]));
}

function setupReadout(id) {
  const canvas = $(id);
  canvas.tabIndex = 0;
  canvas.addEventListener('pointermove', (event) => {
    const range = hist.range;
    const moment = range ? timeAt(canvas, event.clientX, range.from, range.to) : null;
    if (!charts.columns || moment === null) return;
    charts.read[id] = slotAt(charts.columns, moment);
    showReading(id);
  });
  canvas.addEventListener('keydown', (event) => {
    const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
    if (!step || !charts.columns || !charts.columns.times.length) return;
    event.preventDefault();
    // Time runs left to right in both languages.
    const last = charts.columns.times.length - 1;
    const at = charts.read[id] < 0 ? last : charts.read[id] + step;
    charts.read[id] = Math.min(last, Math.max(0, at));
    showReading(id);
  });
}

function legend(id, items) {
  $(id).replaceChildren(...items.map(([color, text]) => {
    const item = el('span', 'lg');
    item.append(gradeDot(color), text);
    return item;
  }));
}

function drawHours() {
  const hours = hist.hours && Array.isArray(hist.hours.hours) ? hist.hours.hours : [];
  const median = new Array(24).fill(null);
  const loss = new Array(24).fill(null);
  for (const hour of hours) {
    if (!hour || !(hour.hour >= 0 && hour.hour < 24)) continue;
    if (Number.isFinite(hour.median)) median[hour.hour] = hour.median;
    if (Number.isFinite(hour.loss)) loss[hour.hour] = hour.loss;
  }
  const lossTop = niceTop(Math.max(1, ...loss.filter((v) => v !== null)));
  drawBars($('hHoursChart'), {
    labels: median.map((_, h) => fmt(h)), values: median, color: colors.avg,
    top: niceTop(Math.max(0, ...median.filter((v) => v !== null))), unit: ' ms',
    marks: { values: loss, color: colors.loss, top: lossTop },
  });
  legend('hHoursLegend', [[colors.avg, t('hLgMedian')], [colors.loss, t('hLgLoss')(fmt(lossTop))]]);
}

function drawSpeedChart() {
  const points = hist.speed;
  $('hNoSpeed').hidden = points.length > 0;
  $('hSpeedChart').hidden = points.length === 0;
  $('hSpeedLegend').hidden = points.length === 0;
  if (!points.length) {
    $('hSpeedRows').replaceChildren();
    return;
  }
  const first = points[0].time;
  const last = points[points.length - 1].time;
  const from = first === last ? first - 3600 : first - (last - first) * 0.05;
  const to = first === last ? last + 3600 : last + (last - first) * 0.05;
  const rateTop = niceTop(Math.max(1, ...points.map((p) => p.mbps || 0)));
  const loadedTop = niceTop(Math.max(1, ...points.map((p) => p.loaded || 0)));
  drawTimeChart($('hSpeedChart'), {
    from, to, times: points.map((p) => p.time), top: rateTop, unit: ' Mbps', startText: when(first), endText: when(last),
    lines: [
      { values: points.map((p) => p.mbps), color: colors.speed, dots: true },
      // Loaded latency on the rate's scale, in proportion to its own top.
      { values: points.map((p) => (p.loaded === null ? null : (p.loaded / loadedTop) * rateTop)), color: colors.loaded, dots: true, width: 1 },
    ],
  });
  legend('hSpeedLegend', [[colors.speed, t('hLgRate')], [colors.loaded, t('hLgLoaded')(fmt(loadedTop))]]);
  $('hSpeedRows').replaceChildren(...points.slice().reverse().map((p) => {
    const row = el('div');
    row.append(
      el('span', 'muted', when(p.time)),
      el('span', 'num', fmt(p.mbps) + ' Mbps'),
      el('span', 'num', t('hSpeedLoaded') + ' ' + fmt(p.loaded) + ' ms'),
      el('b', '', p.grade),
      el('span', 'num', p.rpm === null ? '' : fmt(p.rpm) + ' RPM'),
    );
    return row;
  }));
}

export function drawHistoryCharts() {
  if (!hist.range) {
    fillPeriods();
    return;
  }
  drawNetwork();
  drawHours();
  drawSpeedChart();
}

export function setupHistoryCharts() {
  fillPeriods();
  $('hTarget').addEventListener('change', () => {
    charts.opened = true;
    loadHistoryCharts();
  });
  setupReadout('hLatChart');
  setupReadout('hLossChart');
  $('hZoomOut').addEventListener('click', () => {
    charts.zoom = null;
    choose();
  });
  $('hLatChart').addEventListener('click', (event) => {
    const range = hist.range;
    if (!range) return;
    const moment = timeAt($('hLatChart'), event.clientX, range.from, range.to);
    if (moment === null || range.to - range.from <= 3600) return;
    charts.zoom = zoomRange(range, moment);
    choose();
  });
  window.addEventListener('resize', () => {
    if (!$('view-hist').hidden) drawHistoryCharts();
  });
}
