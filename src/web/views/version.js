// The program's version under the title. The document carries it from the
// build (the "linkweft-version" meta tag), so it shows before any request.
import { $, el } from '../core/dom.js';
import { onLangChange } from '../core/lang.js';
import { t } from '../text/i18n.js';

export function appVersion() {
  const meta = document.querySelector('meta[name="linkweft-version"]');
  return meta ? meta.content : '';
}

function drawVersion() {
  const number = el('span', 'mono', appVersion());
  number.dir = 'ltr';
  $('version').replaceChildren(t('version') + ' ', number);
}

export function showVersion() {
  onLangChange(drawVersion);
  drawVersion();
}
