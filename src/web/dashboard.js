// The live network dashboard: totals, verdict and advice computed here from
// the per-target figures the monitor sends, target cards, table, tools, report.

let monitor = { running: false, elapsed: 0, stats: [] };
let selectedTab = 'all';
let cardMarker = null;
const cardParts = new Map();
let tabsMarker = null;

const gaugeLength = 2 * Math.PI * 82;

// Status words and the colour each is drawn in: a theme property or a fixed shade.
const statusColors = {
  great: 'var(--great)',
  good: 'var(--good)',
  fair: 'var(--fair)',
  poor: 'var(--poor)',
  down: 'var(--down)',
  pending: '#555',
  idle: '#444',
  'dns-fail': 'var(--down)',
};

function statusColor(status) {
  return Object.hasOwn(statusColors, status) ? statusColors[status] : 'var(--mut)';
}

// Canvas cannot take var(); resolve the theme property once per colour.
const resolvedColors = new Map();
function canvasColor(status) {
  const css = statusColor(status);
  if (!css.startsWith('var(')) return css;
  if (!resolvedColors.has(css)) {
    const name = css.slice(4, -1);
    const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    resolvedColors.set(css, value || '#e8b04a');
  }
  return resolvedColors.get(css);
}

function scoreColor(score) {
  if (score >= 80) return 'var(--great)';
  if (score >= 60) return 'var(--good)';
  if (score >= 35) return 'var(--fair)';
  return 'var(--poor)';
}

// A target not probed yet has no score; counting its 0 would call every
// start a poor connection until the first results come in.
function aggregate(entries) {
  let sent = 0;
  let recv = 0;
  let timeouts = 0;
  let scoreSum = 0;
  let probed = 0;
  let replied = 0;
  let avgSum = 0;
  let jitterSum = 0;
  for (const s of entries) {
    sent += s.sent || 0;
    recv += s.recv || 0;
    timeouts += s.timeouts || 0;
    if (s.sent > 0) {
      probed++;
      scoreSum += s.score || 0;
    }
    if (s.recv > 0) {
      replied++;
      avgSum += s.avg;
      jitterSum += s.jitter;
    }
  }
  return {
    avg: replied ? avgSum / replied : NaN,
    jitter: replied ? jitterSum / replied : NaN,
    loss: sent ? ((sent - recv) / sent) * 100 : NaN,
    timeouts,
    score: probed ? Math.round(scoreSum / probed) : NaN,
  };
}

function advice(all, stats) {
  const tips = [];
  if (all.loss > 5) tips.push(t('tLoss'));
  if (all.jitter > 20) tips.push(t('tJit'));
  if (all.avg > 150) tips.push(t('tPing'));
  const ir = aggregate(stats.filter((s) => s.group === 'ir'));
  const intl = aggregate(stats.filter((s) => s.group === 'intl'));
  // International targets not probed yet are not degraded, only not measured.
  const intlMeasured = !Number.isNaN(intl.score);
  if (ir.score > 60 && intlMeasured && (intl.loss > 30 || Number.isNaN(intl.avg))) tips.push(t('tIntl'));
  if (!tips.length) tips.push(t('tOk'));
  return tips.join(' ');
}

function verdictKey(score) {
  if (score >= 80) return 'vGreat';
  if (score >= 60) return 'vGood';
  if (score >= 35) return 'vFair';
  return 'vPoor';
}

function clockText(seconds) {
  const total = Math.max(0, Math.floor(Number(seconds) || 0));
  const pad = (n) => String(n).padStart(2, '0');
  return pad(Math.floor(total / 60)) + ':' + pad(total % 60);
}

function renderScore(all) {
  const running = !!monitor.running;
  const hasScore = !Number.isNaN(all.score);
  setText($('gaugeNum'), hasScore ? fmt(all.score) : '—');
  const arc = $('gaugeArc');
  const fraction = hasScore ? Math.min(1, Math.max(0, all.score / 100)) : 0;
  arc.style.strokeDasharray = String(gaugeLength);
  arc.style.strokeDashoffset = String(gaugeLength * (1 - fraction));
  arc.classList.toggle('empty', fraction === 0);

  let verdict = t('ready');
  let tip = t('readysub');
  if (running || hasScore) {
    if (!hasScore) {
      verdict = t('measuring');
      tip = t('wait');
    } else {
      verdict = t(verdictKey(all.score));
      tip = advice(all, monitor.stats);
    }
  }
  setText($('verdict'), verdict);
  setText($('advice'), tip);
}

function renderFigures(all) {
  setText($('kAvg'), fmt(all.avg));
  setText($('kJit'), fmt(all.jitter));
  setText($('kLoss'), fmt(all.loss));
  setText($('kTo'), fmt(all.timeouts));
  for (const card of document.querySelectorAll('.gcard')) {
    const group = aggregate(monitor.stats.filter((s) => s.group === card.dataset.group));
    setText(card.querySelector('.g-avg'), fmt(group.avg));
    setText(card.querySelector('.g-loss'), fmt(group.loss));
    const bar = card.querySelector('.bar i');
    const hasScore = !Number.isNaN(group.score);
    bar.style.width = (hasScore ? group.score : 0) + '%';
    bar.style.background = hasScore ? scoreColor(group.score) : 'transparent';
  }
}

function renderTabs() {
  const groups = [];
  for (const s of monitor.stats) if (!groups.includes(s.group)) groups.push(s.group);
  const names = ['all', ...groups];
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

function removeTarget(id) {
  fetch('/api/remove?id=' + encodeURIComponent(id), { cache: 'no-store' })
    .catch(() => {})
    .then(poll);
}

function buildCard(s) {
  const card = el('div', 'tcard');
  if (s.group === 'custom') {
    const remove = el('button', 'rm');
    remove.append(icon('cross'));
    remove.type = 'button';
    remove.addEventListener('click', () => removeTarget(s.id));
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
    card, dot, name, host, last, spark,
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

function spark(canvas, history, status) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(canvas.clientWidth * ratio);
  const h = Math.round(canvas.clientHeight * ratio);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, w, h);
  const points = Array.isArray(history) ? history.slice(-60) : [];
  if (!points.length) return;
  let highest = 50;
  for (const v of points) if (v >= 0 && v > highest) highest = v;
  const top = highest * 1.15;
  const step = w / 59;
  const color = canvasColor(status);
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
  const shown = monitor.stats.filter((s) => selectedTab === 'all' || s.group === selectedTab);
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
  for (const s of shown) spark(cardParts.get(s.id).spark, s.history, s.status);
}

function renderTable() {
  const rows = monitor.stats.map((s, i) => ({ s, i }));
  rows.sort((a, b) => (b.s.score || 0) - (a.s.score || 0) || a.i - b.i);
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
  rows.forEach(({ s }, r) => {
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

function render() {
  const running = !!monitor.running;
  document.body.classList.toggle('running', running);
  const button = $('runBtn');
  iconText(button, running ? 'stop' : 'play', t(running ? 'stop' : 'start'));
  button.classList.toggle('stop', running);
  setText($('clock'), clockText(monitor.elapsed));
  const all = aggregate(monitor.stats);
  renderScore(all);
  renderFigures(all);
  renderTabs();
  renderCards();
  renderTable();
}

function poll() {
  return api('/api/state')
    .then((state) => {
      if (!state || typeof state !== 'object') return;
      monitor = { ...state, stats: Array.isArray(state.stats) ? state.stats : [] };
      render();
    })
    .catch(() => {});
}

function toggleRun() {
  api(monitor.running ? '/api/stop' : '/api/start')
    .catch(() => {})
    .then(poll);
}

function addTarget() {
  const nameField = $('addName');
  const hostField = $('addHost');
  const host = hostField.value.trim();
  if (!host) {
    toast(t('needHost'));
    return;
  }
  api('/api/add', { name: nameField.value.trim(), host })
    .then(() => {
      nameField.value = '';
      hostField.value = '';
      toast(t('added'));
    })
    .catch(() => {})
    .then(poll);
}

function applySettings() {
  const body = {
    Interval: Number($('cfgInterval').value),
    Timeout: Number($('cfgTimeout').value),
  };
  api('/api/config', body)
    .then(() => toast(t('cfgOk')))
    .catch(() => {})
    .then(poll);
}

function loadSpeedSources() {
  api('/api/speedsources')
    .then((names) => {
      if (!Array.isArray(names)) return;
      const options = names.map((name) => {
        const option = el('option', '', String(name));
        option.value = String(name);
        return option;
      });
      $('spSrc').replaceChildren(...options);
    })
    .catch(() => {});
}

// The speed test as the card shows it: running, or the last answer (null when
// none came), kept so a language switch redraws it and the report can use it.
const speedTest = { running: false, answer: undefined };

// Bufferbloat grades and their colours.
const bloatGradeColors = {
  'A+': 'var(--great)',
  A: 'var(--great)',
  B: 'var(--good)',
  C: 'var(--fair)',
  D: 'var(--poor)',
  F: 'var(--down)',
};

// An answer that measured something; a failure without bytes did not.
function measuredSpeed() {
  const r = speedTest.answer;
  return r && typeof r === 'object' && !(r.error && !r.bytes) ? r : null;
}

function drawSpeed() {
  const value = $('spVal');
  const hint = $('spHint');
  const load = $('spLoad');
  if (speedTest.running || speedTest.answer === undefined) {
    load.hidden = true;
    if (speedTest.running) hint.textContent = t('downloading');
    return;
  }
  const r = measuredSpeed();
  if (!r) {
    iconText(value, 'cross');
    hint.textContent = t('spErr');
    load.hidden = true;
    return;
  }
  value.textContent = fmt(r.mbps) + ' Mbps';
  hint.textContent = t('spRes')(fmt(r.bytes / 1000000), fmt(r.secs), String(r.server ?? ''), fmt(r.mbps / 8));
  const graded = Object.hasOwn(bloatGradeColors, r.grade);
  load.hidden = !graded;
  if (!graded) return;
  setText($('spIdle'), fmt(r.idle));
  setText($('spLoaded'), fmt(r.loaded));
  const grade = $('spGrade');
  setText(grade, r.grade);
  grade.style.color = bloatGradeColors[r.grade];
  setText($('spBloat'), t('bloat' + r.grade)(fmt(r.bloat)));
}

function runSpeedTest() {
  const button = $('spRun');
  button.disabled = true;
  speedTest.running = true;
  $('spVal').textContent = '… Mbps';
  drawSpeed();
  api('/api/speed?src=' + encodeURIComponent($('spSrc').value))
    // No answer at all says no more than an unreachable source.
    .catch(() => null)
    .then((r) => {
      button.disabled = false;
      speedTest.running = false;
      speedTest.answer = r;
      drawSpeed();
    });
}

// One report field. A comma, quote or line break puts it in quotes with its
// quotes doubled, so a target's name cannot split its row. A text that a
// spreadsheet would take for a formula (a name such as "=1+1") gets an
// apostrophe in front, inside quotes, so it is shown as the text it is;
// numbers are written as they came, a negative one included.
function csvField(value) {
  const text = String(value);
  if (typeof value !== 'number' && /^[=+\-@\t\r]/.test(text)) return '"\'' + text.replace(/"/g, '""') + '"';
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

const csvRow = (fields) => fields.map(csvField).join(',');

// The speed test's lines of the report, once one has measured something.
function speedReportLines() {
  const r = measuredSpeed();
  if (!r) return [];
  const figure = (v) => (v === undefined || v === null ? '' : v);
  return [
    '',
    'Speed server,Mbps,Bytes,Secs,Idle ms,Loaded ms,Bloat ms,Grade',
    csvRow([r.server, r.mbps, r.bytes, r.secs, figure(r.idle), figure(r.loaded), figure(r.bloat), figure(r.grade)]),
  ];
}

function reportText(now) {
  const all = aggregate(monitor.stats);
  const lines = [
    // The date may hold a comma: the title stays one field.
    csvField('OSPRELL LinkWeft Report — ' + now.toLocaleString()),
    `Score: ${all.score} | Avg: ${all.avg.toFixed(1)}ms | Jitter: ${all.jitter.toFixed(1)}ms | Loss: ${all.loss.toFixed(1)}% | Timeouts: ${all.timeouts}`,
    '',
    'Name,Group,Host,IP,DNS ms,Avg,Min,Max,P95,Jitter,Loss %,Sent,Timeouts,Score',
  ];
  for (const s of monitor.stats) {
    lines.push(csvRow([
      s.name, s.group, `${s.host}:${s.port}`, s.ip, s.dns, s.avg, s.min, s.max, s.p95, s.jitter, s.loss, s.sent,
      s.timeouts, s.score,
    ]));
  }
  lines.push(...speedReportLines());
  return lines.map((line) => line + '\n').join('');
}

function exportReport() {
  const blob = new Blob(['\uFEFF' + reportText(new Date())], { type: 'text/csv' });
  const url = URL.createObjectURL(blob);
  const link = el('a');
  link.href = url;
  link.download = 'osprell-linkweft-report.csv';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function setupDashboard() {
  $('runBtn').addEventListener('click', toggleRun);
  $('reportBtn').addEventListener('click', exportReport);
  $('addBtn').addEventListener('click', addTarget);
  $('addHost').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') addTarget();
  });
  $('cfgApply').addEventListener('click', applySettings);
  $('spRun').addEventListener('click', runSpeedTest);
  viewHooks.push((shown) => {
    if (shown === 'net') render();
  });
  langHooks.push(() => {
    cardMarker = null;
    tabsMarker = null;
    render();
    drawSpeed();
  });
}
