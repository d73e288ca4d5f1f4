// The ping radar of the open game: the player in the middle, each probed
// server in the compass direction of its city as seen from home, at a
// distance that grows with its latency.

const HOME = { lat: 35.7, lon: 51.4 };
const radarRings = ['#3ee08f33', '#9be35a26', '#f5c04522'];
let sweepAngle = 0;
let radarDrawn = [];
const themeValues = new Map();

// Canvas takes no var(); the theme's value of a colour, or grey when unknown.
function radarColor(css) {
  if (!css.startsWith('var(')) return '#888888';
  if (!themeValues.has(css)) {
    const value = getComputedStyle(document.documentElement).getPropertyValue(css.slice(4, -1)).trim();
    themeValues.set(css, /^#[0-9a-fA-F]{6}$/.test(value) ? value : '#888888');
  }
  return themeValues.get(css);
}

// Initial great-circle course from home, in radians clockwise from north.
function bearing(lat, lon) {
  const rad = Math.PI / 180;
  const f1 = HOME.lat * rad;
  const f2 = lat * rad;
  const dl = (lon - HOME.lon) * rad;
  return Math.atan2(Math.sin(dl) * Math.cos(f2), Math.cos(f1) * Math.sin(f2) - Math.sin(f1) * Math.cos(f2) * Math.cos(dl));
}

function topFour(servers) {
  const replied = servers.map((s, i) => ({ s, i })).filter(({ s }) => s.recv > 0);
  replied.sort((a, b) => b.s.score - a.s.score || a.i - b.i);
  return new Set(replied.slice(0, 4).map(({ s }) => s));
}

function drawGrid(g, cx, cy, R, thr, radius) {
  g.font = '10px "JetBrains Mono", Consolas, monospace';
  g.textAlign = 'center';
  g.lineWidth = 1;
  g.setLineDash([3, 5]);
  for (let i = 0; i < 3; i++) {
    const r = radius(thr[i]);
    g.strokeStyle = radarRings[i];
    g.beginPath();
    g.arc(cx, cy, r, 0, 2 * Math.PI);
    g.stroke();
    g.fillStyle = '#7d839699';
    g.textBaseline = 'alphabetic';
    g.fillText(thr[i] + 'ms', cx, cy - r - 4);
  }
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

function drawSweep(g, cx, cy, R, color) {
  sweepAngle += 0.03;
  if (typeof g.createConicGradient !== 'function') return;
  const cone = g.createConicGradient(sweepAngle - Math.PI / 2, cx, cy);
  cone.addColorStop(0, color + '55');
  cone.addColorStop(0.08, color + '00');
  cone.addColorStop(1, color + '00');
  g.globalCompositeOperation = 'lighter';
  g.fillStyle = cone;
  g.beginPath();
  g.arc(cx, cy, R, 0, 2 * Math.PI);
  g.fill();
  g.globalCompositeOperation = 'source-over';
}

function drawServers(g, cx, cy, R, servers, radius, now) {
  const labelled = topFour(servers);
  const best = bestOf({ servers });
  for (const s of servers) {
    if (!(s.sent > 0) && s.state !== 'testing') continue;
    const theta = bearing(Number(s.lat) || 0, Number(s.lon) || 0);
    const replied = s.recv > 0;
    const r = replied ? radius(s.avg) : R;
    const x = cx + Math.sin(theta) * r;
    const y = cy - Math.cos(theta) * r;
    const color = radarColor(gradeColor(s.grade));
    if (s.state === 'testing') {
      g.strokeStyle = color + '88';
      g.lineWidth = 1.5;
      g.beginPath();
      g.arc(x, y, 8 + 3 * Math.sin(now / 150), 0, 2 * Math.PI);
      g.stroke();
    }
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
      g.fillStyle = '#e7e9efcc';
      g.textAlign = left ? 'right' : 'left';
      g.textBaseline = 'alphabetic';
      g.fillText(String(s.city ?? '') + ' ' + Math.round(s.avg), left ? x - 9 : x + 9, y + 3);
    }
  }
}

function drawRadar(canvas, now) {
  const game = openGameRecord();
  if (!game) return;
  const run = runOf(game.id);
  const servers = serversOf(run);
  const testing = testingGame(game.id);
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  // A still picture (nothing under test, nothing changed) is not drawn again.
  const animated = testing || servers.some((s) => s.state === 'testing');
  const inputs = animated ? [] : [gl.gt, game.id, w, h, ratio, lang];
  if (inputs.length && inputs.every((v, i) => v === radarDrawn[i])) return;
  radarDrawn = inputs;
  if (canvas.width !== Math.round(w * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  if (w < 80 || h < 80) return;

  const cx = w / 2;
  const cy = h / 2;
  const R = Math.min(w, h) / 2 - 18;
  const thr = (Array.isArray(game.thr) ? game.thr : []).map((v) => Number(v) || 0);
  const cap = (thr[2] || 100) * 1.6;
  const radius = (p) => R * Math.sqrt(Math.max(0, Math.min(Number(p) || 0, cap)) / cap);
  const color = gameColor(game, 0);

  drawGrid(g, cx, cy, R, thr, radius);
  if (testing) drawSweep(g, cx, cy, R, color);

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

  if (!servers.length) return;
  drawServers(g, cx, cy, R, servers, radius, now);
}

function startRadar() {
  const canvas = $('gRadar');
  function frame(now) {
    // After quitting the canvas is gone and nothing is drawn any more.
    if (!canvas.isConnected) return;
    requestAnimationFrame(frame);
    if (view === 'game' && gl.open) drawRadar(canvas, now);
    else radarDrawn = [];
  }
  requestAnimationFrame(frame);
}
