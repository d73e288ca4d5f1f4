// The speed test as the page last heard it: its state, its poll while it
// runs, start and stop, and a test from the history shown in place of the
// live one. The speed card draws it; the report takes its last result.
import { api } from './api.js';
import { onWatchedChange, watched } from './presence.js';
import { measuredSpeed } from '../rules/speed.js';

// The state the program last gave (null before the first answer), whether a
// start was refused, the poll's timer and tickets, and the test from the
// history shown ({ state, run }).
export const speed = {
  state: null, startFailed: false, timer: 0, asked: 0, answered: 0, past: null,
};

// Running, the program is asked this often; less while nobody looks.
const pollMs = 300;
const unwatchedPollMs = 1000;

const hooks = [];

// The hook runs after every answer and whenever the shown test changes.
export function onSpeedChange(hook) {
  hooks.push(hook);
}

function changed() {
  for (const hook of hooks) hook();
}

export const speedRunning = () => speed.state?.running === true;

// The last finished test that measured something, for the report.
export function lastSpeedResult() {
  return measuredSpeed(speed.state);
}

// The names of the sources to test against, or null.
export function loadSpeedSources() {
  return api('/api/speedsources')
    .then((names) => (Array.isArray(names) ? names : null))
    .catch(() => null);
}

export async function pollSpeed() {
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
  changed();
  clearTimeout(speed.timer);
  if (speedRunning()) speed.timer = setTimeout(pollSpeed, watched() ? pollMs : unwatchedPollMs);
}

// Looked at again, a running test is asked at once; a test that runs already
// (a reload) is picked up where it stands.
export function startSpeedPolling() {
  onWatchedChange(() => {
    if (watched() && speedRunning()) pollSpeed();
  });
  pollSpeed();
}

// Stops the running test or starts one on `src`; settles once the state that
// followed is in.
export function toggleSpeed(src) {
  const stopping = speedRunning();
  const request = stopping ? api('/api/speed/stop', {}) : api('/api/speed/start', { src });
  return request
    .then((answer) => {
      // The program answers "ok" as its other start routes do; {"ok":true} counts too.
      if (!stopping) speed.startFailed = !(answer === 'ok' || answer?.ok === true);
    })
    .catch(() => {
      if (!stopping) speed.startFailed = true;
    })
    .then(pollSpeed);
}

// A saved test shown as it ended, until the player goes back to the live
// one or starts a test.
export function showPastSpeed(state, run) {
  speed.past = { state, run };
  changed();
}

export function leavePastSpeed() {
  speed.past = null;
  changed();
}
