// The game lab's reading of a game test: grades and their colours, the best
// server, the rows' order, the grade counts and the verdict.
import { fmt, lang, prefixedText, t } from '../text/i18n.js';

const gradeColors = {
  excellent: 'var(--great)',
  good: 'var(--good)',
  playable: 'var(--fair)',
  bad: 'var(--poor)',
  unreachable: 'var(--down)',
};

// A missing grade reads as unreachable; a word we do not know gets a neutral grey.
export function gradeColor(grade) {
  if (!grade) return gradeColors.unreachable;
  return Object.hasOwn(gradeColors, grade) ? gradeColors[grade] : '#888';
}

export function gradeLabel(grade) {
  return prefixedText('gr_', grade || 'unreachable');
}

export function genreLabel(genre) {
  return prefixedText('genre_', String(genre ?? ''));
}

export function serversOf(run) {
  return run && Array.isArray(run.servers) ? run.servers.filter((s) => s && typeof s === 'object') : [];
}

// A server's state as the page shows it: one still waiting or under test when
// its run has ended was stopped with it.
export function shownState(run, server) {
  const state = String(server.state ?? '');
  const ended = !!run && (run.stopped === true || run.done === true);
  return ended && (state === 'testing' || state === 'queued') ? 'stopped' : state;
}

// The word in a server row's state column and its colour: waiting, stopped,
// under test before its first reply, or else its grade.
export function stateWord(state, replied, grade) {
  if (state === 'queued') return { word: '…', color: 'var(--mut)' };
  if (state === 'stopped') return { word: t('stateStopped'), color: 'var(--mut)' };
  if (state === 'testing' && !replied) return { word: t('testingNow'), color: 'var(--acc)' };
  return { word: gradeLabel(grade), color: gradeColor(grade) };
}

// The probe that answered: ICMP or TCP. The undecided word of older states says nothing.
export function viaText(via) {
  return via === 'AUTO' ? '' : String(via ?? '');
}

// A run stopped before any server answered has no verdict on the servers.
export function stoppedEmpty(run) {
  return !!run && run.stopped === true && !bestOf(run);
}

// A run stopped after a server answered: its best server and grade rest on
// part of the probes and are provisional.
export function provisional(run) {
  return !!run && run.stopped === true && !!bestOf(run);
}

// The test of all games ended by a stop before it had measured every game.
export function allGamesStopped(gt) {
  return !!gt && !gt.running && gt.mode === 'all' && gt.stopped === true;
}

// The replying server with the highest score; a tie goes to the lower average.
export function bestOf(run) {
  let best = null;
  for (const s of serversOf(run)) {
    if (!(s.recv > 0)) continue;
    if (!best || s.score > best.score || (s.score === best.score && s.avg < best.avg)) best = s;
  }
  return best;
}

export function regionCountText(game) {
  if (game.steamApp > 0) return t('valveLive');
  const count = Array.isArray(game.regions) ? game.regions.length : 0;
  return fmt(count) + ' ' + t('servers');
}

// Only plain six-digit colours reach the style; anything else falls back to the theme.
export function gameColor(game, index) {
  const value = game && Array.isArray(game.colors) ? game.colors[index] : '';
  if (typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value)) return value;
  return index === 0 ? '#e8b04a' : '#151824';
}

// The order the rows stand in for the chosen sort ('auto' follows the run),
// and which order that is.
export function orderServers(run, servers, sort) {
  let mode = sort;
  if (mode === 'auto') mode = run && run.done ? 'score' : 'run';
  const list = servers.slice();
  const replied = (s) => (s.recv > 0 ? 1 : 0);
  if (mode === 'score') list.sort((a, b) => replied(b) - replied(a) || b.score - a.score || a.avg - b.avg);
  else if (mode === 'ping') list.sort((a, b) => replied(b) - replied(a) || a.avg - b.avg);
  else if (mode === 'name') {
    const collator = new Intl.Collator(lang === 'fa' ? 'fa-IR' : 'en-US');
    list.sort((a, b) => collator.compare(String(a.name ?? ''), String(b.name ?? '')));
  }
  return { mode, list };
}

export const gradeOrder = ['excellent', 'good', 'playable', 'bad', 'unreachable'];

// Servers with an outcome, by grade; an unknown grade counts as unreachable.
// A server stopped before it finished has no outcome.
export function gradeCounts(servers, run = null) {
  const counts = { excellent: 0, good: 0, playable: 0, bad: 0, unreachable: 0 };
  let total = 0;
  for (const s of servers) {
    const state = shownState(run, s);
    if (state === 'stopped' || !(state === 'done' || state === 'fail' || s.sent > 0)) continue;
    const grade = Object.hasOwn(counts, s.grade) ? s.grade : 'unreachable';
    counts[grade]++;
    total++;
  }
  return { counts, total };
}

// `past`: a saved run, shown where it cannot be started again.
export function verdictText(best, counts, run = null, past = false) {
  if (!best) {
    if (!(run && run.stopped === true)) return t('vdNone');
    return t(past ? 'vdStoppedPast' : 'vdStopped');
  }
  const key = { excellent: 'vdExc', good: 'vdGood', playable: 'vdPlay' }[best.grade] || 'vdBad';
  const good = counts.excellent + counts.good;
  const parts = [t(key)];
  // A stopped run counts only the servers it finished, often not even its best
  // one: no count of good servers rather than one that reads as the game's.
  if (!(run && run.stopped === true)) parts.push(t('good_n')(fmt(good), good));
  if (best.loss >= 2) parts.push(t('vLoss'));
  if (best.jitter >= 10) parts.push(t('vJit'));
  return parts.join(' ');
}
