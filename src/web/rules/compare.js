// A/B: two finished runs of one game and kind, region by region (a match
// watch: series by series). A region is better on the side that lost at least
// one point less, or, with the loss within a point, whose average was at
// least 5 ms lower.

export const comparableKinds = ['game', 'stability', 'precheck', 'watch'];

const lossStep = 1;
const latencyStep = 5;

// Tenths, so that 2.1 - 1.1 counts as the full point it reads as.
const tenths = (value) => Math.round(value * 10) / 10;

const number = (value) => (Number.isFinite(Number(value)) ? Number(value) : 0);

// What one region of a run says, whatever the kind: null when it was never
// probed. The pre-check is read by its UDP path, the one the game plays on.
export function regionFigures(kind, server) {
  if (!server || typeof server !== 'object') return null;
  if (kind === 'watch') return seriesFigures(server);
  const source = kind === 'precheck' ? server.udp : server;
  if (!source || typeof source !== 'object' || !(number(source.sent) > 0)) return null;
  const replied = kind === 'stability' ? number(source.loss) < 100 : number(source.recv) > 0;
  return {
    replied,
    avg: replied ? number(source.avg) : null,
    loss: number(source.loss),
    jitter: replied ? number(source.jitter) : null,
    word: String((kind === 'precheck' ? server.verdict : server.grade) ?? ''),
  };
}

// A watch's series over the whole watch, from its record's 10-second buckets.
function seriesFigures(series) {
  const buckets = Array.isArray(series.tens) ? series.tens.filter((b) => b && typeof b === 'object') : [];
  let sent = 0;
  let lost = 0;
  let sum = 0;
  for (const b of buckets) {
    sent += number(b.n);
    lost += number(b.l);
    sum += number(b.a) * (number(b.n) - number(b.l));
  }
  if (!(sent > 0)) return null;
  const replied = sent > lost;
  return {
    replied, avg: replied ? tenths(sum / (sent - lost)) : null, loss: tenths((lost * 100) / sent), jitter: null, word: '',
  };
}

// "a", "b" or "same"; null when either side has nothing for the region.
export function betterSide(a, b) {
  if (!a || !b) return null;
  const loss = tenths(a.loss - b.loss);
  if (loss <= -lossStep) return 'a';
  if (loss >= lossStep) return 'b';
  if (a.avg === null || b.avg === null) return 'same';
  const latency = tenths(a.avg - b.avg);
  if (latency <= -latencyStep) return 'a';
  if (latency >= latencyStep) return 'b';
  return 'same';
}

function median(values) {
  if (!values.length) return null;
  const sorted = values.slice().sort((x, y) => x - y);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : tenths((sorted[middle - 1] + sorted[middle]) / 2);
}

// A watch's series stand where the other kinds have regions, coded by their names.
function serverList(kind, state) {
  if (kind === 'watch') {
    const series = state && typeof state === 'object' ? state.series : null;
    return Array.isArray(series)
      ? series.filter((s) => s && typeof s === 'object' && typeof s.name === 'string').map((s) => ({ ...s, code: s.name }))
      : [];
  }
  const servers = state && typeof state === 'object' ? state.servers : null;
  return Array.isArray(servers) ? servers.filter((s) => s && typeof s === 'object' && s.code !== undefined) : [];
}

function incidentCount(state) {
  return state && typeof state === 'object' && Array.isArray(state.incidents) ? state.incidents.length : 0;
}

// Rows in the order of A's regions, then those only B has. Differences are
// B minus A: a positive latency difference means B was slower.
export function compareRuns(kind, stateA, stateB) {
  const byCode = new Map();
  for (const [side, state] of [['a', stateA], ['b', stateB]]) {
    for (const server of serverList(kind, state)) {
      const code = String(server.code);
      if (!byCode.has(code)) byCode.set(code, { code, name: String(server.name ?? code), a: null, b: null });
      byCode.get(code)[side] = regionFigures(kind, server);
    }
  }
  const rows = [];
  const latencyDiffs = [];
  const summary = { aBetter: 0, bBetter: 0, same: 0, medianLatency: null, measuredBoth: 0 };
  for (const row of byCode.values()) {
    const { a, b } = row;
    const both = !!a && !!b;
    row.better = betterSide(a, b);
    row.dLoss = both ? tenths(b.loss - a.loss) : null;
    row.dAvg = both && a.avg !== null && b.avg !== null ? tenths(b.avg - a.avg) : null;
    row.dJitter = both && a.jitter !== null && b.jitter !== null ? tenths(b.jitter - a.jitter) : null;
    if (row.better === 'a') summary.aBetter += 1;
    else if (row.better === 'b') summary.bBetter += 1;
    else if (row.better === 'same') summary.same += 1;
    if (row.dAvg !== null) latencyDiffs.push(row.dAvg);
    rows.push(row);
  }
  if (kind === 'watch') summary.incidents = { a: incidentCount(stateA), b: incidentCount(stateB) };
  summary.measuredBoth = latencyDiffs.length;
  summary.medianLatency = median(latencyDiffs);
  return { rows, summary };
}

// Two runs can stand side by side when they are of one game and one kind that has regions.
export function comparable(runA, runB) {
  return !!runA && !!runB && runA.id !== runB.id && runA.kind === runB.kind && runA.game === runB.game
    && comparableKinds.includes(runA.kind);
}
