// The match watch's state as the page reads it: the watch in a word, each
// incident's sentence, the summary at the end, and which alert the long poll
// asks after.
import { fmt, prefixedText, t } from '../text/i18n.js';

export const seriesNames = ['game', 'beacon', 'gateway', 'access', 'ir', 'intl'];
const places = ['own', 'access', 'provider', 'international', 'server', 'unknown'];

function list(value) {
  return Array.isArray(value) ? value.filter((item) => item && typeof item === 'object') : [];
}

function number(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

// The state answer kept to well-formed parts; null for no watch.
export function watchOf(state) {
  if (!state || typeof state !== 'object' || Array.isArray(state)) return null;
  return { ...state, series: list(state.series), incidents: list(state.incidents) };
}

export function incidentsOf(run) {
  return run ? run.incidents : [];
}

// The watch in a word: "error", "ended", "incident" while one lasts, else "clean".
export function watchWord(run) {
  if (!run) return '';
  if (typeof run.error === 'string' && run.error) return 'error';
  if (!run.running) return 'ended';
  return run.incidents.some((incident) => number(incident.end) === 0) ? 'incident' : 'clean';
}

// The highest alert of the watch: the long poll asks after it, so a page
// opened during a watch does not sound the alerts of before.
export function lastAlert(run) {
  let last = 0;
  for (const incident of incidentsOf(run)) last = Math.max(last, number(incident.alert));
  return last;
}

// An answer of the long poll: the alert, or null for none (or nonsense).
export function alertOf(answer) {
  if (!answer || typeof answer !== 'object') return null;
  const alert = number(answer.alert);
  if (!Number.isInteger(alert) || alert < 1) return null;
  return { alert, where: String(answer.where ?? ''), start: number(answer.start) };
}

// The series that lost probes during an incident, in their order.
export function failingDuring(incident) {
  const figures = incident && typeof incident.figures === 'object' && incident.figures ? incident.figures : {};
  return seriesNames.filter((name) => figures[name] && number(figures[name].lost) > 0);
}

// Where it broke, as a sentence; "unknown" says what was seen instead.
export function whereSentence(incident) {
  const where = String(incident?.where ?? '');
  if (where !== 'unknown') return prefixedText('wt_', where);
  const seen = failingDuring(incident).map((name) => t('wtS_' + name));
  return t('wtSeen')(seen.length ? seen.join(t('wtList')) : t('wtSeenNone'));
}

// Incidents by where they were, in the rules' order, each with its starts;
// and their whole length in seconds (one that lasts counts to `now`).
export function summaryOf(run, now) {
  const groups = [];
  let seconds = 0;
  for (const incident of incidentsOf(run)) {
    const start = number(incident.start);
    const end = number(incident.end) || Math.max(start, number(now));
    seconds += Math.max(0, end - start);
    const where = places.includes(incident.where) ? incident.where : 'unknown';
    let group = groups.find((g) => g.where === where);
    if (!group) {
      group = { where, starts: [] };
      groups.push(group);
    }
    group.starts.push(start);
  }
  groups.sort((a, b) => places.indexOf(a.where) - places.indexOf(b.where));
  return { count: incidentsOf(run).length, groups, seconds };
}

// "3 incidents: 2 in your own network at 21:14 and 21:40, 1 on the
// international link at 22:05, 6 s"; `clock` writes a moment as a time of day.
export function summaryText(run, now, clock) {
  const { count, groups, seconds } = summaryOf(run, now);
  if (!count) return t('wtSumNone');
  const parts = groups.map((g) => t('wtSumPart')(fmt(g.starts.length), t('wtIn_' + g.where), g.starts.map(clock).join(t('wtAnd'))));
  return t('wtSum')(fmt(count), parts.join(t('wtList')), fmt(seconds));
}

// A series' figures over its last buckets (the live state's 2-second ones or
// a record's 10-second ones): sent, loss in % and average of the answers.
export function recentFigures(series, buckets = 30) {
  const all = list(series?.buckets ?? series?.tens);
  const recent = all.slice(Math.max(0, all.length - buckets));
  let sent = 0;
  let lost = 0;
  let sum = 0;
  for (const b of recent) {
    sent += number(b.n);
    lost += number(b.l);
    sum += number(b.a) * (number(b.n) - number(b.l));
  }
  const answered = sent - lost;
  return {
    sent,
    loss: sent ? Math.round((lost * 1000) / sent) / 10 : 0,
    avg: answered > 0 ? Math.round((sum * 10) / answered) / 10 : 0,
  };
}
