// The artwork of a game, shared by its card and the detail header: a
// background painted from the game's colours, the picture when the program
// has one, and until then an outline word and a line drawing of the genre.
import { el } from '../core/dom.js';
import { gameColor } from '../rules/games.js';

const SHORT = {
  cs2: 'CS2', dota2: 'DOTA', deadlock: 'DLK', wow: 'WOW', ow2: 'OW2', lol: 'LOL', valorant: 'VAL',
  fortnite: 'FN', pubg: 'PUBG', apex: 'APEX', cod: 'COD', r6: 'R6', rl: 'RL',
};

// Points on a circle around the middle of the 200 × 200 box; 0 degrees is up.
function motifPoint(radius, degrees) {
  const a = (degrees * Math.PI) / 180;
  return [(100 + radius * Math.sin(a)).toFixed(1), (100 - radius * Math.cos(a)).toFixed(1)];
}

function crosshairTicks() {
  let path = '';
  for (let i = 0; i < 36; i++) {
    const [x1, y1] = motifPoint(i % 3 === 0 ? 80 : 84, i * 10);
    const [x2, y2] = motifPoint(90, i * 10);
    path += `M${x1} ${y1}L${x2} ${y2}`;
  }
  return path;
}

function sevenStar() {
  const points = [];
  for (let i = 0; i < 7; i++) points.push(motifPoint(70, (i * 3 * 360) / 7).join(' '));
  return points.join(' ');
}

function ringArrows() {
  let path = '';
  for (let i = 0; i < 14; i++) {
    const d = (i * 360) / 14;
    const [tx, ty] = motifPoint(93, d);
    const [lx, ly] = motifPoint(87, d - 3);
    const [rx, ry] = motifPoint(87, d + 3);
    path += `M${lx} ${ly}L${tx} ${ty}L${rx} ${ry}`;
  }
  return path;
}

function hexagon() {
  const points = [];
  for (let i = 0; i < 6; i++) points.push(motifPoint(88, i * 60).join(' '));
  return points.join(' ');
}

function ballSeams() {
  let path = '';
  const pentagon = [];
  for (let i = 0; i < 5; i++) {
    const a = ((i * 72 - 90) * Math.PI) / 180;
    const px = 122 + 20 * Math.cos(a);
    const py = 100 + 20 * Math.sin(a);
    pentagon.push(`${px.toFixed(1)} ${py.toFixed(1)}`);
    path += `M${px.toFixed(1)} ${py.toFixed(1)}L${(122 + 58 * Math.cos(a)).toFixed(1)} ${(100 + 58 * Math.sin(a)).toFixed(1)}`;
  }
  return { pentagon: pentagon.join(' '), seams: path };
}

const ball = ballSeams();

// Each drawing strokes (and sometimes fills) in the current colour.
const MOTIF = {
  fps: `<circle cx="100" cy="100" r="78"/><circle cx="100" cy="100" r="52" stroke-dasharray="7 6"/>
    <circle cx="100" cy="100" r="6" fill="currentColor"/>
    <path stroke-width="6" d="M100 0V40M100 200V160M0 100H40M200 100H160"/>
    <path stroke-width="1.5" d="${crosshairTicks()}"/>`,
  moba: `<path d="M100 18L182 100L100 182L18 100Z"/>
    <path stroke-width="5" d="M14 186C70 150 60 110 100 100S130 50 186 14"/>
    <path stroke-dasharray="8 6" d="M20 176V24H176M24 180H176V24"/>
    <circle cx="20" cy="180" r="9" fill="currentColor"/><circle cx="180" cy="20" r="9" fill="currentColor"/>
    <g fill="currentColor"><circle cx="20" cy="124" r="4"/><circle cx="20" cy="68" r="4"/><circle cx="76" cy="20" r="4"/>
    <circle cx="124" cy="180" r="4"/><circle cx="180" cy="132" r="4"/><circle cx="180" cy="76" r="4"/></g>`,
  mmo: `<circle cx="100" cy="100" r="84"/><circle cx="100" cy="100" r="70"/>
    <polygon points="${sevenStar()}"/><path d="${ringArrows()}"/>
    <circle cx="100" cy="100" r="14" fill="currentColor" fill-opacity="0.6"/>`,
  br: `<circle cx="100" cy="100" r="88" stroke-dasharray="10 7"/><circle cx="118" cy="112" r="46"/>
    <circle cx="124" cy="116" r="22" fill="currentColor" fill-opacity="0.15" stroke="none"/>
    <path stroke-dasharray="12 8" d="M8 38L192 150"/><path fill="currentColor" d="M150 124.4L134 126.6L141.3 114.6Z"/>`,
  hero: `<polygon points="${hexagon()}"/>
    <path stroke-width="11" stroke-linejoin="miter" d="M62 84L100 52L138 84M62 118L100 86L138 118M62 152L100 120L138 152"/>`,
  sport: `<circle cx="122" cy="100" r="58"/><polygon points="${ball.pentagon}" fill="currentColor" fill-opacity="0.5"/>
    <path d="${ball.seams}"/><path stroke-width="5" stroke-linecap="round" d="M14 78H50M4 100H50M14 122H50"/>`,
};

function motifElement(genre) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 200 200');
  svg.setAttribute('class', 'motif');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('stroke', 'currentColor');
  svg.setAttribute('stroke-width', '3');
  // Our own constant drawings; nothing from outside goes in here.
  if (Object.hasOwn(MOTIF, genre)) svg.innerHTML = MOTIF[genre];
  return svg;
}

export function setGameColors(node, game) {
  node.style.setProperty('--c1', gameColor(game, 0));
  node.style.setProperty('--c2', gameColor(game, 1));
}

const artDelays = [3000, 6000, 12000, 20000];

// The program answers a missing picture at once and fetches it meanwhile, so
// a few later attempts usually find it; after the last one the drawing stays.
function artRetry(img) {
  const attempt = Number(img.dataset.tries || 0);
  if (attempt >= artDelays.length) {
    img.remove();
    return;
  }
  img.dataset.tries = String(attempt + 1);
  setTimeout(() => {
    if (img.isConnected) img.src = img.dataset.first + '&r=' + (attempt + 1);
  }, artDelays[attempt]);
}

export function artwork(game, variant) {
  const box = el('div', 'art v-' + variant);
  const img = el('img');
  img.alt = '';
  img.loading = 'lazy';
  img.decoding = 'async';
  img.dataset.first = '/art/' + encodeURIComponent(game.id) + '?k=' + variant;
  img.addEventListener('load', () => box.classList.add('loaded'));
  img.addEventListener('error', () => artRetry(img));
  img.src = img.dataset.first;
  const word = el('div', 'art-word', Object.hasOwn(SHORT, game.id) ? SHORT[game.id] : '');
  box.append(img, el('div', 'art-shade'), word, motifElement(game.genre));
  return box;
}
