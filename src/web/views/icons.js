// The page's pictograms as inline SVG, drawn in the text colour, so they look
// the same on a machine without emoji or symbol fonts. The shapes are fixed
// markup of this file, never text from outside.
import { el } from '../core/dom.js';

const iconShapes = {
  power: '<path d="M12 3.5v8"/><path d="M6.7 6.6a7.5 7.5 0 1 0 10.6 0"/>',
  play: '<path class="solid" d="M7 4.8v14.4L19 12z"/>',
  stop: '<rect class="solid" x="5.5" y="5.5" width="13" height="13" rx="1.5"/>',
  download: '<path d="M12 4v11"/><path d="M7 10.5l5 5 5-5"/><path d="M5 20h14"/>',
  upload: '<path d="M12 16V5"/><path d="M7 9.5l5-5 5 5"/><path d="M5 20h14"/>',
  bolt: '<path class="solid" d="M13.5 2.5 5 13.6h6.2L10 21.5l9-12h-6.4z"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  cross: '<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>',
  // Points back along the reading direction: left in English, right in Persian.
  back: '<path d="M19 12H5.5"/><path d="M11 6l-6 6 6 6"/>',
  refused: '<circle class="solid" cx="12" cy="12" r="9.5"/><path class="cut" d="M7.5 12h9"/>',
  target: '<circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="5"/><circle class="solid" cx="12" cy="12" r="1.6"/>',
  timer: '<circle cx="12" cy="13.5" r="7.5"/><path d="M12 13.5V9.5M9.5 2.8h5M12 2.8V6M18.2 6.4l1.5-1.5"/>',
  route:
    '<circle cx="5" cy="18" r="2.2"/><circle cx="19" cy="6" r="2.2"/>' +
    '<path d="M7.2 18h6.3a3.5 3.5 0 0 0 0-7h-3a3.5 3.5 0 0 1 0-7h6.3"/>',
  pad:
    '<path d="M7.5 7h9a4.5 4.5 0 0 1 4.4 5.4l-.9 4.4a2.6 2.6 0 0 1-4.6 1L14 16h-4l-1.4 1.8a2.6 2.6 0 0 1-4.6-1l-.9-4.4A4.5 4.5 0 0 1 7.5 7z"/>' +
    '<path d="M8 10v3.5M6.25 11.75h3.5"/><circle class="solid" cx="15.5" cy="10.6" r="0.9"/><circle class="solid" cx="17.3" cy="12.8" r="0.9"/>',
  more:
    '<circle class="solid" cx="12" cy="5" r="1.8"/><circle class="solid" cx="12" cy="12" r="1.8"/>' +
    '<circle class="solid" cx="12" cy="19" r="1.8"/>',
};

export function icon(name) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('class', 'ic ic-' + name);
  svg.setAttribute('aria-hidden', 'true');
  svg.dataset.icon = name;
  svg.innerHTML = iconShapes[name];
  return svg;
}

// A pictogram followed by a text (or alone); redrawn only when either changes.
export function iconText(node, name, text = '') {
  const first = node.firstElementChild;
  if (first && first.dataset.icon === name && node.textContent === text) return;
  node.replaceChildren(icon(name), ...(text ? [el('span', '', text)] : []));
}

// The markup's placeholders, <i data-icon="name"></i>.
export function placeIcons() {
  for (const slot of document.querySelectorAll('i[data-icon]')) slot.replaceWith(icon(slot.dataset.icon));
}
