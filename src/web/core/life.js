// The program lives as long as the page: the heartbeat that keeps it alive,
// the goodbye when the page goes, and quitting.
import { api } from './api.js';
import { el } from './dom.js';
import { t } from '../text/i18n.js';

function heartbeat() {
  fetch('/api/hb', { cache: 'no-store' }).catch(() => {});
}

export function startHeartbeat() {
  heartbeat();
  setInterval(heartbeat, 2000);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') heartbeat();
  });
  window.addEventListener('pagehide', (event) => {
    if (event.persisted) return;
    try {
      navigator.sendBeacon('/api/bye');
    } catch (e) {
      // The program then ends when the heartbeats stop.
    }
  });
}

export function quit() {
  if (!window.confirm(t('quitQ'))) return;
  api('/api/quit')
    .then(() => {
      const heading = el('h1', 'closed', t('closed'));
      document.body.replaceChildren(heading);
    })
    .catch(() => {});
}
