// The network as the page last heard it: the monitor's state, its poll and the
// requests that change it, and the connection's addresses. The dashboard and
// the header draw it.
import { api } from './api.js';
import { onWatchedChange, watched } from './presence.js';

export const net = {
  monitor: { running: false, elapsed: 0, stats: [] },
  // The public and local address, once the program told them.
  info: null,
};

const hooks = [];

// The hook runs after every state taken in.
export function onMonitorChange(hook) {
  hooks.push(hook);
}

export function pollMonitor() {
  return api('/api/state')
    .then((state) => {
      if (!state || typeof state !== 'object') return;
      net.monitor = { ...state, stats: Array.isArray(state.stats) ? state.stats : [] };
      for (const hook of hooks) hook();
    })
    .catch(() => {});
}

// Every 800 ms while someone looks; while the window is not focused or hidden
// every few seconds, as each request and each drawn frame costs the browser a
// share of a core beside the game. Looked at again, it polls at once.
const pollMs = 800;
const unwatchedPollMs = 4000;

export function startMonitorPolling() {
  let timer = 0;
  const tick = () => {
    pollMonitor();
    clearTimeout(timer);
    timer = setTimeout(tick, watched() ? pollMs : unwatchedPollMs);
  };
  onWatchedChange(() => {
    if (watched()) tick();
  });
  tick();
}

// Each change is followed by a poll, whether the program took it or not.
export function toggleMonitor() {
  return api(net.monitor.running ? '/api/stop' : '/api/start')
    .catch(() => {})
    .then(pollMonitor);
}

// `added` runs with the new target once the program took it, `refused` with
// the program's word ("host": no host it can probe, "limit": the list is full)
// when it did not.
export function addTarget(name, host, added, refused) {
  return fetch('/api/add', { method: 'POST', body: JSON.stringify({ name, host }) })
    .then(async (answer) => {
      if (answer.ok) added(await answer.json());
      else refused((await answer.text()).trim());
    })
    .catch(() => {})
    .then(pollMonitor);
}

export function removeTarget(id) {
  return fetch('/api/remove?id=' + encodeURIComponent(id), { cache: 'no-store' })
    .catch(() => {})
    .then(pollMonitor);
}

// `applied` runs once the program took the settings.
export function applySettings(settings, applied) {
  return api('/api/config', settings)
    .then(applied)
    .catch(() => {})
    .then(pollMonitor);
}

// Asked once; `known` runs when the addresses came.
export function loadInfo(known) {
  return api('/api/info')
    .then((info) => {
      if (info && typeof info === 'object') {
        net.info = info;
        known();
      }
    })
    .catch(() => {});
}
