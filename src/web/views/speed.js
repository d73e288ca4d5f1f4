// The speed card: its source list, a test, and the answer with the latency
// under load and its grade.
import { api } from '../core/api.js';
import { $, el, setText } from '../core/dom.js';
import { onLangChange } from '../core/lang.js';
import { bloatGradeColor, measuredSpeed } from '../rules/speed.js';
import { fmt, t } from '../text/i18n.js';
import { iconText } from './icons.js';

// The speed test as the card shows it: running, or the last answer (null when
// none came), kept so a language switch redraws it and the report can use it.
const speedTest = { running: false, answer: undefined };

export function lastSpeedAnswer() {
  return speedTest.answer;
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
    })
    .catch(() => {});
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
  const r = measuredSpeed(speedTest.answer);
  if (!r) {
    iconText(value, 'cross');
    hint.textContent = t('spErr');
    load.hidden = true;
    return;
  }
  value.textContent = fmt(r.mbps) + ' Mbps';
  hint.textContent = t('spRes')(fmt(r.bytes / 1000000), fmt(r.secs), String(r.server ?? ''), fmt(r.mbps / 8));
  const color = bloatGradeColor(r.grade);
  load.hidden = !color;
  if (!color) return;
  setText($('spIdle'), fmt(r.idle));
  setText($('spLoaded'), fmt(r.loaded));
  const grade = $('spGrade');
  setText(grade, r.grade);
  grade.style.color = color;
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

export function setupSpeed() {
  $('spRun').addEventListener('click', runSpeedTest);
  onLangChange(drawSpeed);
}
