// The speed card: its source list, start and stop, and the test as the
// program runs it: progress over the phases, the rates as they grow with a
// small chart, the latency under load in both directions with its grade, and
// what the line is good for.
import { api } from '../core/api.js';
import { $, el, setText } from '../core/dom.js';
import { onLangChange } from '../core/lang.js';
import { onWatchedChange, watched } from '../core/presence.js';
import {
  downloadOnly, gamingNeedsAdvice, gradeReading, measuredSpeed, qualityLines, speedChart, speedProgress,
} from '../rules/speed.js';
import { fmt, lang, t, when } from '../text/i18n.js';
import { iconText } from './icons.js';
import { pill } from './widgets.js';

// The state the program last gave (null before the first answer), whether a
// start was refused, the poll's timer and tickets, whether the list shows the
// running source yet, what the quality lines were drawn from, and a test from
// the history shown in place of the live one ({ state, run }).
const speed = {
  state: null, startFailed: false, timer: 0, asked: 0, answered: 0, sourceShown: false, qualityKey: '', past: null,
};

// Running, the program is asked this often; less while nobody looks.
const pollMs = 300;
const unwatchedPollMs = 1000;

const phases = ['ping', 'download', 'upload', 'done', 'stopped'];

// The last finished test that measured something, for the report.
export function lastSpeedResult() {
  return measuredSpeed(speed.state);
}

const isRunning = () => speed.state?.running === true;

// A reload during a test shows the test's source in the list.
function showRunningSource() {
  const src = speed.state?.src;
  const select = $('spSrc');
  if (speed.sourceShown || typeof src !== 'string' || !src) return;
  if (![...select.options].some((option) => option.value === src)) return;
  select.value = src;
  speed.sourceShown = true;
}

export function loadSpeedSources() {
  api('/api/speedsources')
    .then((names) => {
      if (!Array.isArray(names)) return;
      const options = names.map((name) => {
        const option = el('option', '', String(name));
        option.value = String(name);
        return option;
      });
      $('spSrc').replaceChildren(...options);
      showRunningSource();
    })
    .catch(() => {});
}

async function pollSpeed() {
  clearTimeout(speed.timer);
  // An answer overtaken by a later question's (a click during a poll) is old news.
  const ticket = ++speed.asked;
  let state;
  try {
    state = await api('/api/speed/state');
  } catch (e) {
    // The last state stays; a running test is asked again.
  }
  if (ticket < speed.answered) return;
  speed.answered = ticket;
  if (state && typeof state === 'object' && !Array.isArray(state)) speed.state = state;
  if (isRunning()) showRunningSource();
  drawSpeed();
  clearTimeout(speed.timer);
  if (isRunning()) speed.timer = setTimeout(pollSpeed, watched() ? pollMs : unwatchedPollMs);
}

// A saved test in the card as it ended, marked, until the player goes back
// to the live card or starts a test.
export function showPastSpeed(state, run) {
  speed.past = { state, run };
  drawSpeed();
}

function leavePast() {
  speed.past = null;
  drawSpeed();
}

function runOrStop() {
  if (speed.past) leavePast();
  const button = $('spRun');
  button.disabled = true;
  const stopping = isRunning();
  const request = stopping
    ? api('/api/speed/stop', {})
    : api('/api/speed/start', { src: $('spSrc').value });
  request
    .then((answer) => {
      // The program answers "ok" as its other start routes do; {"ok":true} counts too.
      if (!stopping) speed.startFailed = !(answer === 'ok' || answer?.ok === true);
    })
    .catch(() => {
      if (!stopping) speed.startFailed = true;
    })
    // The button waits for the state that followed, so a second click cannot
    // stop what the first one started before the page knows of it.
    .then(pollSpeed)
    .then(() => {
      button.disabled = false;
    });
}

// A rate as it stands; a cross when its direction failed without moving data.
function drawRate(node, rate, failed) {
  if (failed && !(Number(rate) > 0)) iconText(node, 'cross');
  else setText(node, fmt(rate));
}

function drawChart(state) {
  const chart = speedChart(state, 240, 63);
  const down = $('spChartDown');
  const up = $('spChartUp');
  // Points move only when the series grew; an unchanged one costs nothing.
  if (down.getAttribute('points') !== chart.down) down.setAttribute('points', chart.down);
  if (up.getAttribute('points') !== chart.up) up.setAttribute('points', chart.up);
}

function drawErrors(state) {
  const downText = state.error ? t('spDownFail')(String(state.error)) : '';
  let upText = '';
  if (downloadOnly(state)) upText = t('spDownOnly');
  else if (state.upError) upText = t('spUpFail')(String(state.upError));
  setText($('spDownErr'), downText);
  setText($('spUpErr'), upText);
  $('spDownErr').hidden = !downText;
  $('spUpErr').hidden = !upText;
  $('spErrors').hidden = !downText && !upText;
}

function drawLatency(state) {
  const load = $('spLoad');
  load.hidden = state.idle === undefined;
  if (load.hidden) return;
  setText($('spIdle'), fmt(state.idle));
  setText($('spLoaded'), fmt(state.loaded));
  $('spUpLoadedBox').hidden = downloadOnly(state);
  setText($('spUpLoaded'), fmt(state.upLoaded));
  const reading = gradeReading(state);
  const grade = $('spGrade');
  $('spGradeBox').hidden = !reading;
  if (reading && reading.grade) {
    setText(grade, reading.grade);
    grade.style.color = reading.color;
    setText($('spBloat'), t('bloat' + reading.grade)(fmt(state.bloat)));
  } else if (reading) {
    setText(grade, '?');
    grade.style.color = 'var(--mut)';
    setText($('spBloat'), t('spUncertain' + reading.uncertain));
  } else {
    setText($('spBloat'), '');
  }
  const more = [];
  if (state.jitter !== undefined) more.push(t('spJitter')(fmt(state.jitter)));
  if (state.loss !== undefined) more.push(t('spLoss')(fmt(Number(state.loss) * 100)));
  if (state.streams !== undefined) more.push(t('spStreams')(fmt(state.streams)));
  if (state.upStreams !== undefined) more.push(t('spUpStreams')(fmt(state.upStreams)));
  setText($('spMore'), more.join(' · '));
}

function drawQuality(state) {
  const lines = qualityLines(state.quality);
  $('spQuality').hidden = !lines.length;
  const key = lang + JSON.stringify(lines);
  if (key !== speed.qualityKey) {
    speed.qualityKey = key;
    $('spQLines').replaceChildren(...lines.map((line) => {
      const row = el('div', 'sp-q');
      row.dataset.use = line.use;
      row.append(el('span', 'sp-quse', t('spUse' + line.use)), pill(t('spLevel' + line.level), line.color));
      return row;
    }));
  }
  const advice = $('spAdvice');
  advice.hidden = !gamingNeedsAdvice(state.quality);
  setText(advice, advice.hidden ? '' : t('spAdvice'));
}

function drawSpeed() {
  const running = isRunning();
  const button = $('spRun');
  iconText(button, running ? 'stop' : 'bolt', t(running ? 'stop' : 'run'));
  button.classList.toggle('stop', running);
  const shown = speed.past ? speed.past.state : speed.state;
  const state = shown && typeof shown === 'object' ? shown : {};
  $('spPast').hidden = !speed.past;
  setText($('spPastText'), speed.past ? t('hPastLine')(when(speed.past.run.ended)) : '');
  const phase = phases.includes(state.phase) ? state.phase : '';

  $('spLive').hidden = !phase;
  if (phase) {
    setText($('spPhase'), t('spPhase' + phase));
    setText($('spClock'), t('spClock')(fmt(state.elapsed)));
    $('spBar').style.width = Math.round(speedProgress(state) * 1000) / 10 + '%';
    $('spLive').classList.toggle('stopped', phase === 'stopped');
  }

  drawRate($('spVal'), state.mbps, !!state.error);
  const upOff = downloadOnly(state);
  $('spUpBox').classList.toggle('off', upOff);
  drawRate($('spUpVal'), upOff ? undefined : state.upMbps, !upOff && !!state.upError);
  drawChart(state);

  // The source shown as its name came, and why nothing was measured.
  let hint = phase ? String(state.src ?? '') : '';
  if (speed.startFailed) hint = t('spStartFail');
  else if ((phase === 'done' || phase === 'stopped') && !measuredSpeed(state) && state.error) hint = t('spErr');
  setText($('spHint'), hint);

  drawErrors(state);
  drawLatency(state);
  drawQuality(state);
}

export function setupSpeed() {
  $('spRun').addEventListener('click', runOrStop);
  $('spPastLive').addEventListener('click', leavePast);
  onLangChange(drawSpeed);
  onWatchedChange(() => {
    if (watched() && isRunning()) pollSpeed();
  });
  // A test that runs already (a reload) is picked up where it stands.
  pollSpeed();
}
