// The speed card: its source list, start and stop, and the test as the
// program runs it: progress over the phases, the rates as they grow with a
// small chart, the latency under load in both directions with its grade, and
// what the line is good for.
import { $, el, setText } from '../core/dom.js';
import { onLangChange } from '../core/lang.js';
import {
  leavePastSpeed, loadSpeedSources, onSpeedChange, speed, speedRunning, startSpeedPolling, toggleSpeed,
} from '../core/speed.js';
import {
  downloadOnly, failedSpeed, failureHint, failureKind, gamingNeedsAdvice, gradeReading, liveStreams, measuredSpeed,
  qualityLines, rpmReading, speedChart, speedProgress,
} from '../rules/speed.js';
import { fmt, lang, t, when } from '../text/i18n.js';
import { iconText } from './icons.js';
import { pill } from './widgets.js';

// Whether the list shows the running source yet, and what the quality lines were drawn from.
const card = { sourceShown: false, qualityKey: '' };

const phases = ['ping', 'download', 'upload', 'done', 'stopped'];

// A reload during a test shows the test's source in the list.
function showRunningSource() {
  const src = speed.state?.src;
  const select = $('spSrc');
  if (card.sourceShown || typeof src !== 'string' || !src) return;
  if (![...select.options].some((option) => option.value === src)) return;
  select.value = src;
  card.sourceShown = true;
}

export function showSpeedSources() {
  loadSpeedSources()
    .then((names) => {
      if (!names) return;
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

function runOrStop() {
  if (speed.past) leavePastSpeed();
  const button = $('spRun');
  button.disabled = true;
  // The button waits for the state that followed, so a second click cannot
  // stop what the first one started before the page knows of it.
  toggleSpeed($('spSrc').value).then(() => {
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

// A direction's failure in the page's words; the client's own text stays on hand as the line's title.
function drawFailure(node, text, sentence) {
  setText(node, text ? sentence(t('spWhy' + failureKind(text))) : '');
  node.title = text ? String(text) : '';
}

function drawErrors(state) {
  const downText = state.error ? String(state.error) : '';
  drawFailure($('spDownErr'), downText, t('spDownFail'));
  const upOnly = downloadOnly(state);
  const upText = upOnly ? '' : String(state.upError ?? '');
  drawFailure($('spUpErr'), upText, t('spUpFail'));
  // A source without upload is a note, not a failure.
  $('spUpErr').classList.toggle('sp-note', upOnly);
  if (upOnly) setText($('spUpErr'), t('spDownOnly'));
  $('spDownErr').hidden = !downText;
  $('spUpErr').hidden = !upText && !upOnly;
  $('spErrors').hidden = !downText && !upText && !upOnly;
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
  drawRpm(state);
  const more = [];
  if (state.jitter !== undefined) more.push(t('spJitter')(fmt(state.jitter)));
  if (state.loss !== undefined) more.push(t('spLoss')(fmt(Number(state.loss) * 100)));
  if (typeof state.upLoss === 'number') more.push(t('spLineLoss')(fmt(state.upLoss * 100)));
  if (state.streams !== undefined) more.push(t('spStreams')(fmt(state.streams)));
  if (state.upStreams !== undefined) more.push(t('spUpStreams')(fmt(state.upStreams)));
  setText($('spMore'), more.join(' · '));
}

function drawRpm(state) {
  const reading = rpmReading(state);
  $('spRpmBox').hidden = !reading;
  if (!reading) return;
  const parts = reading.directions.map((d) => {
    const part = el('span', 'sp-rpm', t('spRpmWay')(d.way, fmt(d.rpm), t('spRpmBand' + d.band)));
    part.style.color = d.color;
    return part;
  });
  if (reading.low) parts.push(el('small', 'muted', t('spRpmLow')));
  $('spRpm').replaceChildren(...parts.flatMap((part, i) => (i ? [' · ', part] : [part])));
}

function drawQuality(state) {
  const lines = qualityLines(state.quality);
  $('spQuality').hidden = !lines.length;
  const key = lang + JSON.stringify(lines);
  if (key !== card.qualityKey) {
    card.qualityKey = key;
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
  const running = speedRunning();
  const button = $('spRun');
  iconText(button, running ? 'stop' : 'bolt', t(running ? 'stop' : 'run'));
  button.classList.toggle('stop', running);
  const shown = speed.past ? speed.past.state : speed.state;
  const state = shown && typeof shown === 'object' ? shown : {};
  // A saved test shows its own server and none of the live controls.
  $('speedCard').classList.toggle('past', !!speed.past);
  $('spPast').hidden = !speed.past;
  setText($('spPastText'), speed.past ? t('hPastLine')(when(speed.past.run.ended)) : '');
  const failed = failedSpeed(state);
  const phase = phases.includes(state.phase) ? state.phase : '';

  $('spLive').hidden = !phase;
  if (phase) {
    // A running transfer says how many streams it has opened so far.
    const streams = liveStreams(state);
    const streamsText = streams ? ' · ' + t(phase === 'upload' ? 'spUpStreams' : 'spStreams')(fmt(streams)) : '';
    setText($('spPhase'), t('spPhase' + (failed ? 'failed' : phase)) + streamsText);
    setText($('spClock'), t('spClock')(fmt(state.elapsed)));
    $('spBar').style.width = Math.round(speedProgress(state) * 1000) / 10 + '%';
    $('spLive').classList.toggle('stopped', phase === 'stopped');
    $('spLive').classList.toggle('failed', failed);
  }

  drawRate($('spVal'), state.mbps, !!state.error);
  const upOff = downloadOnly(state);
  $('spUpBox').classList.toggle('off', upOff);
  drawRate($('spUpVal'), upOff ? undefined : state.upMbps, !upOff && !!state.upError);
  drawChart(state);

  // The source shown as its name came, and why nothing was measured.
  let hint = phase ? String(state.src ?? '') : '';
  if (speed.past) hint = state.server ? t('spPastSrc')(String(state.server)) : '';
  else if (speed.startFailed) hint = t('spStartFail');
  else if (failed) hint = t(failureHint(state));
  else if (phase === 'stopped' && !measuredSpeed(state) && state.error && failureKind(state.error) !== 'stopped') {
    hint = t('spErr');
  }
  setText($('spHint'), hint);

  drawErrors(state);
  drawLatency(state);
  drawQuality(state);
}

export function setupSpeed() {
  $('spRun').addEventListener('click', runOrStop);
  $('spPastLive').addEventListener('click', leavePastSpeed);
  onLangChange(drawSpeed);
  onSpeedChange(() => {
    if (speedRunning()) showRunningSource();
    drawSpeed();
  });
  startSpeedPolling();
}
