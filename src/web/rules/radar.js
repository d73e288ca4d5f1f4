// The ping radar's geometry: the compass direction of a server as seen from
// home, and the distance from the middle that its latency gives.

const HOME = { lat: 35.7, lon: 51.4 };

// Initial great-circle course from home, in radians clockwise from north.
export function bearing(lat, lon) {
  const rad = Math.PI / 180;
  const f1 = HOME.lat * rad;
  const f2 = lat * rad;
  const dl = (lon - HOME.lon) * rad;
  return Math.atan2(Math.sin(dl) * Math.cos(f2), Math.cos(f1) * Math.sin(f2) - Math.sin(f1) * Math.cos(f2) * Math.cos(dl));
}

// Distance from the middle for a latency: √ of its share of the scale, which
// ends at 1.6 × the game's "playable" limit (100 ms when it has none), so
// small differences between near servers stay visible; beyond it, the rim.
export function radarRadius(thr, rim) {
  const cap = (Number(thr[2]) || 100) * 1.6;
  return (ms) => rim * Math.sqrt(Math.max(0, Math.min(Number(ms) || 0, cap)) / cap);
}

// The four replying servers with the best scores, which get a label; on a tie
// the earlier one.
export function topFour(servers) {
  const replied = servers.map((s, i) => ({ s, i })).filter(({ s }) => s.recv > 0);
  replied.sort((a, b) => b.s.score - a.s.score || a.i - b.i);
  return new Set(replied.slice(0, 4).map(({ s }) => s));
}

// Labels set down in order, each moved down to the line under the label it
// would overlap, until it overlaps none set down before it: at most one move
// for each of them, as a move never goes back up. A label is
// { x, y, width, align } with y its baseline and align 'left', 'right' or
// 'center' as the canvas draws it; the answer is each label's baseline.
export function spreadLabels(labels, line) {
  const placed = [];
  const span = (label) => {
    if (label.align === 'right') return [label.x - label.width, label.x];
    if (label.align === 'center') return [label.x - label.width / 2, label.x + label.width / 2];
    return [label.x, label.x + label.width];
  };
  // A hair under a line: a label moved to exactly one line under another may
  // differ from it by a rounding error less than the line.
  const near = line - 1e-6;
  const overlaps = (a, b) => {
    const [a0, a1] = span(a);
    const [b0, b1] = span(b);
    return a0 < b1 && b0 < a1 && Math.abs(a.y - b.y) < near;
  };
  return labels.map((label) => {
    const moved = { ...label };
    for (let moves = 0; moves < placed.length; moves++) {
      const under = placed.find((other) => overlaps(moved, other));
      if (!under) break;
      moved.y = under.y + line;
    }
    placed.push(moved);
    return moved.y;
  });
}
