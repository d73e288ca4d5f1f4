// Small pieces several views draw: a coloured word, a country chip, a grade dot.
import { el } from '../core/dom.js';

export function pill(text, color) {
  const node = el('span', 'pill', text);
  node.style.setProperty('--pill', color);
  return node;
}

export function ccChip(cc) {
  return el('span', 'cc', cc ? String(cc) : '--');
}

export function gradeDot(color) {
  const dot = el('span', 'gdot');
  dot.style.setProperty('--dot', color);
  return dot;
}
