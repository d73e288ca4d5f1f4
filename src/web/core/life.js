// The program lives as long as the page: the heartbeat that keeps it alive,
// the goodbye when the page goes, and quitting.
import { api } from './api.js';
import { el } from './dom.js';
import { watched } from './presence.js';
import { t } from '../text/i18n.js';

// The name the page's first script gave this document.
const page = encodeURIComponent(String(window.linkweftPage ?? ''));

function heartbeat() {
  fetch('/api/hb?page=' + page, { cache: 'no-store' }).catch(() => {});
}

// Every 2 s while someone looks; otherwise every 10 s, which the program's
// 150 s limit allows many times over, as each request costs the browser a
// share of a core beside the game.
const heartbeatMs = 2000;
const unwatchedHeartbeatMs = 10000;

export function startHeartbeat() {
  let timer = 0;
  const beat = () => {
    heartbeat();
    clearTimeout(timer);
    timer = setTimeout(beat, watched() ? heartbeatMs : unwatchedHeartbeatMs);
  };
  beat();
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') beat();
  });
  window.addEventListener('pagehide', (event) => {
    if (event.persisted) return;
    try {
      navigator.sendBeacon('/api/bye?page=' + page);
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
