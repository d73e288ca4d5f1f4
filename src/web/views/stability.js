// The stability panel of the open game: clock and progress, the most stable
// region with a verdict, and a row per region with its timeline of 2-second
// intervals and its loss, outages, longest outage, spikes and grade.
import { $, el, setText } from '../core/dom.js';
import { gl, gpoll, stabRunOf } from '../core/lab.js';
import { serversOf, viaText } from '../rules/games.js';
import {
  bucketLook, stabBest, stabColor, stabRanked, stabStatus, stabVerdict, timelineBar, timelineSlots,
} from '../rules/stability.js';
import {
  fmt, lang, minSec, prefixedText, t,
} from '../text/i18n.js';
import { iconText } from './icons.js';
import { startOrStop } from './regions.js';
import { clockAndProgress, panelFrame, timedParts } from './panel.js';
import { routeButton } from './route.js';
import { keepRows } from './rows.js';
import { radarColor } from './theme.js';
import { pill } from './widgets.js';

const stabDurations = [60, 180, 300, 600];
const stabPanel = { marker: null, parts: null, rows: new Map(), summaryKey: null };

// A newly opened game builds the panel anew.
export function forgetStabPanel() {
  stabPanel.marker = null;
}

export function toggleStability() {
  if (!gl.open) return;
  const run = stabRunOf(gl.open);
  const request = startOrStop(!!(run && run.running), '/api/st', { secs: Number($('gdStabSecs').value) });
  if (request) request.catch(() => {}).then(gpoll);
}

function buildStabFrame() {
  const { clock, progress, bar } = clockAndProgress();
  const summary = el('div', 'pnl-summary');
  const legend = el('div', 'legend stb-legend');
  for (const [key, color] of [['tlOk', 'var(--great)'], ['tlSpk', 'var(--fair)'], ['tlLoss', 'var(--poor)'], ['tlOut', 'var(--down)']]) {
    const swatch = el('i', 'stb-swatch');
    swatch.style.background = color;
    const item = el('span', 'lg');
    item.append(swatch, t(key));
    legend.append(item);
  }
  const rows = panelFrame($('gStab'), {
    title: t('stTitle'), note: clock, above: [progress], hint: t('stHint'), below: [summary, legend],
    columns: { rowClass: 'stb-row', prefix: 'sc', titles: t('stCols'), isFigure: (i) => i >= 2 && i <= 5 },
  });
  stabPanel.parts = { clock, bar, summary, rows };
  stabPanel.rows.clear();
  stabPanel.summaryKey = null;
}

function buildStabRow(row) {
  const region = el('div', 'sc0 pnl-region');
  const top = el('div', 'r-top');
  const cc = el('span', 'cc');
  const name = el('span', 'r-name');
  name.dir = 'auto';
  top.append(cc, name);
  const kind = el('span', 'kind');
  const via = el('span', 'mono');
  const avg = el('span', 'num');
  const sub = el('div', 'r-sub');
  const route = routeButton(() => row.dataset.code);
  sub.append(kind, via, avg, route);
  region.append(top, sub);
  const timeline = el('div', 'sc1 stb-tl');
  const canvas = el('canvas');
  timeline.append(canvas);
  const loss = el('div', 'sc2 num');
  const drops = el('div', 'sc3 num');
  const longest = el('div', 'sc4 num');
  const spikes = el('div', 'sc5 num');
  const status = el('div', 'sc6');
  const grade = el('span', 'pill');
  status.append(grade);
  row.append(region, timeline, loss, drops, longest, spikes, status);
  return { cc, name, kind, via, avg, canvas, loss, drops, longest, spikes, grade, drawn: null };
}

function fillStabRow(row, server, isBest, duration) {
  if (!row.parts) row.parts = buildStabRow(row);
  const p = row.parts;
  row.dataset.code = String(server.code ?? '');
  row.classList.toggle('best', isBest);
  const sent = server.sent > 0;
  setText(p.cc, server.cc ? String(server.cc) : '--');
  setText(p.name, String(server.name ?? ''));
  setText(p.kind, t(String(server.kind ?? '')));
  p.kind.className = 'kind' + (server.kind === 'direct' ? ' direct' : '');
  setText(p.via, viaText(server.via));
  setText(p.avg, Number(server.avg) ? fmt(server.avg) + 'ms' : '');
  setText(p.loss, sent ? fmt(server.loss) + '%' : '—');
  p.loss.style.color = sent && server.loss >= 1 ? 'var(--poor)' : '';
  setText(p.drops, sent ? fmt(server.drops) : '—');
  p.drops.style.color = sent && server.drops > 0 ? 'var(--down)' : '';
  const longest = Number(server.longestOut) || 0;
  setText(p.longest, longest ? fmt(Math.round(longest / 100) / 10) + t('secs') : '—');
  setText(p.spikes, sent ? fmt(server.spikes) : '—');
  const status = stabStatus(server);
  setText(p.grade, status.text);
  p.grade.className = status.pill ? 'pill' : 'muted small stb-why';
  p.grade.style.setProperty('--pill', status.color);
  drawTL(p, Array.isArray(server.buckets) ? server.buckets : [], duration);
}

// The timeline of one region: one slot per 2 seconds of the whole test, filled
// from the left edge. Only the part from the first bucket that changed since
// the last drawing is drawn again; a new size or slot count draws it all.
export function drawTL(parts, buckets, duration) {
  const canvas = parts.canvas;
  const width = canvas.clientWidth;
  if (!width) return;
  const height = canvas.clientHeight;
  const slots = timelineSlots(duration, buckets.length);
  const looks = buckets.map(bucketLook);
  const layout = width + 'x' + height + '|' + slots;
  const drawn = parts.drawn;
  let first = 0;
  if (drawn && drawn.layout === layout && drawn.looks.length <= looks.length) {
    while (first < drawn.looks.length && drawn.looks[first] === looks[first]) first++;
    if (first === looks.length) return;
  }
  parts.drawn = { layout, looks };
  const ratio = window.devicePixelRatio || 1;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    first = 0;
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  if (!slots) {
    g.clearRect(0, 0, width, height);
    return;
  }
  const slot = width / slots;
  // Everything right of x is cleared and drawn again; the clip keeps the bar
  // before it from being painted twice where it reaches across x.
  const x = first ? Math.floor(first * slot) : 0;
  g.save();
  g.beginPath();
  g.rect(x, 0, width - x, height);
  g.clip();
  g.clearRect(x, 0, width - x, height);
  g.fillStyle = '#1a1e2b';
  g.fillRect(x, height / 2 - 1, width - x, 2);
  for (let i = Math.max(0, first - 1); i < buckets.length; i++) {
    const bucket = buckets[i];
    if (!looks[i]) continue;
    const { share, color, alpha } = timelineBar(bucket);
    g.globalAlpha = alpha;
    g.fillStyle = radarColor(color);
    const h = height * share;
    g.fillRect(i * slot + 0.5, (height - h) / 2, Math.max(1, slot - 1), h);
  }
  g.restore();
}

function stabSummary(run, servers, best) {
  const body = [];
  if (!run.running && run.stopped === true) body.push(el('p', 'pnl-prov', t('provNote')));
  if (best) {
    const color = stabColor(best.grade);
    const name = el('div', 'pnl-best-name', String(best.name ?? ''));
    name.dir = 'auto';
    name.style.color = color;
    // Words in the text font, each figure kept left to right.
    const figures = el('span', 'muted pnl-figs');
    figures.append(el('span', 'num', fmt(best.avg) + 'ms'), ' · ' + t('thLoss') + ' ', el('span', 'num', fmt(best.loss) + '%'),
      ' · ' + t('stCols')[3] + ' ', el('span', 'num', fmt(best.drops)));
    const line = el('div', 'pnl-best-line');
    line.append(pill(prefixedText('st_', best.grade), color), figures);
    body.push(el('div', 'muted small', t('stBest')), name, line);
  }
  body.push(el('p', 'pnl-msg', stabVerdict(run, servers)));
  const box = el('div', 'pnl-best');
  box.append(...body);
  return [box];
}

export function stabRender(game) {
  const run = stabRunOf(game.id);
  const running = !!(run && run.running);
  const button = $('gdStab');
  iconText(button, running ? 'stop' : 'timer', t(running ? 'stStop' : 'stBtn'));
  button.classList.toggle('stop', running);
  const choice = $('gdStabSecs');
  if (choice.dataset.lang !== lang) {
    choice.dataset.lang = lang;
    stabDurations.forEach((secs, i) => setText(choice.options[i], t('stMin')(fmt(secs / 60))));
  }
  const panel = $('gStab');
  panel.hidden = !run;
  if (!run) return;
  const { clock, bar, summary, rows } = timedParts(stabPanel, game.id, buildStabFrame);
  const elapsed = Number(run.elapsed) || 0;
  const duration = Number(run.duration) || 0;
  const stopped = !running && run.stopped === true;
  setText(clock, t(stopped ? 'stoppedAt' : 'stElapsed')(minSec(elapsed), minSec(duration)));
  bar.style.width = (duration > 0 ? Math.min(100, (elapsed / duration) * 100) : 0) + '%';
  const servers = serversOf(run);
  const ranked = stabRanked(servers);
  const best = stabBest(ranked);
  const summaryKey = JSON.stringify([run.error, running, run.stopped === true, best && [best.name, best.grade, best.avg, best.loss, best.drops],
    servers.map((s) => [s.sent > 0, s.grade, s.drops, s.state, s.error])]);
  if (summaryKey !== stabPanel.summaryKey) {
    stabPanel.summaryKey = summaryKey;
    summary.replaceChildren(...(run.error
      ? [el('div', 'warn', run.error === 'steam-unreachable' ? t('steamErr') : String(run.error))]
      : stabSummary(run, servers, best)));
  }
  // An error leaves the rows as they were.
  if (run.error) return;
  const ordered = running ? servers : ranked;
  keepRows(rows, stabPanel.rows, ordered, (s) => String(s.code), (row, s) => fillStabRow(row, s, !running && s === best, duration), 'stb-row');
}
