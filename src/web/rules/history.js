// The history view's reading of the store's answers: periods, the line that
// says why history is off, run headlines in the page's language, and the
// figures the charts draw.
import {
  fmt, lang, prefixedText, t, when, whenToSecond,
} from '../text/i18n.js';

export const periods = { '1h': 3600, '24h': 86400, '7d': 7 * 86400, '30d': 30 * 86400 };
export const runKinds = ['game', 'precheck', 'stability', 'route', 'watch', 'speed'];

// The period ending now (in whole seconds, now included).
export function periodRange(period, nowMs) {
  const to = Math.floor(nowMs / 1000) + 1;
  return { from: to - (periods[period] || periods['24h']), to };
}

// Where the charts open: the target answered most recently (else the one
// heard from last; on a tie the earlier), over the shortest period that
// holds all its minutes. Null when no target has any.
export function openingChoice(targets, nowMs) {
  const heard = (Array.isArray(targets) ? targets : []).filter((target) => target && Number(target.last) > 0);
  let best = null;
  for (const target of heard) {
    const answered = Number(target.answered) || 0;
    const bestAnswered = best ? Number(best.answered) || 0 : -1;
    if (answered > bestAnswered || (answered === bestAnswered && Number(target.last) > Number(best.last))) best = target;
  }
  if (!best) return null;
  const period = Object.keys(periods).find((p) => periodRange(p, nowMs).from <= Number(best.first)) || '30d';
  return { target: best.target, period };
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
  'no incident': 'hw_noIncident',
};
const wordKeys = {
  ungraded: 'hw_ungraded', reached: 'hw_reached', 'error:': 'hw_error', grade: 'hw_grade', up: 'hw_up',
  incident: 'hw_incident', incidents: 'hw_incidents',
};
const gradeWords = {
  game: ['excellent', 'good', 'playable', 'bad', 'unreachable'],
  stability: ['stable', 'ok', 'unstable', 'broken'],
  precheck: ['ready', 'ok_noudp', 'udp_unknown', 'udp_unstable', 'unstable', 'no_icmp', 'udp_blocked', 'rejected', 'unreachable'],
  watch: ['own', 'access', 'provider', 'international', 'server', 'unknown'],
};
const gradePrefix = { game: 'gr_', stability: 'st_', precheck: 'v_', watch: 'hwW_' };

const tailText = (tail) => (lang === 'fa' && tail === ',' ? '،' : tail);

// One word of a summary as tokens: the word, a name (`name`) when it is
// none of ours and no figure, and what followed it glued on.
function wordTokens(kind, word) {
  const bare = word.replace(/[,:]$/, '');
  const tail = word.slice(bare.length);
  let text = null;
  if (Object.hasOwn(wordKeys, word)) return [{ text: t(wordKeys[word]), name: false }];
  if (Object.hasOwn(wordKeys, bare)) text = t(wordKeys[bare]);
  else if (Object.hasOwn(gradeWords, kind) && gradeWords[kind].includes(bare)) text = prefixedText(gradePrefix[kind], bare);
  else if (/^\d+(\.\d+)?$/.test(bare)) text = lang === 'fa' ? fmt(Number(bare)) : bare;
  const tokens = [{ text: text ?? bare, name: text === null && bare !== '' }];
  if (tail) tokens.push({ text: tailText(tail), name: false, glued: true });
  return tokens;
}

function summaryTokens(kind, summary) {
  const words = String(summary ?? '').split(' ');
  const tokens = [];
  for (let i = 0; i < words.length; i++) {
    const pair = words[i] + ' ' + (words[i + 1] ?? '');
    const bare = pair.replace(/[,:]$/, '');
    if (i + 1 < words.length && Object.hasOwn(phraseKeys, bare)) {
      tokens.push({ text: t(phraseKeys[bare]) + tailText(pair.slice(bare.length)), name: false });
      i += 1;
    } else {
      tokens.push(...wordTokens(kind, words[i]));
    }
  }
  return tokens;
}

// A run's summary in the page's language as parts to draw: the program's
// words and figures (in the language's digits) as text, and each run of
// names, hosts and units (`name`) to be set apart, so that in right-to-left
// text a figure stays beside its own word and not beside a Latin name.
export function headlineParts(kind, summary) {
  const parts = [];
  for (const token of summaryTokens(kind, summary)) {
    const last = parts[parts.length - 1];
    const gap = token.glued ? '' : ' ';
    if (!last) parts.push({ text: token.text, name: token.name });
    else if (last.name === token.name) last.text += gap + token.text;
    else if (last.name) parts.push({ text: gap + token.text, name: false });
    else {
      last.text += gap;
      parts.push({ text: token.text, name: token.name });
    }
  }
  return parts;
}

export function headlineText(kind, summary) {
  return headlineParts(kind, summary).map((part) => part.text).join('');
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

// An outage's start and end, both to the second; the end without its date
// when it falls on the day the outage began.
export function outageEnds(outage) {
  const sameDay = new Date(outage.start * 1000).toDateString() === new Date(outage.end * 1000).toDateString();
  return [whenToSecond(outage.start), sameDay ? when(outage.end, true) : whenToSecond(outage.end)];
}

// The slot of the columns that holds a moment, kept inside the range; -1 when there are none.
export function slotAt(columns, moment) {
  const count = columns.times.length;
  if (!count || !Number.isFinite(moment)) return -1;
  return Math.min(count - 1, Math.max(0, Math.floor((moment - columns.from) / columns.step)));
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
      rpm: Number.isFinite(run.state.rpm) ? run.state.rpm : null,
    }))
    .sort((a, b) => a.time - b.time);
}
