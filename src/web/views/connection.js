// The header's connection line: public and local address.
import { $, el } from '../core/dom.js';
import { onLangChange } from '../core/lang.js';
import { loadInfo, net } from '../core/monitor.js';
import { t } from '../text/i18n.js';

function drawConnection() {
  const line = $('conn');
  const connInfo = net.info;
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
  loadInfo(drawConnection);
}
