// A/B: two past runs of one game and kind side by side, region by region,
// with the differences and the summary line.
import { $, el } from '../core/dom.js';
import { gameById } from '../core/lab.js';
import { onLangChange } from '../core/lang.js';
import { compareRuns } from '../rules/compare.js';
import { gradeColor, gradeLabel } from '../rules/games.js';
import { preColor, preLabel } from '../rules/precheck.js';
import { stabColor } from '../rules/stability.js';
import { fmt, prefixedText, t, when } from '../text/i18n.js';
import { pill } from './widgets.js';

let shown = null;

function wordPill(kind, word) {
  if (!word) return '';
  if (kind === 'precheck') return pill(preLabel(word), preColor(word));
  if (kind === 'stability') return pill(prefixedText('st_', word), stabColor(word));
  return pill(gradeLabel(word), gradeColor(word));
}

function sideCell(kind, figures) {
  const cell = el('td');
  if (!figures) {
    cell.textContent = '—';
    return cell;
  }
  const line = el('span', 'num', `${fmt(figures.avg)} ms · ${fmt(figures.loss)}% · ±${fmt(figures.jitter)}`);
  line.dir = 'ltr';
  cell.append(line, ' ', wordPill(kind, figures.word));
  return cell;
}

// A signed difference, coloured by whether more is worse.
function signed(value, unit) {
  if (value === null) return el('span', 'muted', '—');
  const text = (value > 0 ? '+' : '') + fmt(value) + unit;
  const node = el('span', 'num' + (value > 0 ? ' h-up' : value < 0 ? ' h-down' : ''), text);
  node.dir = 'ltr';
  return node;
}

function betterCell(better) {
  if (better === 'a') return el('td', 'h-better-a', 'A');
  if (better === 'b') return el('td', 'h-better-b', 'B');
  return el('td', 'muted', t(better === 'same' ? 'hSame' : 'hOnlyOne'));
}

function head(letter, run) {
  const box = el('div', 'h-ab-head');
  const label = el('span', 'h-label', run.label);
  label.dir = 'auto';
  // The letter and the date apart, or in Persian they read as one word.
  box.append(el('b', '', letter), ' ', el('span', 'h-ab-when', when(run.ended)), ' ', label);
  return box;
}

function draw() {
  const { runA, runB, stateA, stateB } = shown;
  const { rows, summary } = compareRuns(runA.kind, stateA, stateB);
  const game = gameById(runA.game);
  const title = el('div', 'h-bar');
  const close = el('button', 'btn small', t('hClose'));
  close.type = 'button';
  close.addEventListener('click', closeCompare);
  const name = el('span', '', game ? String(game.name ?? '') : runA.game);
  name.dir = 'auto';
  const heading = el('div', 'h');
  heading.append(t('hAbTitle') + ' · ', name, ' · ' + t('k_' + runA.kind));
  title.append(heading, close);
  const heads = el('div', 'h-ab-heads');
  heads.append(head('A', runA), head('B', runB));
  const table = el('table', 'cmp h-ab');
  const thead = el('thead');
  const headRow = el('tr');
  for (const key of ['hThRegion', null, null, 'hThDiff', 'hThBetter']) headRow.append(el('th', '', key ? t(key) : ''));
  headRow.children[1].textContent = 'A';
  headRow.children[2].textContent = 'B';
  thead.append(headRow);
  const body = el('tbody');
  for (const row of rows) {
    const tr = el('tr');
    tr.dataset.region = row.code;
    const region = el('td', '', runA.kind === 'watch' ? prefixedText('wtS_', row.code) : row.name);
    region.dir = 'auto';
    const diff = el('td');
    const figures = el('span');
    figures.dir = 'ltr';
    figures.append(signed(row.dAvg, ' ms'), ' · ', signed(row.dLoss, '%'), ' · ', signed(row.dJitter, ' ms'));
    diff.append(figures);
    tr.append(region, sideCell(runA.kind, row.a), sideCell(runA.kind, row.b), diff, betterCell(row.better));
    body.append(tr);
  }
  table.append(thead, body);
  const wrap = el('div', 'tbl-wrap');
  wrap.append(table);
  const sum = el('p', 'h-ab-sum', t('hAbSummary')(fmt(summary.aBetter), fmt(summary.bBetter), fmt(summary.same)));
  const median = el('p', 'h-ab-median', summary.medianLatency === null
    ? t('hAbNoMedian')
    : t('hAbMedian')((summary.medianLatency > 0 ? '+' : '') + fmt(summary.medianLatency)));
  const incidents = summary.incidents
    ? [el('p', 'h-ab-incidents', t('hAbIncidents')(fmt(summary.incidents.a), fmt(summary.incidents.b)))]
    : [];
  $('hAb').replaceChildren(title, heads, wrap, sum, median, ...incidents, el('p', 'muted small', t('hAbRule')));
}

export function showCompare(runA, runB, stateA, stateB) {
  shown = { runA, runB, stateA, stateB };
  $('hAb').hidden = false;
  draw();
  $('hAb').scrollIntoView({ block: 'start' });
}

export function closeCompare() {
  shown = null;
  $('hAb').hidden = true;
  $('hAb').replaceChildren();
}

export function setupCompare() {
  onLangChange(() => {
    if (shown) draw();
  });
}
