// The header's connection line: public and local address.
import { api } from '../core/api.js';
import { $, el } from '../core/dom.js';
import { onLangChange } from '../core/lang.js';
import { t } from '../text/i18n.js';

let connInfo = null;

function drawConnection() {
  const line = $('conn');
  if (!connInfo) return;
  const hasIp = connInfo.ip !== undefined && connInfo.ip !== null && connInfo.ip !== '';
  const hasLocal = connInfo.local !== undefined && connInfo.local !== null && connInfo.local !== '';
  line.replaceChildren(
    t('pubip') + ': ',
    el('span', 'mono', hasIp ? String(connInfo.ip) : t('unknown')),
    ' · ' + t('local') + ': ',
    el('span', 'mono', hasLocal ? String(connInfo.local) : '—'),
  );
}

export function loadConnection() {
  onLangChange(drawConnection);
  api('/api/info')
    .then((info) => {
      if (info && typeof info === 'object') {
        connInfo = info;
        drawConnection();
      }
    })
    .catch(() => {});
}
