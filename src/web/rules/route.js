// The route check's reading of a trace: each hop's segment of the path, the
// biggest latency jump, the hop where loss starts, and the notes that say so.
import { fmt, t, wordText } from '../text/i18n.js';
import { serversOf } from './games.js';

// Each segment's text key and colour.
export const routeZones = {
  home: ['z_home', '#9be35a'],
  isp: ['z_isp', '#7d8396'],
  pre: ['z_pre', '#3aa0ff'],
  post: ['z_post', '#f5c045'],
  dest: ['z_dest', '#3ee08f'],
};

// Every region a game could trace: its test run's servers, its stability
// run's, then the catalogue's; the first entry of a code stays.
export function routeCandidates(game, testRun, stabRun) {
  const seen = new Map();
  const sources = [serversOf(testRun), serversOf(stabRun), Array.isArray(game.regions) ? game.regions : []];
  for (const list of sources) {
    for (const region of list) {
      if (!region || typeof region !== 'object' || typeof region.code !== 'string' || region.code === '') continue;
      if (!seen.has(region.code)) seen.set(region.code, { code: region.code, name: String(region.name ?? ''), cc: region.cc ? String(region.cc) : '' });
    }
  }
  return [...seen.values()];
}

export function lossColor(loss) {
  if (loss >= 10) return 'var(--down)';
  if (loss >= 3) return 'var(--poor)';
  if (loss > 0) return 'var(--fair)';
  return 'var(--great)';
}

function hopRecord(value) {
  const h = value && typeof value === 'object' ? value : {};
  const n = (x) => (Number.isFinite(Number(x)) ? Number(x) : 0);
  return {
    ttl: n(h.ttl), ip: typeof h.ip === 'string' ? h.ip : '', host: typeof h.host === 'string' ? h.host : '',
    private: h.private === true, sent: n(h.sent), recv: n(h.recv), loss: n(h.loss), last: n(h.last),
    avg: n(h.avg), best: n(h.best), worst: n(h.worst), dest: h.dest === true,
  };
}

// Loss at the destination that no answering hop carries on: where it can
// arise follows from what the hops show.
function unplacedLoss(responding, final, lastTTL, hidden) {
  const loss = fmt(final.loss);
  if (!responding.length) return t('rtAn_lossNoHops')(loss);
  // Loss on a hop that the hops after it do not show is the router limiting its answers.
  if (responding.some((h) => h.loss >= 3)) return t('rtAn_lossScattered')(loss, fmt(lastTTL));
  return t(hidden ? 'rtAn_lossHidden' : 'rtAn_lossLast')(loss, fmt(lastTTL));
}

// The page's reading of a trace: visible hops and silent tail, the biggest
// latency jump, each hop's segment, the problem hop and the notes.
export function routeAnalysis(run) {
  const trace = (Array.isArray(run.hops) ? run.hops : []).map(hopRecord).filter((h) => !h.dest).sort((a, b) => a.ttl - b.ttl);
  const final = hopRecord(run.final);
  const lastTTL = trace.reduce((top, h) => (h.recv > 0 ? Math.max(top, h.ttl) : top), 0);
  const visible = trace.filter((h) => h.ttl <= lastTTL);
  const tail = trace.filter((h) => h.ttl > lastTTL);
  const responding = visible.filter((h) => h.recv > 0);
  const answered = final.recv > 0;
  // Best times, so that one slow reply does not make a jump.
  const points = responding.map((hop) => ({ hop, best: hop.best }));
  if (answered) points.push({ hop: null, best: final.best });
  let jump = null;
  for (let i = 1; i < points.length; i++) {
    const rise = points[i].best - points[i - 1].best;
    if (rise > 0 && (!jump || rise > jump.rise)) jump = { from: points[i - 1].hop, to: points[i].hop, rise };
  }
  const big = !!jump && jump.rise >= 30;
  const zoneOf = (h) => {
    if (h.private) return h.ttl === 1 ? 'home' : 'isp';
    if (!big) return 'isp';
    return jump.to && h.ttl >= jump.to.ttl ? 'post' : 'pre';
  };
  const hidden = tail.length > 0 && run.reached !== true;
  const notes = [];
  let problem = null;
  const rounds = Number(run.round) || 0;
  // A trace reads its diagnosis from the fifth round on; a stopped one reads
  // what its rounds measured, however few.
  const stopped = run.stopped === true;
  if (stopped && rounds === 0) notes.push(t('rtAn_stopped'));
  if (rounds >= 5 || (stopped && rounds > 0)) {
    if (!answered) {
      notes.push(t('rtAn_dead'));
    } else if (final.loss >= 3) {
      problem = responding.find((h, i) => h.loss >= 3
        && responding.slice(i + 1).every((later) => later.loss >= Math.min(h.loss, final.loss) / 2)) || null;
      if (problem && problem.ttl === 1) notes.push(t('rtAn_home'));
      else if (problem) notes.push(t('rtAn_loss')(fmt(problem.ttl), t(routeZones[zoneOf(problem)][0]), fmt(final.loss)));
      else notes.push(unplacedLoss(responding, final, lastTTL, hidden));
    } else {
      notes.push(t('rtAn_ok')(fmt(final.avg), fmt(final.loss)));
      if (responding.some((h) => h.loss >= 10)) notes.push(t('rtAn_rl'));
    }
    if (big) {
      const rise = fmt(Math.round(jump.rise));
      if (!jump.to && tail.length) notes.push(t('rtAn_jumpHidden')(fmt(jump.from.ttl), rise));
      else notes.push(t('rtAn_jump')(fmt(jump.from.ttl), jump.to ? fmt(jump.to.ttl) : t('rtSrvShort'), rise));
    }
    if (hidden) notes.push(t('rtAn_hidden')(fmt(lastTTL + 1)));
    if (run.via === 'TCP') notes.push(t('rtAn_tcp'));
  }
  const scale = 1.05 * Math.max(50, ...responding.map((h) => h.worst), final.worst);
  return {
    visible, tail, final, lastTTL, hidden, jump: big ? jump : null, zoneOf, problem, notes, scale, stopped,
  };
}

// A trace's error in words; a word we have no text for as it came. A past
// trace (`past`) is read where no server test can be started, so it asks for none.
export function routeErrorText(error, past = false) {
  const known = {
    dns: 'rtErr_dns', 'no-icmp': 'rtErr_icmp', 'no-ipv4': 'rtErr_ipv4', 'unknown-server': past ? 'rtErr_unknownPast' : 'rtErr_unknown',
  };
  return Object.hasOwn(known, error) ? t(known[error]) : wordText(String(error));
}
