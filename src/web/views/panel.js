// The frame the open game's test panels share: a title with a note beside it,
// the panel's own parts around its hint, the column titles and the rows.
import { el } from '../core/dom.js';
import { lang } from '../text/i18n.js';

// `columns`: the rows' class, the cells' class prefix, their titles, and which
// of them hold figures. Returns the box the rows go in.
export function panelFrame(panel, { title, note, above, hint, below, columns }) {
  const head = el('div', 'pnl-head');
  head.append(el('div', 'h', title), note);
  const { rowClass, prefix, titles, isFigure = () => false } = columns;
  const titleRow = el('div', rowClass + ' pnl-colhead');
  titles.forEach((text, i) => titleRow.append(el('div', prefix + i + (isFigure(i) ? ' fig' : ''), text)));
  const rows = el('div', 'pnl-rows');
  panel.replaceChildren(head, ...above, el('p', 'muted small pnl-hint', hint), ...below, titleRow, rows);
  return rows;
}

// The clock of a timed panel and its progress bar.
export function clockAndProgress() {
  const clock = el('span', 'pnl-clock');
  const progress = el('div', 'progress pnl-prog');
  const bar = el('i');
  progress.append(bar);
  return { clock, progress, bar };
}

// A timed panel's parts ({ marker, parts }), built anew for a newly opened game or another language.
export function timedParts(panel, gameId, build) {
  const marker = gameId + '|' + lang;
  if (panel.marker !== marker || !panel.parts) {
    panel.marker = marker;
    build();
  }
  return panel.parts;
}
