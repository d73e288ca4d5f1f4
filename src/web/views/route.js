// The route check panel of the open game: the region and pass choice, one row
// per hop with its segment of the path and its figures, and from the fifth
// pass on a diagnosis of where loss and latency arise.
import { $, el } from '../core/dom.js';
import {
  gl, gpoll, routeRunOf, runOf, stabRunOf, startTest, stopTest,
} from '../core/lab.js';
import {
  lossColor, routeAnalysis, routeCandidates, routeErrorText, routeZones,
} from '../rules/route.js';
import {
  fmt, lang, t,
} from '../text/i18n.js';
import { icon, iconText } from './icons.js';
import { panelFrame } from './panel.js';

const routePasses = [20, 30, 60, 120];
const routePanel = { marker: null, parts: null, rowsKey: null, notesKey: null };

// A newly opened game builds the panel anew.
export function forgetRoutePanel() {
  routePanel.marker = null;
}

function startRoute(code) {
  if (!gl.open || !code) return;
  const panel = $('gRoute');
  panel.hidden = false;
  const choice = routePanel.parts ? Number(routePanel.parts.passes.value) : 30;
  startTest('/api/rt', { game: gl.open, code, rounds: choice || 30 })
    .catch(() => {})
    .then(() => {
      panel.scrollIntoView({ behavior: 'smooth', block: 'start' });
      gpoll();
    });
}

// The route button of a server or stability row; code() gives the row's region.
export function routeButton(code) {
  const button = el('button', 'btn rt-btn');
  button.type = 'button';
  iconText(button, 'route', t('rtShort'));
  button.addEventListener('click', () => startRoute(code()));
  return button;
}

function toggleRoute() {
  const run = gl.open ? routeRunOf(gl.open) : null;
  if (run && run.running) {
    stopTest('/api/rt').catch(() => {}).then(gpoll);
    return;
  }
  startRoute(routePanel.parts ? routePanel.parts.region.value : '');
}

function buildRouteFrame(candidates, traced) {
  const passText = el('span', 'muted small rt-pass');
  const region = el('select', 'field rt-region');
  for (const c of candidates) region.append(new Option((c.cc ? '[' + c.cc + '] ' : '') + c.name, c.code));
  if (traced && candidates.some((c) => c.code === traced)) region.value = traced;
  const passes = el('select', 'field mono rt-passes');
  for (const n of routePasses) passes.append(new Option(fmt(n) + ' ' + t('rtRounds'), String(n), false, n === 30));
  const button = el('button', 'btn primary');
  button.type = 'button';
  button.addEventListener('click', toggleRoute);
  const tools = el('div', 'rt-tools');
  tools.append(region, passes, button);
  const notes = el('div', 'rt-notes');
  const rows = panelFrame($('gRoute'), {
    title: t('rtTitle'), note: passText, above: [tools], hint: t('rtHint'), below: [notes],
    columns: { rowClass: 'rt-row', prefix: 'rc', titles: t('rtCols'), isFigure: (i) => i >= 3 && i <= 7 },
  });
  routePanel.parts = { passText, region, passes, button, notes, rows };
  routePanel.rowsKey = null;
  routePanel.notesKey = null;
}

function zoneChip(zone) {
  const [key, color] = routeZones[zone];
  const chip = el('span', 'rt-zone', t(key));
  chip.style.color = color;
  chip.style.borderColor = color + '55';
  return chip;
}

// Loss, last, average, best, worst and the latency bar of one hop.
function hopFigures(h, scale) {
  const color = lossColor(h.loss);
  const loss = el('div', 'rc3 num', fmt(h.loss) + '%');
  loss.style.color = color;
  const bar = el('div', 'rc8 rt-lat');
  const at = (v) => Math.max(0, Math.min(100, (v / scale) * 100));
  const span = el('i', 'rt-span');
  span.style.left = at(h.best) + '%';
  span.style.width = Math.max(1, at(h.worst) - at(h.best)) + '%';
  const mark = el('b', 'rt-mark');
  mark.style.left = at(h.avg) + '%';
  mark.style.setProperty('--mark', color);
  bar.append(span, mark);
  return [loss, el('div', 'rc4 num', fmt(h.last)), el('div', 'rc5 num rt-avg', fmt(h.avg)),
    el('div', 'rc6 num', fmt(h.best)), el('div', 'rc7 num', fmt(h.worst)), bar];
}

function silentCells(text) {
  return [el('div', 'rt-silent muted small', text)];
}

function hopRow(h, a) {
  const row = el('div', 'rt-row');
  if (a.problem && a.problem.ttl === h.ttl) row.classList.add('problem');
  if (a.jump && a.jump.to && a.jump.to.ttl === h.ttl) row.classList.add('jump');
  const who = el('div', 'rc1 rt-who');
  const zone = el('div', 'rc2');
  let figures;
  if (h.recv > 0) {
    who.append(el('span', 'mono', h.ip));
    if (h.host) who.append(el('div', 'muted small rt-host', h.host));
    zone.append(zoneChip(a.zoneOf(h)));
    figures = hopFigures(h, a.scale);
  } else {
    who.append(el('span', 'muted mono', '* * *'));
    figures = silentCells(t('rtSilent'));
  }
  row.append(el('div', 'rc0 num', fmt(h.ttl)), who, zone, ...figures);
  return row;
}

function destinationRow(run, a) {
  const row = el('div', 'rt-row rt-dest');
  if (a.jump && !a.jump.to) row.classList.add('jump');
  const who = el('div', 'rc1 rt-who');
  const top = el('div', 'r-top');
  const name = el('span', 'r-name', String(run.name ?? ''));
  name.dir = 'auto';
  top.append(name);
  if (run.via) top.append(el('span', 'kind mono', String(run.via)));
  who.append(top);
  if (run.target) who.append(el('div', 'mono muted small', String(run.target)));
  const zone = el('div', 'rc2');
  zone.append(zoneChip('dest'));
  const f = a.final;
  let figures;
  if (f.recv > 0) figures = hopFigures(f, a.scale);
  else if (f.sent > 0) figures = [el('div', 'rt-silent rt-noreply', t('rtNoReply'))];
  else figures = silentCells('…');
  const mark = el('div', 'rc0 rt-pad');
  mark.append(icon('pad'));
  row.append(mark, who, zone, ...figures);
  return row;
}

function hiddenRow(a) {
  const row = el('div', 'rt-row rt-hidden');
  const mark = el('div', 'rc0 muted');
  mark.append(icon('more'));
  const who = el('div', 'rc1 rt-who muted', t('rtHiddenRow')(fmt(a.lastTTL + 1), fmt(a.tail[a.tail.length - 1].ttl)));
  row.append(mark, who, el('div', 'rc2'), ...silentCells(t('rtSilent')));
  return row;
}

export function routeRender(game) {
  const run = routeRunOf(game.id);
  const candidates = routeCandidates(game, runOf(game.id), stabRunOf(game.id));
  const panel = $('gRoute');
  // A past run without a trace has nothing to show and no trace to start.
  if (!run && (!candidates.length || gl.past)) {
    panel.hidden = true;
    return;
  }
  panel.hidden = false;
  const marker = [game.id, lang, candidates.length].join('|');
  if (routePanel.marker !== marker || !routePanel.parts) {
    routePanel.marker = marker;
    buildRouteFrame(candidates, run ? String(run.code ?? '') : '');
  }
  const { passText, region, button, notes, rows } = routePanel.parts;
  const running = !!(run && run.running);
  iconText(button, running ? 'stop' : 'play', t(running ? 'rtStop' : 'rtRun'));
  button.classList.toggle('stop', running);
  region.disabled = running;
  if (running && region.value !== run.code && candidates.some((c) => c.code === run.code)) region.value = run.code;
  const roundText = run && run.stopped === true && !running ? t('rtStoppedAt') : t('rtRound');
  const pass = run ? [String(run.name ?? ''), run.target ? String(run.target) : '', roundText(fmt(run.round), fmt(run.rounds))] : [];
  const passKey = JSON.stringify(pass);
  if (passText.dataset.key !== passKey) {
    passText.dataset.key = passKey;
    passText.replaceChildren(...passLine(pass));
  }

  // What the notes area shows: a hint, an error or the diagnosis.
  let shown = ['pick', t('rtPick')];
  let analysis = null;
  if (run && run.error) {
    shown = ['error', routeErrorText(run.error, !!gl.past)];
  } else if (run) {
    analysis = routeAnalysis(run);
    shown = [analysis.stopped && Number(run.round) > 0 ? 'stopped' : 'notes', ...analysis.notes];
  }
  const notesKey = JSON.stringify(shown);
  if (notesKey !== routePanel.notesKey) {
    routePanel.notesKey = notesKey;
    notes.replaceChildren(...routeNotes(shown));
  }
  const rowsKey = analysis ? JSON.stringify([lang, run.hops, run.final, run.name, run.target, run.via, run.reached, run.round]) : '';
  if (rowsKey !== routePanel.rowsKey) {
    routePanel.rowsKey = rowsKey;
    const list = [];
    if (analysis) {
      list.push(...analysis.visible.map((h) => hopRow(h, analysis)));
      if (analysis.hidden) list.push(hiddenRow(analysis));
      list.push(destinationRow(run, analysis));
    }
    rows.replaceChildren(...list);
  }
}

// The region, its address and the round; the region and address only once the address is known.
function passLine([name, target, round]) {
  if (round === undefined) return [];
  if (!target) return [round];
  const region = el('span', '', name);
  region.dir = 'auto';
  return [region, ' · ', el('span', 'mono', target), ' · ', round];
}

function routeNotes([kind, ...texts]) {
  if (kind === 'pick') return [el('p', 'muted rt-pick', texts[0])];
  if (kind === 'error') return [el('div', 'warn', texts[0])];
  // A stopped trace's notes rest on its few rounds.
  const above = kind === 'stopped' ? [el('p', 'pnl-prov', t('provNote'))] : [];
  if (!texts.length) return above;
  const box = el('div', 'rt-summary');
  for (const note of texts) {
    const line = el('div', 'rt-note');
    line.append(el('i', 'rt-bullet'), el('span', '', note));
    box.append(line);
  }
  return [...above, box];
}
