// The pre-check's reading of a run: a provisional verdict per region while it
// goes on, then the program's verdicts ranked, and what the summary says.
import { fmt, prefixedText, t } from '../text/i18n.js';

// In ranking order.
export const preVerdicts = ['ready', 'ok_noudp', 'udp_unknown', 'udp_unstable', 'unstable', 'no_icmp', 'udp_blocked', 'rejected', 'unreachable'];
const preColors = {
  ready: 'var(--great)',
  ok_noudp: 'var(--good)',
  udp_unknown: 'var(--fair)',
  udp_unstable: 'var(--fair)',
  unstable: 'var(--poor)',
  no_icmp: 'var(--mut)',
  udp_blocked: 'var(--down)',
  rejected: '#ff3b5c',
  unreachable: 'var(--down)',
};

export function preColor(verdict) {
  return Object.hasOwn(preColors, verdict) ? preColors[verdict] : 'var(--mut)';
}

export function preLabel(verdict) {
  return prefixedText('v_', verdict);
}

// Why a path could not be probed, in words; a word we have no text for as it came.
export function pathErrorText(error) {
  return prefixedText('pathErr_', error);
}

// The words under a verdict once the run has ended; '' for a verdict we do not know.
// A region whose UDP check could not run says why; one without a UDP path
// speaks of normal ping alone, since no UDP was sent to it.
export function preDescription(server, verdict) {
  if (!preVerdicts.includes(verdict)) return '';
  const u = probeStat(server.udp);
  if (verdict === 'udp_unknown') {
    return t('vd_udp_unknown')(u.error ? pathErrorText(u.error) : t('pathErr_unknown'));
  }
  if (u.na && verdict === 'unstable') {
    const b = probeStat(server.base);
    return t('vd_unstable_noudp')(fmt(b.loss), b.outages > 0 ? fmt(b.outages) : '');
  }
  if (u.na && verdict === 'unreachable') return t('vd_unreachable_noudp');
  return t('vd_' + verdict);
}

// One path's figures with every count a number, whatever arrived.
export function probeStat(value) {
  const p = value && typeof value === 'object' ? value : {};
  const n = (x) => (Number.isFinite(Number(x)) ? Number(x) : 0);
  return {
    sent: n(p.sent), recv: n(p.recv), loss: n(p.loss), avg: n(p.avg), outages: n(p.outages),
    timeout: n(p.timeout), refused: n(p.refused), unreach: n(p.unreach),
    from: typeof p.from === 'string' ? p.from : '', na: p.na === true,
    error: typeof p.error === 'string' ? p.error : '',
  };
}

// Explicit rejections make up at least half of what was lost.
function rejecting(p) {
  const rejections = p.refused + p.unreach;
  return rejections >= 3 && 2 * rejections >= p.sent - p.recv;
}

// The verdict the page gives while the run goes on; '' for none yet. A path
// counts as rejected only when, besides, fewer than half of its probes were answered.
export function liveVerdict(server) {
  const u = probeStat(server.udp);
  const b = probeStat(server.base);
  // Known from the start: nothing will be sent to this region.
  if (b.error === 'no-icmp') return 'no_icmp';
  if (!(u.sent > 0) && !(b.sent > 0) && !u.error) return '';
  const rejected = (p) => rejecting(p) && 2 * p.recv < p.sent;
  if ((!u.na && rejected(u)) || rejected(b)) return 'rejected';
  // The UDP check could not run: only the base path can tell more.
  if (u.error) return b.recv === 0 && b.sent >= 4 ? 'unreachable' : 'udp_unknown';
  if (u.na) {
    if (b.recv === 0 && b.sent >= 4) return 'unreachable';
    if (b.loss >= 3 || b.outages > 0) return 'unstable';
    return b.recv > 0 ? 'ok_noudp' : '';
  }
  if (u.recv === 0 && b.recv === 0 && u.sent >= 4) return 'unreachable';
  if ((u.recv === 0 && u.sent >= 4) || (u.loss >= 40 && b.recv > 0 && b.loss < 10)) return 'udp_blocked';
  if (u.loss >= 3 || u.outages > 0) {
    return b.recv > 0 && b.loss < 10 && b.loss + 2 < u.loss ? 'udp_unstable' : 'unstable';
  }
  return u.recv > 0 ? 'ready' : '';
}

// Each server with the verdict it shows: provisional while the run goes on,
// the program's after. After the run: verdict rank (an unknown one first),
// then the average of the UDP path, or of the base path where there is no UDP path.
export function preRows(servers, running) {
  const shown = servers.map((server) => ({
    server,
    shown: running ? liveVerdict(server) : String(server.verdict ?? ''),
  }));
  if (running) return shown;
  const rank = (s) => preVerdicts.indexOf(s.shown);
  const average = (s) => {
    const u = probeStat(s.server.udp);
    return u.na ? probeStat(s.server.base).avg : u.avg;
  };
  return shown.sort((a, b) => rank(a) - rank(b) || average(a) - average(b));
}

// The summary of an ended run from its ranked rows: the best region (or null)
// and the message, '' when there is nothing to add. Regions whose UDP check
// could not run were not tested over UDP and are never the best.
export function preOutcome(ordered) {
  const best = ordered.find((s) => s.shown === 'ready') || ordered.find((s) => s.shown === 'ok_noudp') || null;
  const tested = ordered.filter((s) => {
    const u = probeStat(s.server.udp);
    return !u.na && !u.error && s.shown !== 'udp_unknown';
  });
  const impaired = tested.filter((s) => s.shown === 'udp_blocked' || s.shown === 'udp_unstable');
  let message = best ? [] : [t('preNone')];
  if (ordered.some((s) => s.shown === 'rejected')) message.push(t('preRej'));
  if (tested.length && impaired.length === tested.length) message = [t('preAllUdp')];
  else if (impaired.length) message.push(t('preSome'));
  if (ordered.some((s) => s.shown === 'udp_unknown')) message.push(t('preUdpUnknown'));
  return { best, message: message.join(' ') };
}
