// The ping radar of the open game: the player in the middle, each probed
// server in the compass direction of its city as seen from home, at a
// distance that grows with its latency.
import { $ } from '../core/dom.js';
import {
  gl, openGameRecord, runOf, testingGame,
} from '../core/lab.js';
import { onViewChange, view } from '../core/nav.js';
import { moving } from '../core/presence.js';
import {
  bestOf, gameColor, gradeColor, serversOf, shownState,
} from '../rules/games.js';
import {
  bearing, radarRadius, spreadLabels, topFour,
} from '../rules/radar.js';
import { fmt, lang, t } from '../text/i18n.js';
import { radarColor } from './theme.js';

const radarRings = ['#3ee08f33', '#9be35a26', '#f5c04522'];
// The sweep turns once in three and a half seconds, whatever the frame rate.
const sweepPerMs = (2 * Math.PI) / 3500;
const radarFont = '10px "JetBrains Mono", Vazirmatn, Consolas, monospace';
// One line of the radar's 10 px labels.
const labelLine = 12;

function drawGrid(g, cx, cy, R, thr, radius) {
  g.font = radarFont;
  g.textAlign = 'center';
  g.lineWidth = 1;
  g.setLineDash([3, 5]);
  for (let i = 0; i < 3; i++) {
    const r = radius(thr[i]);
    g.strokeStyle = radarRings[i];
    g.beginPath();
    g.arc(cx, cy, r, 0, 2 * Math.PI);
    g.stroke();
  }
  // Close limits give close rings: their labels are spread, not piled.
  const texts = thr.slice(0, 3).map((limit) => fmt(limit) + 'ms');
  const ys = spreadLabels(texts.map((text, i) => ({
    x: cx, y: cy - radius(thr[i]) - 4, width: g.measureText(text).width, align: 'center',
  })), labelLine);
  g.fillStyle = '#7d839699';
  g.textBaseline = 'alphabetic';
  texts.forEach((text, i) => g.fillText(text, cx, ys[i]));
  g.setLineDash([]);
  g.strokeStyle = '#ffffff14';
  g.beginPath();
  g.arc(cx, cy, R, 0, 2 * Math.PI);
  g.stroke();
  g.strokeStyle = '#ffffff08';
  g.beginPath();
  for (let i = 0; i < 12; i++) {
    const a = (i * Math.PI) / 6;
    g.moveTo(cx, cy);
    g.lineTo(cx + Math.sin(a) * R, cy - Math.cos(a) * R);
  }
  g.stroke();
  g.fillStyle = '#7d8396';
  g.textBaseline = 'middle';
  g.fillText('N', cx, cy - R - 10);
  g.fillText('E', cx + R + 10, cy);
  g.fillText('S', cx, cy + R + 10);
  g.fillText('W', cx - R - 10, cy);
}

// The sweep turns clockwise from the top; its leading edge is the brightest
// and the 8 % of a turn behind it fades out.
const sweepTrail = 0.08;

export function drawSweep(g, cx, cy, R, color, now) {
  const sweepAngle = (now * sweepPerMs) % (2 * Math.PI);
  if (typeof g.createConicGradient !== 'function') return;
  const lead = sweepAngle - Math.PI / 2;
  const start = lead - sweepTrail * 2 * Math.PI;
  const cone = g.createConicGradient(start, cx, cy);
  cone.addColorStop(0, color + '00');
  cone.addColorStop(sweepTrail, color + '55');
  cone.addColorStop(sweepTrail, color + '00');
  cone.addColorStop(1, color + '00');
  g.globalCompositeOperation = 'lighter';
  g.fillStyle = cone;
  // Only the trail has colour, so only that wedge is filled.
  g.beginPath();
  g.moveTo(cx, cy);
  g.arc(cx, cy, R, start, lead);
  g.closePath();
  g.fill();
  g.globalCompositeOperation = 'source-over';
}

// Draws every probed server and returns where the ones under test are, for
// their pulse, which changes each frame and is drawn on top. A server stopped
// before its first reply tells nothing and is left out.
function drawServers(g, cx, cy, R, run, servers, radius) {
  const labelled = topFour(servers);
  const best = bestOf({ servers });
  const pulses = [];
  const labels = [];
  for (const s of servers) {
    const state = shownState(run, s);
    const replied = s.recv > 0;
    if (!(s.sent > 0) && state !== 'testing') continue;
    if (!replied && state === 'stopped') continue;
    const theta = bearing(Number(s.lat) || 0, Number(s.lon) || 0);
    const r = replied ? radius(s.avg) : R;
    const x = cx + Math.sin(theta) * r;
    const y = cy - Math.cos(theta) * r;
    const color = radarColor(gradeColor(s.grade));
    if (state === 'testing') pulses.push({ x, y, color });
    if (!replied) {
      g.strokeStyle = '#ff3b5c88';
      g.lineWidth = 1.5;
      g.beginPath();
      g.moveTo(x - 3, y - 3);
      g.lineTo(x + 3, y + 3);
      g.moveTo(x + 3, y - 3);
      g.lineTo(x - 3, y + 3);
      g.stroke();
      continue;
    }
    g.strokeStyle = color + '18';
    g.lineWidth = 1;
    g.beginPath();
    g.moveTo(cx, cy);
    g.lineTo(x, y);
    g.stroke();
    g.fillStyle = color;
    g.shadowColor = color;
    g.shadowBlur = 12;
    g.beginPath();
    g.arc(x, y, s === best ? 6 : 3.5, 0, 2 * Math.PI);
    g.fill();
    g.shadowBlur = 0;
    if (labelled.has(s)) {
      const left = x < cx;
      const text = String(s.city ?? '') + ' ' + fmt(Math.round(s.avg));
      labels.push({ text, x: left ? x - 9 : x + 9, y: y + 3, width: g.measureText(text).width, align: left ? 'right' : 'left' });
    }
  }
  // Servers in one direction at a like latency would write over each other
  // and over the player's label.
  const you = { x: cx, y: cy + 18, width: g.measureText(t('you')).width, align: 'center' };
  const ys = spreadLabels([you, ...labels], labelLine).slice(1);
  g.fillStyle = '#e7e9efcc';
  g.textBaseline = 'alphabetic';
  labels.forEach((label, i) => {
    g.textAlign = label.align;
    g.fillText(label.text, label.x, ys[i]);
  });
  return pulses;
}

// The player and the servers, above the sweep.
function drawScene(g, cx, cy, R, color, run, servers, radius) {
  g.font = radarFont;
  g.fillStyle = color;
  g.shadowColor = color;
  g.shadowBlur = 16;
  g.beginPath();
  g.arc(cx, cy, 5, 0, 2 * Math.PI);
  g.fill();
  g.shadowBlur = 0;
  g.fillStyle = '#e7e9ef';
  g.textAlign = 'center';
  g.textBaseline = 'alphabetic';
  g.fillText(t('you'), cx, cy + 18);
  return servers.length ? drawServers(g, cx, cy, R, run, servers, radius) : [];
}

// Only the sweep and the pulses move; the rest changes with the state and is
// drawn into two layers that each frame copies.
const gridLayer = document.createElement('canvas');
const sceneLayer = document.createElement('canvas');
let layerInputs = [];
let pulses = [];
let stillDrawn = false;

function paintLayer(layer, canvas, ratio, w, h, paint) {
  layer.width = canvas.width;
  layer.height = canvas.height;
  const g = layer.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  return paint(g);
}

// `animate`: the sweep turns and the pulses beat; otherwise a still picture.
function drawRadar(canvas, now, animate) {
  const game = openGameRecord();
  if (!game) return;
  const run = runOf(game.id);
  const servers = serversOf(run);
  const testing = testingGame(game.id);
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  // Only a test under way moves: a run that has ended is a still picture.
  const animated = animate && testing;
  const inputs = [gl.gt, game.id, w, h, ratio, lang];
  const fresh = inputs.every((v, i) => v === layerInputs[i]);
  // A still picture (nothing under test, nothing changed) is not drawn again.
  if (fresh && stillDrawn && !animated) return;
  if (canvas.width !== Math.round(w * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  stillDrawn = !animated;
  if (w < 80 || h < 80) {
    g.clearRect(0, 0, w, h);
    return;
  }

  const cx = w / 2;
  const cy = h / 2;
  const R = Math.min(w, h) / 2 - 18;
  const thr = (Array.isArray(game.thr) ? game.thr : []).map((v) => Number(v) || 0);
  const radius = radarRadius(thr, R);
  const color = gameColor(game, 0);
  if (!fresh) {
    layerInputs = inputs;
    paintLayer(gridLayer, canvas, ratio, w, h, (lg) => drawGrid(lg, cx, cy, R, thr, radius));
    pulses = paintLayer(sceneLayer, canvas, ratio, w, h, (lg) => drawScene(lg, cx, cy, R, color, run, servers, radius));
  }
  // The grid replaces the last frame outright, which saves clearing it first.
  g.globalCompositeOperation = 'copy';
  g.drawImage(gridLayer, 0, 0, w, h);
  g.globalCompositeOperation = 'source-over';
  if (animated) drawSweep(g, cx, cy, R, color, now);
  g.drawImage(sceneLayer, 0, 0, w, h);
  g.lineWidth = 1.5;
  for (const p of pulses) {
    g.strokeStyle = p.color + '88';
    g.beginPath();
    g.arc(p.x, p.y, animated ? 8 + 3 * Math.sin(now / 150) : 8, 0, 2 * Math.PI);
    g.stroke();
  }
}

// The radar runs only in the game view: on the dashboard it asks for no frames
// at all, as every requested frame costs the browser some work even when
// nothing is drawn in it. In the game view it draws a few frames a second, like
// the page's other motion: at the screen's rate, without a GPU, the sweep alone
// cost more than the rest of the open game. While nobody is looking it only
// keeps up with the lab's poll, in still pictures.
const radarFrameMs = 1000 / 10;
const restingFrameMs = 500;

export function startRadar() {
  const canvas = $('gRadar');
  let running = false;
  function frame(now) {
    // After quitting the canvas is gone and nothing is drawn any more.
    if (!canvas.isConnected || view !== 'game') {
      running = false;
      layerInputs = [];
      return;
    }
    const animate = moving();
    setTimeout(() => requestAnimationFrame(frame), animate ? radarFrameMs : restingFrameMs);
    if (gl.open) drawRadar(canvas, now, animate);
    else layerInputs = [];
  }
  function wake() {
    if (running || view !== 'game') return;
    running = true;
    requestAnimationFrame(frame);
  }
  onViewChange(wake);
  wake();
}
