// The history view: whether the store works, the past runs of every game
// with their labels, opening one in its panel, deleting, clearing, exports,
// and the charts over time.
import { $, el, keepScroll, setText, toast } from '../core/dom.js';
import {
  clearHistory, deleteRun, hist, keepHistoryFresh, labelRun, loadRun, loadRuns, loadStatus,
} from '../core/history.js';
import { gameById, gl, openGame } from '../core/lab.js';
import { onLangChange } from '../core/lang.js';
import { onViewChange, setView } from '../core/nav.js';
import { showPastSpeed } from '../core/speed.js';
import { comparable, comparableKinds } from '../rules/compare.js';
import {
  headlineParts, labelAllowed, lostNote, offReason, periodRange, runKinds,
} from '../rules/history.js';
import { fmt, t, when } from '../text/i18n.js';
import { closeCompare, setupCompare, showCompare } from './compare.js';
import { drawHistoryCharts, loadHistoryCharts, setupHistoryCharts } from './histcharts.js';
import { pill } from './widgets.js';

// What the list was drawn from, the runs picked for A/B and the run whose label is being typed.
const shown = { runsKey: '', picked: [], editing: 0 };

const gameName = (id) => {
  const game = gameById(id);
  return game ? String(game.name ?? id) : id;
};

function sizeText(bytes) {
  const mb = (Number(bytes) || 0) / (1024 * 1024);
  return mb >= 1 ? fmt(Math.round(mb * 10) / 10) + ' MB' : fmt(Math.ceil((Number(bytes) || 0) / 1024)) + ' KB';
}

function drawStatus() {
  // Nothing to say before the program has been asked (a language chosen at start draws again).
  if (hist.status === undefined) return;
  const reason = offReason(hist.status);
  $('hOff').hidden = !reason;
  $('hBody').hidden = !!reason;
  setText($('hOffWhy'), reason ? t(reason) : '');
  const status = hist.status || {};
  let line = !reason && status.since > 0 ? t('hSince')(when(status.since), sizeText(status.bytes)) : '';
  if (status.aside) line += (line ? ' · ' : '') + t('hAside')(String(status.aside));
  const lost = lostNote(status);
  if (lost) line += (line ? ' · ' : '') + t(lost);
  setText($('hStore'), line);
}

function fillFilters() {
  const gameChoice = $('hGame');
  const kindChoice = $('hKind');
  const keepGame = gameChoice.value;
  const keepKind = kindChoice.value;
  gameChoice.replaceChildren(new Option(t('hAllGames'), ''), ...gl.games.map((g) => new Option(String(g.name ?? g.id), g.id)));
  kindChoice.replaceChildren(new Option(t('hAllKinds'), ''), ...runKinds.map((kind) => new Option(t('k_' + kind), kind)));
  gameChoice.value = keepGame;
  kindChoice.value = keepKind;
}

async function openRun(run) {
  let record;
  try {
    record = await loadRun(run.id);
  } catch (e) {
    toast(t('hFailed'));
    return;
  }
  if (!record || typeof record !== 'object' || !record.state || typeof record.state !== 'object') return;
  if (run.kind === 'speed') {
    setView('net');
    showPastSpeed(record.state, run);
    $('spPast').scrollIntoView({ block: 'center' });
    return;
  }
  setView('game');
  openGame(run.game, { kind: run.kind, game: run.game, state: record.state, run });
}

async function saveLabel(run, text) {
  shown.editing = 0;
  const label = text.trim();
  if (!labelAllowed(label)) {
    toast(t('hLabelBad'));
  } else if (label !== run.label) {
    if (!(await labelRun(run, label))) toast(t('hFailed'));
  }
  drawRuns(true);
}

function labelCell(run) {
  const cell = el('td');
  if (shown.editing === run.id) {
    const input = el('input', 'field h-label-in');
    input.value = run.label;
    input.maxLength = 100;
    input.placeholder = t('hLabelPh');
    input.dir = 'auto';
    let done = false;
    const finish = (save) => {
      if (done) return;
      done = true;
      if (save) saveLabel(run, input.value);
      else {
        shown.editing = 0;
        drawRuns(true);
      }
    };
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') finish(true);
      if (e.key === 'Escape') finish(false);
    });
    input.addEventListener('blur', () => finish(true));
    cell.append(input);
    queueMicrotask(() => input.focus());
  } else {
    const label = el('span', 'h-label', run.label);
    label.dir = 'auto';
    cell.append(label);
  }
  return cell;
}

function actionButton(key, action) {
  const button = el('button', 'btn small', t(key));
  button.type = 'button';
  button.addEventListener('click', action);
  return button;
}

async function removeRun(run) {
  if (!window.confirm(t('hDeleteQ'))) return;
  if (!(await deleteRun(run))) {
    toast(t('hFailed'));
    return;
  }
  shown.picked = shown.picked.filter((id) => id !== run.id);
  toast(t('hDeleted'));
  drawRuns(true);
}

function togglePick(run) {
  const picked = shown.picked.filter((id) => id !== run.id);
  if (picked.length === shown.picked.length) picked.push(run.id);
  shown.picked = picked.slice(-2);
  drawRuns(true);
}

function runRow(run) {
  const tr = el('tr');
  tr.dataset.run = String(run.id);
  tr.classList.toggle('picked', shown.picked.includes(run.id));
  const pickCell = el('td');
  if (comparableKinds.includes(run.kind)) {
    const box = el('input');
    box.type = 'checkbox';
    box.checked = shown.picked.includes(run.id);
    box.setAttribute('aria-label', 'A/B');
    box.addEventListener('change', () => togglePick(run));
    pickCell.append(box);
  }
  const name = el('td', '', run.game ? gameName(run.game) : '—');
  name.dir = 'auto';
  const result = el('td', 'h-res');
  const headline = el('span');
  headline.append(...headlineParts(run.kind, run.summary).map((part) => (part.name ? el('bdi', '', part.text) : part.text)));
  result.append(headline);
  if (run.stopped) result.append(' ', pill(t('hStopped'), 'var(--mut)'));
  const acts = el('td', 'h-acts');
  if (run.kind === 'speed' || gameById(run.game)) acts.append(actionButton('hOpen', () => openRun(run)));
  acts.append(
    actionButton('hLabelBtn', () => {
      shown.editing = run.id;
      drawRuns(true);
    }),
    actionButton('hDelete', () => removeRun(run)),
  );
  tr.append(pickCell, name, el('td', '', t('k_' + run.kind)), el('td', 'h-time', when(run.ended)), labelCell(run), result, acts);
  return tr;
}

function pickedRuns() {
  return shown.picked.map((id) => hist.runs.find((r) => r.id === id)).filter(Boolean);
}

function drawPick() {
  const [a, b] = pickedRuns();
  const ready = comparable(a, b);
  $('hCompareBtn').disabled = !ready;
  setText($('hPickText'), a && b && !ready ? t('hPickMismatch') : t('hPick'));
}

const drawRuns = keepScroll((force = false) => {
  const key = JSON.stringify([hist.runs, shown.picked, shown.editing, gl.games.length]);
  if (!force && key === shown.runsKey) return;
  shown.runsKey = key;
  $('hRunRows').replaceChildren(...hist.runs.map(runRow));
  $('hNoRuns').hidden = hist.runs.length > 0;
  drawPick();
});

async function showRuns() {
  if (!(await loadRuns($('hGame').value, $('hKind').value))) return;
  const ids = new Set(hist.runs.map((r) => r.id));
  shown.picked = shown.picked.filter((id) => ids.has(id));
  // A label being typed is not thrown away by a refresh.
  if (!shown.editing) drawRuns();
}

async function compareNow() {
  const [a, b] = pickedRuns();
  if (!comparable(a, b)) return;
  try {
    const [stateA, stateB] = await Promise.all([a, b].map((run) => loadRun(run.id)));
    showCompare(a, b, stateA && stateA.state, stateB && stateB.state);
  } catch (e) {
    toast(t('hFailed'));
  }
}

async function refresh() {
  await loadStatus();
  drawStatus();
  if (offReason(hist.status)) return;
  await showRuns();
  await loadHistoryCharts();
}

// The export links name the chosen period as it ends at the moment of the
// click; a report link also whether the player asked for addresses hidden.
function exportLink(id, path, hideable = false) {
  $(id).addEventListener('click', () => {
    const { from, to } = periodRange($('hPeriods').dataset.period || '24h', Date.now());
    const query = new URLSearchParams({ from, to });
    if (hideable && $('hHide').checked) query.set('hide', '1');
    $(id).href = path + (path.includes('?') ? '&' : '?') + query;
  });
}

async function clearAll() {
  if (!window.confirm(t('hClearQ'))) return;
  if (!(await clearHistory())) {
    toast(t('hFailed'));
    return;
  }
  shown.picked = [];
  closeCompare();
  toast(t('hCleared'));
  drawRuns(true);
  refresh();
}

export function setupHistory() {
  fillFilters();
  setupCompare();
  setupHistoryCharts();
  for (const choice of [$('hGame'), $('hKind')]) choice.addEventListener('change', showRuns);
  $('hCompareBtn').addEventListener('click', compareNow);
  $('hClear').addEventListener('click', clearAll);
  exportLink('hCsv', '/api/history/export?format=csv');
  exportLink('hJson', '/api/history/export?format=json');
  exportLink('hReportFa', '/api/history/report?lang=fa', true);
  exportLink('hReportEn', '/api/history/report?lang=en', true);
  onViewChange((next) => {
    if (next === 'hist') fillFilters();
  });
  keepHistoryFresh(refresh);
  onLangChange(() => {
    fillFilters();
    drawStatus();
    drawRuns(true);
    drawHistoryCharts();
  });
}
