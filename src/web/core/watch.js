// The match watch as the page last heard it, its poll, its requests, and the
// long poll that hears of each alert. The long poll runs while a watch runs,
// hidden or not: a hidden page's timers are slowed to once a minute, but a
// request that waits answers at once.
import { api } from './api.js';
import { onWatchedChange, watched } from './presence.js';
import { alertOf, lastAlert, watchOf } from '../rules/watch.js';

export const wt = {
  run: null,
  // The last alert heard of; the long poll asks after it.
  after: 0,
};

const pollMs = 2000;
const unwatchedPollMs = 30000;
const retryMs = 5000;
const hooks = [];
const alertHooks = [];
let timer = 0;
let waiting = false;
let known = false;

export function onWatchChange(hook) {
  hooks.push(hook);
}

// The hook is given each alert as it comes: { alert, where, start }.
export function onWatchAlert(hook) {
  alertHooks.push(hook);
}

export function pollWatch() {
  return api('/api/wt/state')
    .then((state) => {
      wt.run = watchOf(state);
      // A page opened during a watch alerts only from then on.
      if (!known) wt.after = lastAlert(wt.run);
      known = true;
      for (const hook of hooks) hook();
      if (wt.run && wt.run.running) waitForAlerts();
    })
    .catch(() => {});
}

async function waitForAlerts() {
  if (waiting) return;
  waiting = true;
  while (wt.run && wt.run.running) {
    try {
      const alert = alertOf(await api('/api/wt/wait?after=' + wt.after));
      if (alert && alert.alert > wt.after) {
        wt.after = alert.alert;
        for (const hook of alertHooks) hook(alert);
        await pollWatch();
      } else if (!alert) {
        // A quiet period: the watch may have ended meanwhile.
        await pollWatch();
      }
    } catch (e) {
      await new Promise((resolve) => setTimeout(resolve, retryMs));
      await pollWatch();
    }
  }
  waiting = false;
}

// Every 2 s while someone looks, else twice a minute: enough to learn of a
// watch started elsewhere, whose alerts then come by the long poll.
export function startWatchPolling() {
  const tick = () => {
    clearTimeout(timer);
    pollWatch();
    timer = setTimeout(tick, watched() ? pollMs : unwatchedPollMs);
  };
  onWatchedChange(() => {
    if (watched()) tick();
  });
  tick();
}

// Starts a watch; alerts are counted anew for it.
export function startWatch(body) {
  return api('/api/wt/start', body)
    .catch(() => {})
    .then(() => {
      wt.after = 0;
      return pollWatch();
    });
}

export function stopWatch() {
  return api('/api/wt/stop').catch(() => {}).then(pollWatch);
}
