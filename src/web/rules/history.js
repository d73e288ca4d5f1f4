// The history view's reading of the store's answers: periods, the line that
// says why history is off, run headlines in the page's language, and the
// figures the charts draw.
import { prefixedText, t } from '../text/i18n.js';

export const periods = { '1h': 3600, '24h': 86400, '7d': 7 * 86400, '30d': 30 * 86400 };
export const runKinds = ['game', 'precheck', 'stability', 'route', 'speed'];

// The period ending now (in whole seconds, now included).
export function periodRange(period, nowMs) {
  const to = Math.floor(nowMs / 1000) + 1;
  return { from: to - (periods[period] || periods['24h']), to };
}

// An hour centred on a moment, kept inside the range it was picked from.
export function zoomRange(range, moment) {
  const span = 3600;
  if (range.to - range.from <= span) return range;
  const from = Math.min(Math.max(range.from, Math.round(moment - span / 2)), range.to - span);
  return { from, to: from + span };
}

// Null when history works; else the reason as a text key.
export function offReason(status) {
  if (!status || typeof status !== 'object') return 'hOffUnknown';
  if (status.on === true) return null;
  const word = String(status.error ?? '');
  const key = 'hOff_' + word;
  return t(key) === key ? 'hOff_io' : key;
}

// The text key of what became of the file under the running program, or null.
export function lostNote(status) {
  const word = status && typeof status === 'object' ? String(status.lost ?? '') : '';
  const key = 'hLost_' + word;
  return word && t(key) !== key ? key : null;
}

// The words the program writes into a run's one-line summary, in the page's
// language; names, hosts and figures stay as they came.
const phraseKeys = {
  'no answer': 'hw_noAnswer',
  'no verdict': 'hw_noVerdict',
  'nothing measured': 'hw_nothing',
  'not reached': 'hw_notReached',
  'hops to': 'hw_hopsTo',
};
const wordKeys = {
  ungraded: 'hw_ungraded', reached: 'hw_reached', 'error:': 'hw_error', grade: 'hw_grade', up: 'hw_up',
};
const gradeWords = {
  game: ['excellent', 'good', 'playable', 'bad', 'unreachable'],
  stability: ['stable', 'ok', 'unstable', 'broken'],
  precheck: ['ready', 'ok_noudp', 'udp_unknown', 'udp_unstable', 'unstable', 'no_icmp', 'udp_blocked', 'rejected', 'unreachable'],
};
const gradePrefix = { game: 'gr_', stability: 'st_', precheck: 'v_' };

function wordOf(kind, word) {
  const bare = word.replace(/[,:]$/, '');
  const tail = word.slice(bare.length);
  if (Object.hasOwn(wordKeys, word)) return t(wordKeys[word]);
  if (Object.hasOwn(wordKeys, bare)) return t(wordKeys[bare]) + tail;
  if (Object.hasOwn(gradeWords, kind) && gradeWords[kind].includes(bare)) {
    return prefixedText(gradePrefix[kind], bare) + tail;
  }
  return word;
}

export function headlineText(kind, summary) {
  const words = String(summary ?? '').split(' ');
  const out = [];
  for (let i = 0; i < words.length; i++) {
    const pair = words[i] + ' ' + (words[i + 1] ?? '');
    const bare = pair.replace(/[,:]$/, '');
    if (i + 1 < words.length && Object.hasOwn(phraseKeys, bare)) {
      out.push(t(phraseKeys[bare]) + pair.slice(bare.length));
      i += 1;
    } else {
      out.push(wordOf(kind, words[i]));
    }
  }
  return out.join(' ');
}

// The runs answer, kept to well-formed records.
export function runList(answer) {
  if (!Array.isArray(answer)) return [];
  return answer.filter((run) => run && typeof run === 'object' && Number.isInteger(run.id) && run.id > 0)
    .map((run) => ({
      id: run.id,
      kind: String(run.kind ?? ''),
      game: String(run.game ?? ''),
      started: Number(run.started) || 0,
      ended: Number(run.ended) || 0,
      label: String(run.label ?? ''),
      summary: String(run.summary ?? ''),
      stopped: run.stopped === true,
    }));
}

// A label the program takes: at most 100 characters, none of them a control character.
export function labelAllowed(label) {
  return [...label].length <= 100 && !/[\u0000-\u001f\u007f]/.test(label);
}

const lossOf = (point) => (point.sent > 0 ? Math.round(((point.sent - point.received) / point.sent) * 1000) / 10 : null);

// A series as columns the chart draws: one slot per step of the range, null
// where nothing was measured, so that the lines break over gaps.
export function seriesColumns(answer) {
  const step = Number(answer && answer.step) || 60;
  const from = Number(answer && answer.from) || 0;
  const to = Number(answer && answer.to) || from;
  const count = Math.max(0, Math.ceil((to - from) / step));
  const columns = {
    from, to, step, times: [], avg: new Array(count).fill(null), p95: new Array(count).fill(null), loss: new Array(count).fill(null),
  };
  for (let i = 0; i < count; i++) columns.times.push(from + i * step);
  const points = Array.isArray(answer && answer.points) ? answer.points : [];
  for (const point of points) {
    if (!point || typeof point !== 'object') continue;
    const slot = Math.floor((Number(point.time) - from) / step);
    if (!(slot >= 0 && slot < count)) continue;
    if (Number.isFinite(point.avg)) columns.avg[slot] = point.avg;
    if (Number.isFinite(point.p95)) columns.p95[slot] = point.p95;
    columns.loss[slot] = lossOf(point);
  }
  return columns;
}

// Outages inside the range, oldest first, clipped to its ends.
export function outageSpans(events, range) {
  if (!Array.isArray(events)) return [];
  return events
    .filter((e) => e && typeof e === 'object' && Number.isFinite(e.start) && Number.isFinite(e.end))
    .filter((e) => e.end >= range.from && e.start < range.to)
    .map((e) => ({ start: Math.max(range.from, e.start), end: Math.min(range.to, Math.max(e.start, e.end)), open: e.open === true }))
    .sort((a, b) => a.start - b.start);
}

// The top of a chart's scale: the next of 1, 2 or 5 times a power of ten.
export function niceTop(value) {
  if (!(value > 0)) return 1;
  const power = 10 ** Math.floor(Math.log10(value));
  for (const step of [1, 2, 5, 10]) {
    if (value <= step * power) return step * power;
  }
  return 10 * power;
}

// Speed tests, oldest first, with what the chart shows of each.
export function speedPoints(runs) {
  return runs
    .filter((run) => run && run.state && typeof run.state === 'object')
    .map((run) => ({
      time: Number(run.ended) || 0,
      mbps: Number.isFinite(run.state.mbps) && !run.state.error ? run.state.mbps : null,
      loaded: Number.isFinite(run.state.loaded) ? run.state.loaded : null,
      grade: typeof run.state.grade === 'string' ? run.state.grade : '',
    }))
    .sort((a, b) => a.time - b.time);
}
