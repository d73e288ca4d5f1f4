// The live network dashboard: score card, figures, target cards with
// sparklines, the comparison table, the tools and the report.
import { $, el, keepScroll, setText, toast } from '../core/dom.js';
import { forgetTarget, keepTarget } from '../core/kept_targets.js';
import { onLangChange } from '../core/lang.js';
import {
  addTarget, applySettings, net, onMonitorChange, removeTarget, toggleMonitor,
} from '../core/monitor.js';
import { onViewChange, view } from '../core/nav.js';
import { onWatchedChange, watched } from '../core/presence.js';
import { lastSpeedResult } from '../core/speed.js';
import {
  aggregate, clockText, groupSummary, scoreColor, statusColor, tabNames, tableOrder, verdict,
} from '../rules/monitor.js';
import { reportText } from '../rules/report.js';
import { fmt, lang, t } from '../text/i18n.js';
import { icon, iconText } from './icons.js';
import { appVersion } from './version.js';
import { canvasColor } from './theme.js';

let selectedTab = 'all';
let cardMarker = null;
const cardParts = new Map();
let tabsMarker = null;

const gaugeLength = 2 * Math.PI * 82;

function renderScore(all) {
  const hasScore = !Number.isNaN(all.score);
  setText($('gaugeNum'), hasScore ? fmt(all.score) : '—');
  const arc = $('gaugeArc');
  const fraction = hasScore ? Math.min(1, Math.max(0, all.score / 100)) : 0;
  arc.style.strokeDasharray = String(gaugeLength);
  arc.style.strokeDashoffset = String(gaugeLength * (1 - fraction));
  arc.classList.toggle('empty', fraction === 0);
  const shown = verdict(net.monitor, all);
  setText($('verdict'), shown.verdict);
  setText($('advice'), shown.tip);
}

function renderFigures(all) {
  setText($('kAvg'), fmt(all.avg));
  setText($('kJit'), fmt(all.jitter));
  setText($('kLoss'), fmt(all.loss));
  setText($('kTo'), fmt(all.timeouts));
  for (const card of document.querySelectorAll('.gcard')) {
    const group = groupSummary(net.monitor.stats, card.dataset.group);
    setText(card.querySelector('.g-avg'), fmt(group.avg));
    setText(card.querySelector('.g-loss'), fmt(group.loss));
    const dns = card.querySelector('.g-dns');
    setText(dns, group.note);
    dns.hidden = !group.note;
    const bar = card.querySelector('.bar i');
    const hasScore = !Number.isNaN(group.score);
    bar.style.width = (hasScore ? group.score : 0) + '%';
    bar.style.background = hasScore ? scoreColor(group.score) : 'transparent';
  }
}

function renderTabs() {
  const names = tabNames(net.monitor.stats);
  const marker = names.join(',') + '|' + selectedTab + '|' + lang;
  if (marker === tabsMarker) return;
  tabsMarker = marker;
  const tabs = names.map((name) => {
    const tab = el('button', name === selectedTab ? 'tab on' : 'tab', t(name));
    tab.type = 'button';
    tab.addEventListener('click', () => {
      selectedTab = name;
      render();
    });
    return tab;
  });
  $('tabs').replaceChildren(...tabs);
}

function buildCard(s) {
  const card = el('div', 'tcard');
  if (s.group === 'custom') {
    const remove = el('button', 'rm');
    remove.append(icon('cross'));
    remove.type = 'button';
    remove.title = t('removeTarget');
    remove.setAttribute('aria-label', t('removeTarget'));
    remove.addEventListener('click', () => {
      forgetTarget(s.id);
      removeTarget(s.id);
    });
    card.append(remove);
  }
  const head = el('div', 't-head');
  const dot = el('span', 'dot');
  const names = el('div', 't-names');
  const name = el('div', 't-name');
  const host = el('div', 't-host mono');
  names.append(name, host);
  head.append(dot, names);

  const lastRow = el('div', 't-last');
  const last = el('span', 'num');
  lastRow.append(last, el('small', '', 'ms'));

  const spark = el('canvas', 'spark');

  const figs = el('div', 't-figs');
  const fig = (key) => {
    const box = el('div', 'fig');
    const value = el('span', 'num');
    box.append(el('small', '', t(key)), value);
    figs.append(box);
    return value;
  };
  const parts = {
    card, dot, name, host, last, spark, sparkKey: '',
    avg: fig('mAvg'), mm: fig('mMM'), jit: fig('mJit'), loss: fig('mLoss'), status: fig('mSt'),
  };
  parts.status.classList.remove('num');
  card.append(head, lastRow, spark, figs);
  return parts;
}

function fillCard(parts, s) {
  const color = statusColor(s.status);
  const replied = s.recv > 0;
  parts.dot.style.background = color;
  parts.dot.style.boxShadow = `0 0 8px ${color}`;
  setText(parts.name, String(s.name ?? ''));
  setText(parts.host, `${s.host ?? ''}:${s.port ?? ''}`);
  setText(parts.last, replied ? fmt(s.last) : '—');
  parts.last.style.color = color;
  // Figures of replies: a target that never answered has none, not 0.
  setText(parts.avg, replied ? fmt(s.avg) : '—');
  setText(parts.mm, replied ? `${fmt(s.min)}/${fmt(s.max)}` : '—');
  setText(parts.jit, replied ? fmt(s.jitter) : '—');
  setText(parts.loss, s.sent > 0 ? fmt(s.loss) + '%' : '—');
  setText(parts.status, t(s.status));
  parts.status.style.color = color;
}

// A sparkline is drawn again only when its points, colour or size changed.
function spark(parts, history, status) {
  const canvas = parts.spark;
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(canvas.clientWidth * ratio);
  const h = Math.round(canvas.clientHeight * ratio);
  const points = Array.isArray(history) ? history.slice(-60) : [];
  const key = [w, h, status, ...points].join(',');
  if (key === parts.sparkKey) return;
  parts.sparkKey = key;
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, w, h);
  if (!points.length) return;
  let highest = 50;
  for (const v of points) if (v >= 0 && v > highest) highest = v;
  const top = highest * 1.15;
  const step = w / 59;
  const color = canvasColor(statusColor(status));
  const line = new Path2D();
  let drawing = false;
  g.fillStyle = '#ff3b5c';
  points.forEach((v, i) => {
    const x = w - (points.length - 1 - i) * step;
    if (v < 0) {
      g.fillRect(x - ratio, 0, 2 * ratio, h);
      drawing = false;
      return;
    }
    const y = h - (v / top) * h;
    if (drawing) line.lineTo(x, y);
    else line.moveTo(x, y);
    drawing = true;
  });
  g.lineWidth = 1.8 * ratio;
  g.lineJoin = 'round';
  g.strokeStyle = color;
  g.shadowColor = color;
  g.shadowBlur = 8;
  g.stroke(line);
  g.shadowBlur = 0;
}

function renderCards() {
  const shown = net.monitor.stats.filter((s) => selectedTab === 'all' || s.group === selectedTab);
  const marker = shown.map((s) => s.id).join(',') + '|' + lang;
  const grid = $('cards');
  if (marker !== cardMarker) {
    cardMarker = marker;
    cardParts.clear();
    const cards = shown.map((s) => {
      const parts = buildCard(s);
      cardParts.set(s.id, parts);
      return parts.card;
    });
    grid.replaceChildren(...cards);
  }
  for (const s of shown) fillCard(cardParts.get(s.id), s);
  // A hidden canvas has no size to draw at; entering the view draws them all.
  if (view !== 'net') return;
  // Draw after every text is in place, so the canvases are measured in one layout.
  for (const s of shown) spark(cardParts.get(s.id), s.history, s.status);
}

function renderTable() {
  const rows = tableOrder(net.monitor.stats);
  const body = $('cmpBody');
  while (body.rows.length < rows.length) {
    const tr = body.insertRow();
    for (let c = 0; c < 10; c++) tr.insertCell();
    tr.cells[1].className = 'muted';
    tr.cells[2].className = 'mono';
    tr.cells[9].className = 'score';
    for (const c of [3, 4, 5, 6, 7, 8, 9]) tr.cells[c].classList.add('num');
  }
  while (body.rows.length > rows.length) body.deleteRow(-1);
  rows.forEach((s, r) => {
    const cells = body.rows[r].cells;
    const probed = s.sent > 0;
    const replied = s.recv > 0;
    setText(cells[0], String(s.name ?? ''));
    setText(cells[1], t(s.group));
    setText(cells[2], s.ip ? String(s.ip) : '—');
    setText(cells[3], fmt(s.dns));
    setText(cells[4], replied ? fmt(s.avg) : '—');
    setText(cells[5], replied ? fmt(s.p95) : '—');
    setText(cells[6], replied ? fmt(s.jitter) : '—');
    setText(cells[7], probed ? fmt(s.loss) + '%' : '—');
    setText(cells[8], fmt(s.timeouts));
    setText(cells[9], probed ? fmt(s.score) : '—');
    cells[9].style.color = statusColor(s.status);
  });
}

const render = keepScroll(() => {
  const running = !!net.monitor.running;
  document.body.classList.toggle('running', running);
  const button = $('runBtn');
  iconText(button, running ? 'stop' : 'play', t(running ? 'stop' : 'start'));
  button.classList.toggle('stop', running);
  setText($('clock'), clockText(net.monitor.elapsed));
  const all = aggregate(net.monitor.stats);
  renderScore(all);
  renderFigures(all);
  renderTabs();
  renderCards();
  renderTable();
});

// A hidden page keeps the state and draws it once it shows again.
let drawLater = false;

function drawPolled() {
  drawLater = document.visibilityState === 'hidden';
  if (!drawLater) render();
}

// The program's word for a target it refused, and what the page says. The
// words stay beside the field, which keeps what was written, until it is
// mended: a toast would be gone before a sentence is read.
const refusalTexts = { host: 'badHost', limit: 'manyTargets' };

function showRefusal(key) {
  const line = $('addRefused');
  const field = $('addHost');
  if (!key) {
    line.hidden = true;
    delete line.dataset.t;
    field.removeAttribute('aria-invalid');
    return;
  }
  // Under data-t the words follow a change of language.
  line.dataset.t = key;
  line.textContent = t(key);
  line.hidden = false;
  field.setAttribute('aria-invalid', 'true');
}

function submitTarget() {
  const nameField = $('addName');
  const hostField = $('addHost');
  const host = hostField.value.trim();
  if (!host) {
    toast(t('needHost'));
    return;
  }
  const sent = { name: nameField.value.trim(), host };
  addTarget(sent.name, sent.host, (target) => {
    keepTarget(sent, target);
    showRefusal(null);
    nameField.value = '';
    hostField.value = '';
    toast(t('added'));
  }, (word) => {
    if (refusalTexts[word]) showRefusal(refusalTexts[word]);
  });
}

function submitSettings() {
  const body = {
    Interval: Number($('cfgInterval').value),
    Timeout: Number($('cfgTimeout').value),
  };
  applySettings(body, () => toast(t('cfgOk')));
}

function exportReport() {
  const blob = new Blob(['\uFEFF' + reportText(net.monitor.stats, lastSpeedResult(), new Date(), appVersion())], { type: 'text/csv' });
  const url = URL.createObjectURL(blob);
  const link = el('a');
  link.href = url;
  link.download = 'osprell-linkweft-report.csv';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// A tool below the cards brought into view, with the keyboard on its first control.
function jumpTo(card) {
  card.scrollIntoView({ block: 'start' });
  const controls = [...card.querySelectorAll('select, input, button')];
  controls.find((node) => node.offsetParent !== null)?.focus({ preventScroll: true });
}

export function setupDashboard() {
  $('runBtn').addEventListener('click', toggleMonitor);
  $('reportBtn').addEventListener('click', exportReport);
  $('addBtn').addEventListener('click', submitTarget);
  $('addHost').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') submitTarget();
  });
  $('addHost').addEventListener('input', () => showRefusal(null));
  $('cfgApply').addEventListener('click', submitSettings);
  for (const jump of document.querySelectorAll('[data-jump]')) {
    jump.addEventListener('click', () => jumpTo($(jump.dataset.jump)));
  }
  onViewChange((shown) => {
    if (shown === 'net') render();
  });
  onLangChange(() => {
    cardMarker = null;
    tabsMarker = null;
    render();
  });
  onMonitorChange(drawPolled);
  onWatchedChange(() => {
    if (!watched() && drawLater && document.visibilityState !== 'hidden') {
      drawLater = false;
      render();
    }
  });
}
