// Small line drawings for buttons and labels. Drawn as SVG rather than taken
// from symbol characters, which the page's own fonts do not cover.

const pictogramShapes = {
  play: [['path', { d: 'M7 5v14l12-7z', fill: 'currentColor', stroke: 'none' }]],
  stop: [['rect', { x: 6, y: 6, width: 12, height: 12, rx: 1.5, fill: 'currentColor', stroke: 'none' }]],
  target: [
    ['circle', { cx: 12, cy: 12, r: 9 }],
    ['circle', { cx: 12, cy: 12, r: 5 }],
    ['circle', { cx: 12, cy: 12, r: 1.6, fill: 'currentColor' }],
  ],
  timer: [
    ['circle', { cx: 12, cy: 13.5, r: 7.5 }],
    ['path', { d: 'M12 13.5V9.5M9.5 2.8h5M12 2.8V6M18.2 6.4l1.5-1.5' }],
  ],
  route: [
    ['circle', { cx: 5, cy: 18, r: 2.2 }],
    ['circle', { cx: 19, cy: 6, r: 2.2 }],
    ['path', { d: 'M7.2 18h6.3a3.5 3.5 0 0 0 0-7h-3a3.5 3.5 0 0 1 0-7h6.3' }],
  ],
  pad: [
    ['path', { d: 'M7.5 7h9a4.5 4.5 0 0 1 4.4 5.4l-.9 4.4a2.6 2.6 0 0 1-4.6 1L14 16h-4l-1.4 1.8a2.6 2.6 0 0 1-4.6-1l-.9-4.4A4.5 4.5 0 0 1 7.5 7z' }],
    ['path', { d: 'M8 10v3.5M6.25 11.75h3.5' }],
    ['circle', { cx: 15.5, cy: 10.6, r: 0.9, fill: 'currentColor' }],
    ['circle', { cx: 17.3, cy: 12.8, r: 0.9, fill: 'currentColor' }],
  ],
  ban: [['circle', { cx: 12, cy: 12, r: 8.5 }], ['path', { d: 'M6 12h12', 'stroke-width': 3 }]],
  more: [
    ['circle', { cx: 12, cy: 5, r: 1.8, fill: 'currentColor', stroke: 'none' }],
    ['circle', { cx: 12, cy: 12, r: 1.8, fill: 'currentColor', stroke: 'none' }],
    ['circle', { cx: 12, cy: 19, r: 1.8, fill: 'currentColor', stroke: 'none' }],
  ],
};

function pictogram(name) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('class', 'pict');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '2');
  svg.setAttribute('stroke-linecap', 'round');
  svg.setAttribute('stroke-linejoin', 'round');
  for (const [tag, attributes] of pictogramShapes[name] || []) {
    const shape = document.createElementNS(ns, tag);
    for (const [key, value] of Object.entries(attributes)) shape.setAttribute(key, String(value));
    svg.append(shape);
  }
  return svg;
}

// A button's or label's content: the drawing, then the text.
function labelWith(node, name, text) {
  if (node.dataset.pict === name && node.textContent === text) return;
  node.dataset.pict = name;
  node.replaceChildren(pictogram(name), el('span', '', text));
}
