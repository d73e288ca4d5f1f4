// The speed card's reading of the speed test's state: progress over the
// phases, the chart's lines, the grade and what the line is good for.

// Bufferbloat grades and their colours.
const bloatGradeColors = {
  'A+': 'var(--great)',
  A: 'var(--great)',
  B: 'var(--good)',
  C: 'var(--fair)',
  D: 'var(--poor)',
  F: 'var(--down)',
};

// The colour of a grade the page knows; null for any other word.
export function bloatGradeColor(grade) {
  return Object.hasOwn(bloatGradeColors, grade) ? bloatGradeColors[grade] : null;
}

// A finished test that measured something. A failure without bytes (an answer)
// or without a rate in either direction (a state) did not.
export function measuredSpeed(result) {
  if (!result || typeof result !== 'object' || result.running === true) return null;
  if (result.phase !== undefined) {
    if (result.phase !== 'done' && result.phase !== 'stopped') return null;
    return Number(result.mbps) > 0 || Number(result.upMbps) > 0 ? result : null;
  }
  return !(result.error && !result.bytes) ? result : null;
}

// A test that ended without measuring anything because its download failed.
export function failedSpeed(state) {
  return !!state && typeof state === 'object' && state.phase === 'done' && !!state.error && !measuredSpeed(state);
}

// The kinds of failure behind the HTTP client's error texts (libcurl's or
// WinHTTP's words) and the program's own; the first that matches counts.
const failureWords = [
  ['dns', /resolv/i],
  ['line', /network is unreachable|network unreachable|no route to host|host is unreachable/i],
  ['stopped', /^(stopped|cancelled)$/],
  ['refused', /refused|connect to server|failed to connect|could not be established|reset/i],
  ['timeout', /timed out|timeout/i],
  ['tls', /ssl|tls|certificate/i],
  ['http', /^HTTP \d{3}$/],
];

// The kind of failure an error text tells; 'other' for any text not known.
export function failureKind(text) {
  const found = failureWords.find(([, words]) => words.test(String(text ?? '')));
  return found ? found[0] : 'other';
}

// What the card advises after a failed test: a name that does not resolve or
// a network out of reach fails every source alike, so no other source helps.
export function failureHint(state) {
  if (!failedSpeed(state)) return null;
  const kind = failureKind(state.error);
  if (kind === 'dns' || kind === 'line') return 'spNoLine';
  if (kind === 'http' || kind === 'tls') return 'spSrvFail';
  return 'spErr';
}

// Nominal lengths of the phases in seconds: idle ping, download, upload. A
// direction whose line is not yet saturated at the end of its window goes on,
// to 15 s at most.
const pingSecs = 2;
const windowSecs = 10;
const longestSecs = 15;
const tickSecs = 0.25;

// Sources without upload say so in the upload's error.
export function downloadOnly(state) {
  return state?.upError === 'download only';
}

const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

// The series split where the upload starts: download points, then upload points.
function splitSeries(series) {
  const points = (Array.isArray(series) ? series : []).filter(
    (p) => p && typeof p === 'object' && Number.isFinite(Number(p.t)),
  );
  const firstUp = points.findIndex((p) => Number(p.up) > 0);
  const cut = firstUp < 0 ? points.length : firstUp;
  return { down: points.slice(0, cut), up: points.slice(cut) };
}

// A direction's stretch: its window, or as long as its points show it ran past it.
function directionSecs(points) {
  if (!points.length) return windowSecs;
  const ran = Number(points[points.length - 1].t) - Number(points[0].t) + tickSecs;
  return clamp(ran, windowSecs, longestSecs);
}

function stretches(state) {
  const { down, up } = splitSeries(state.series);
  const downEnd = pingSecs + directionSecs(down);
  const total = downloadOnly(state) ? downEnd : downEnd + directionSecs(up);
  return { ping: [0, pingSecs], download: [pingSecs, downEnd], upload: [downEnd, total], total };
}

// How far the test is, 0..1. Each phase moves the bar only within its own
// stretch, so a phase that runs long waits at its end and a short one lets the
// next start where it really began; a direction that goes on past its window
// widens its stretch as it goes, and the bar keeps moving.
export function speedProgress(state) {
  if (!state || typeof state !== 'object') return 0;
  if (state.phase === 'done' && !failedSpeed(state)) return 1;
  const all = stretches(state);
  const elapsed = Number(state.elapsed) || 0;
  const stretch = ['ping', 'download', 'upload'].includes(state.phase) ? all[state.phase] : null;
  // A stopped or failed test's bar stays where it ended.
  if (!stretch) return state.phase === 'stopped' || state.phase === 'done' ? clamp(elapsed / all.total, 0, 1) : 0;
  return clamp(elapsed, stretch[0], stretch[1]) / all.total;
}

// The streams open at the latest point of a running transfer, or null.
export function liveStreams(state) {
  if (!state || (state.phase !== 'download' && state.phase !== 'upload')) return null;
  const { down, up } = splitSeries(state.series);
  const points = state.phase === 'download' ? down : up;
  const count = points.length ? Number(points[points.length - 1].streams) : NaN;
  return Number.isInteger(count) && count > 0 ? count : null;
}

// The chart's two polylines in a width × height box: x the seconds of the
// whole test, y the rate from 0 to a little above the highest one.
export function speedChart(state, width, height) {
  const { down, up } = splitSeries(state?.series);
  const rate = (p, key) => Math.max(0, Number(p[key]) || 0);
  const top = Math.max(1, ...down.map((p) => rate(p, 'down')), ...up.map((p) => rate(p, 'up'))) * 1.1;
  const last = [...down, ...up].reduce((most, p) => Math.max(most, Number(p.t)), 0);
  // The nominal length, or longer as far as the points go.
  const span = Math.max(pingSecs + (downloadOnly(state) ? windowSecs : 2 * windowSecs), last);
  const xy = (p, key) => {
    const x = (clamp(Number(p.t), 0, span) / span) * width;
    const y = height - (rate(p, key) / top) * height;
    return `${Math.round(x * 10) / 10},${Math.round(y * 10) / 10}`;
  };
  return {
    down: down.map((p) => xy(p, 'down')).join(' '),
    up: up.map((p) => xy(p, 'up')).join(' '),
  };
}

// What the line is good for: each use and its class, in the card's order;
// a class the page does not know is left out.
const qualityUses = ['gaming', 'streaming', 'calls'];
const qualityColors = {
  bad: 'var(--down)',
  poor: 'var(--poor)',
  average: 'var(--fair)',
  good: 'var(--good)',
  great: 'var(--great)',
};

export function qualityLines(quality) {
  if (!quality || typeof quality !== 'object') return [];
  return qualityUses
    .filter((use) => Object.hasOwn(qualityColors, quality[use]))
    .map((use) => ({ use, level: quality[use], color: qualityColors[quality[use]] }));
}

// Gaming that suffers deserves a word on what to do.
export function gamingNeedsAdvice(quality) {
  const level = quality && typeof quality === 'object' ? quality.gaming : undefined;
  return level === 'bad' || level === 'poor';
}

// What the latency part of the card shows: the grade with its colour, or why
// the grade cannot be trusted ("rising" or "unfilled"), or nothing yet.
export function gradeReading(state) {
  if (!state || typeof state !== 'object') return null;
  if (state.uncertain === 'rising' || state.uncertain === 'unfilled') return { uncertain: state.uncertain };
  const color = bloatGradeColor(state.grade);
  return color ? { grade: state.grade, color } : null;
}

// Responsiveness bands in round trips per minute, each band's lowest figure.
const rpmBands = [[6000, 'excellent'], [1000, 'good'], [300, 'fair'], [0, 'poor']];
const rpmBandColors = { excellent: 'var(--great)', good: 'var(--good)', fair: 'var(--fair)', poor: 'var(--poor)' };

// The band of a figure; null for what is not a figure.
export function rpmBand(rpm) {
  if (typeof rpm !== 'number' || !Number.isFinite(rpm) || rpm < 0) return null;
  return rpmBands.find(([least]) => rpm >= least)[1];
}

// What the card shows of the responsiveness: each direction's figure with its
// band and colour, and whether too few probes answered to trust it; null
// when there is no figure.
export function rpmReading(state) {
  if (!state || typeof state !== 'object') return null;
  const directions = [['down', state.rpm], ['up', state.upRpm]]
    .filter(([, rpm]) => rpmBand(rpm))
    .map(([way, rpm]) => ({ way, rpm, band: rpmBand(rpm), color: rpmBandColors[rpmBand(rpm)] }));
  if (!directions.length) return null;
  return { directions, low: state.rpmConfidence === 'low' };
}
