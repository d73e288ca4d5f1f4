// The match watch on the page: its panel in the open game (start and stop,
// a line per series, the incidents with their sentences, the summary), the
// hub's strip, and the banner and notification of an alert.
import { $, el, setText } from '../core/dom.js';
import { gameById, gl, openGame } from '../core/lab.js';
import { onLangChange } from '../core/lang.js';
import { onWatchedChange } from '../core/presence.js';
import {
  onWatchAlert, onWatchChange, startWatch, startWatchPolling, stopWatch, wt,
} from '../core/watch.js';
import {
  recentFigures, seriesNames, summaryText, watchOf, watchWord, whereSentence,
} from '../rules/watch.js';
import {
  fmt, hourMinute, minSec, prefixedText, t,
} from '../text/i18n.js';
import { watchRegion } from './regions.js';
import { drawTL } from './stability.js';
import { pill } from './widgets.js';

const hourChoices = [1, 2, 3, 4, 5, 6];
const wordColors = {
  clean: 'var(--great)', incident: 'var(--down)', ended: 'var(--mut)', error: 'var(--poor)',
};
const panel = { game: null, parts: null };

function gameName(id) {
  const game = gameById(id);
  return game ? String(game.name ?? id) : String(id ?? '');
}

// The watch the open game's panel shows: a past one from the history, or the
// live one when it is of this game.
function shownWatch() {
  const past = gl.past;
  if (past && past.game === gl.open) return past.kind === 'watch' ? watchOf(past.state) : null;
  return wt.run && wt.run.game === gl.open ? wt.run : null;
}

function askNotification() {
  if (!('Notification' in window) || Notification.permission !== 'default') return;
  Notification.requestPermission().catch(() => {});
}

function checkbox(key, checked) {
  const label = el('label', 'wt-check');
  const box = el('input');
  box.type = 'checkbox';
  box.checked = checked;
  label.append(box, el('span', '', t(key)));
  return { label, box };
}

function buildPanel() {
  const card = $('gWatch');
  const head = el('div', 'pnl-head');
  const title = el('div', 'h', t('wtTitle'));
  const word = el('span', 'wt-word');
  head.append(title, word);
  const hint = el('p', 'muted pnl-hint', t('wtHint') + ' ' + t('wtNeedsPage'));
  const tools = el('div', 'wt-tools');
  const button = el('button', 'btn primary wt-btn');
  button.type = 'button';
  const hours = el('select', 'field');
  for (const n of hourChoices) {
    const option = el('option', '', t('wtHours')(fmt(n)));
    option.value = String(n);
    option.selected = n === 3;
    hours.append(option);
  }
  const sound = checkbox('wtSound', true);
  const notify = checkbox('wtNotify', true);
  tools.append(button, hours, sound.label, notify.label);
  const other = el('p', 'muted wt-other');
  const body = el('div', 'wt-body');
  card.replaceChildren(head, hint, tools, other, body);
  button.addEventListener('click', () => {
    if (wt.run && wt.run.running && wt.run.game === gl.open) {
      stopWatch();
      return;
    }
    // Asked within the click, as the browser wants.
    if (notify.box.checked) askNotification();
    startWatch({
      game: gl.open, region: watchRegion(), hours: Number(hours.value), sound: sound.box.checked, notify: notify.box.checked,
    });
  });
  panel.parts = {
    word, button, hours, other, body, drawn: undefined,
  };
}

function seriesLine(series) {
  const line = el('div', 'wt-line');
  line.dataset.series = String(series.name ?? '');
  const name = el('span', 'wt-name', prefixedText('wtS_', series.name));
  const host = el('span', 'mono muted wt-host', String(series.ip || series.host || ''));
  host.dir = 'ltr';
  const state = String(series.state ?? '');
  const word = el('span', 'wt-state st-' + state, prefixedText('wtSt_', state));
  const timeline = el('div', 'wt-tl');
  const canvas = el('canvas');
  timeline.append(canvas);
  const figures = recentFigures(series);
  const figs = el('span', 'wt-figs', figures.sent ? t('wtFig')(fmt(figures.loss), fmt(figures.avg)) : '');
  line.append(name, host, word, timeline, figs);
  return { line, canvas, buckets: Array.isArray(series.buckets) ? series.buckets : series.tens };
}

function incidentItem(incident) {
  const item = el('div', 'wt-inc');
  item.dataset.where = String(incident.where ?? '');
  const end = Number(incident.end) > 0 ? hourMinute(incident.end) : t('wtLasting');
  const time = el('span', 'num wt-when', hourMinute(incident.start) + ' – ' + end);
  // Keeps its own order and space beside a sentence of the other direction.
  time.dir = 'auto';
  const sentence = el('span', 'wt-where', whereSentence(incident));
  const figures = el('div', 'muted small wt-inc-figs');
  const figs = incident.figures && typeof incident.figures === 'object' ? incident.figures : {};
  const parts = [];
  for (const name of seriesNames) {
    const f = figs[name];
    if (!f || !(Number(f.sent) > 0)) continue;
    parts.push(prefixedText('wtS_', name) + ': ' + t('wtFig')(fmt(f.loss), fmt(f.avg)));
  }
  figures.textContent = parts.join(' · ');
  item.append(time, sentence, figures);
  return item;
}

function drawBody(run) {
  const { body } = panel.parts;
  // Drawn again only for a new state: the open game redraws twice a second.
  if (panel.parts.drawn === run) return;
  panel.parts.drawn = run;
  if (!run) {
    body.replaceChildren();
    return;
  }
  const nodes = [];
  if (typeof run.error === 'string' && run.error) nodes.push(el('p', 'pnl-msg', prefixedText('wtErr_', run.error)));
  nodes.push(el('div', 'muted small num wt-elapsed', t('wtElapsed')(minSec(run.elapsed))));
  const lines = run.series.map(seriesLine);
  const list = el('div', 'wt-lines');
  list.append(...lines.map((l) => l.line));
  nodes.push(list);
  nodes.push(el('div', 'h wt-inc-head', t('wtIncidents')));
  if (!run.incidents.length) nodes.push(el('p', 'muted wt-none', t('wtNoIncident')));
  for (const incident of run.incidents) nodes.push(incidentItem(incident));
  if (!run.running) nodes.push(el('p', 'pnl-msg wt-summary', summaryText(run, run.started + run.elapsed, hourMinute)));
  body.replaceChildren(...nodes);
  for (const l of lines) drawTL({ canvas: l.canvas, drawn: null }, Array.isArray(l.buckets) ? l.buckets : [], 0);
}

export function drawWatchPanel() {
  if (!gl.open) return;
  if (panel.game !== gl.open || !panel.parts) {
    panel.game = gl.open;
    buildPanel();
  }
  const { word, button, other } = panel.parts;
  const run = shownWatch();
  const live = !!(wt.run && wt.run.running);
  const mine = live && wt.run.game === gl.open;
  setText(button, t(mine ? 'wtStop' : 'wtStart'));
  button.classList.toggle('stop', mine);
  setText(other, live && !mine ? t('wtOther')(gameName(wt.run.game)) : '');
  const state = watchWord(run);
  word.replaceChildren(state ? pill(prefixedText('ww_', state), wordColors[state]) : '');
  drawBody(run);
}

function drawHubStrip() {
  const strip = $('hubWatch');
  const run = wt.run;
  if (run && run.running) {
    const line = el('span', 'wt-hub-line', t('wtHubRun')(gameName(run.game), prefixedText('ww_', watchWord(run)), fmt(run.incidents.length)));
    const show = el('button', 'btn', t('wtOpen'));
    show.type = 'button';
    show.addEventListener('click', () => openGame(run.game));
    const stop = el('button', 'btn primary stop', t('wtStop'));
    stop.type = 'button';
    stop.addEventListener('click', stopWatch);
    strip.replaceChildren(el('b', 'wt-hub-title', t('wtTitle')), line, show, stop);
    return;
  }
  const select = el('select', 'field');
  for (const game of gl.games) {
    const option = el('option', '', String(game.name ?? game.id));
    option.value = game.id;
    select.append(option);
  }
  const start = el('button', 'btn primary', t('wtStart'));
  start.type = 'button';
  start.addEventListener('click', () => {
    askNotification();
    startWatch({ game: select.value, region: '', sound: true, notify: true });
  });
  strip.replaceChildren(el('b', 'wt-hub-title', t('wtTitle')), el('span', 'muted', t('wtHubNone') + ' ' + t('wtNeedsPage')),
    select, start);
}

function hubChanged() {
  const strip = $('hubWatch');
  // The picker keeps its choice while nothing about the watch changed.
  const key = JSON.stringify([wt.run && wt.run.running, wt.run && wt.run.game, watchWord(wt.run),
    wt.run ? wt.run.incidents.length : 0, gl.games.length, document.documentElement.lang]);
  if (strip.dataset.key === key) return;
  strip.dataset.key = key;
  drawHubStrip();
}

function whereOfAlert(alert) {
  return alert.where === 'unknown' ? t('wtIn_unknown') : prefixedText('wt_', alert.where);
}

function showAlert(alert) {
  const banner = $('wtBanner');
  const close = el('button', 'btn small', t('wtClose'));
  close.type = 'button';
  close.addEventListener('click', () => {
    banner.hidden = true;
  });
  const text = t('wtBanner')(whereOfAlert(alert), hourMinute(alert.start));
  banner.replaceChildren(el('span', 'wt-banner-text', text), close);
  banner.hidden = false;
  const run = wt.run;
  if (run && run.notify && 'Notification' in window && Notification.permission === 'granted') {
    try {
      new Notification(t('wtNotifyTitle'), { body: text, tag: 'linkweft-watch-' + alert.alert });
    } catch (e) {
      // The banner still says it.
    }
  }
}

// Drawn after each poll, which comes only twice a minute while nobody looks.
// A hidden page (a minimised window beside the game) draws nothing; it is
// drawn once when it shows again. The banner and the notification still come.
let stale = false;

function redraw() {
  stale = document.hidden;
  if (stale) return;
  hubChanged();
  if (gl.open && !$('gdet').hidden) drawWatchPanel();
}

export function setupWatch() {
  onWatchChange(redraw);
  onWatchedChange(() => {
    if (stale) redraw();
  });
  onWatchAlert(showAlert);
  onLangChange(() => {
    panel.parts = null;
    redraw();
  });
  startWatchPolling();
}
