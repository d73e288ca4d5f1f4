// The dashboard's reading of the monitor's per-target figures: totals, the
// overall verdict and advice, and the colours of statuses and scores.
import { fmt, t } from '../text/i18n.js';

// Status words and the colour each is drawn in: a theme property or a fixed shade.
const statusColors = {
  great: 'var(--great)',
  good: 'var(--good)',
  fair: 'var(--fair)',
  poor: 'var(--poor)',
  down: 'var(--down)',
  pending: '#555',
  idle: '#444',
  'dns-fail': 'var(--down)',
};

export function statusColor(status) {
  return Object.hasOwn(statusColors, status) ? statusColors[status] : 'var(--mut)';
}

export function scoreColor(score) {
  if (score >= 80) return 'var(--great)';
  if (score >= 60) return 'var(--good)';
  if (score >= 35) return 'var(--fair)';
  return 'var(--poor)';
}

// A target not probed yet has no score; counting its 0 would call every
// start a poor connection until the first results come in.
export function aggregate(entries) {
  let sent = 0;
  let recv = 0;
  let timeouts = 0;
  let scoreSum = 0;
  let probed = 0;
  let replied = 0;
  let avgSum = 0;
  let jitterSum = 0;
  for (const s of entries) {
    sent += s.sent || 0;
    recv += s.recv || 0;
    timeouts += s.timeouts || 0;
    if (s.sent > 0) {
      probed++;
      scoreSum += s.score || 0;
    }
    if (s.recv > 0) {
      replied++;
      avgSum += s.avg;
      jitterSum += s.jitter;
    }
  }
  return {
    avg: replied ? avgSum / replied : NaN,
    jitter: replied ? jitterSum / replied : NaN,
    loss: sent ? ((sent - recv) / sent) * 100 : NaN,
    timeouts,
    score: probed ? Math.round(scoreSum / probed) : NaN,
  };
}

// A group card's totals and how many of its hosts fail their lookup: the live
// counters leave those hosts out, so the totals alone would read as "not
// measured yet". The note is empty when none fails.
export function groupSummary(stats, group) {
  const entries = stats.filter((s) => s.group === group);
  const dnsFailed = entries.filter((s) => s.status === 'dns-fail').length;
  const note = dnsFailed ? t('gDns')(fmt(dnsFailed), fmt(entries.length)) : '';
  return { ...aggregate(entries), dnsFailed, note };
}

function advice(all, stats) {
  const tips = [];
  if (all.loss > 5) tips.push(t('tLoss'));
  if (all.jitter > 20) tips.push(t('tJit'));
  if (all.avg > 150) tips.push(t('tPing'));
  const ir = aggregate(stats.filter((s) => s.group === 'ir'));
  const intl = aggregate(stats.filter((s) => s.group === 'intl'));
  // International targets not probed yet are not degraded, only not measured.
  const intlMeasured = !Number.isNaN(intl.score);
  if (ir.score > 60 && intlMeasured && (intl.loss > 30 || Number.isNaN(intl.avg))) tips.push(t('tIntl'));
  if (!tips.length) tips.push(t('tOk'));
  return tips.join(' ');
}

function verdictKey(score) {
  if (score >= 80) return 'vGreat';
  if (score >= 60) return 'vGood';
  if (score >= 35) return 'vFair';
  return 'vPoor';
}

// A host given as an IPv4 or IPv6 address needs no lookup.
const isAddress = (host) => /^\d{1,3}(\.\d{1,3}){3}$/.test(String(host)) || String(host).includes(':');

// When most names fail their lookup the scores say little: what the targets
// given by address do tells a resolver that is down or filtered ('dns') from
// a line that is down ('none'). Null while that cannot be told yet.
export function lookupCase(stats) {
  const named = stats.filter((s) => !isAddress(s.host));
  const failed = named.filter((s) => s.status === 'dns-fail').length;
  if (!named.length || failed * 2 <= named.length) return null;
  if (stats.some((s) => s.recv > 0 && s.status !== 'down')) return 'dns';
  const byAddress = stats.filter((s) => isAddress(s.host));
  // An address not tried yet may still answer.
  if (byAddress.some((s) => !(s.sent > 0))) return null;
  return 'none';
}

// The score card's verdict and advice for the monitor's state and its totals.
export function verdict(monitor, all) {
  const broken = lookupCase(monitor.stats);
  if (broken === 'dns') return { verdict: t('vDns'), tip: t('tDns') };
  if (broken === 'none') return { verdict: t('vNone'), tip: t('tNone') };
  const hasScore = !Number.isNaN(all.score);
  if (!monitor.running && !hasScore) return { verdict: t('ready'), tip: t('readysub') };
  if (!hasScore) return { verdict: t('measuring'), tip: t('wait') };
  return { verdict: t(verdictKey(all.score)), tip: advice(all, monitor.stats) };
}

export function clockText(seconds) {
  const total = Math.max(0, Math.floor(Number(seconds) || 0));
  const pad = (n) => String(n).padStart(2, '0');
  return pad(Math.floor(total / 60)) + ':' + pad(total % 60);
}

// The tabs: all, then each group in order of first appearance.
export function tabNames(stats) {
  const groups = [];
  for (const s of stats) if (!groups.includes(s.group)) groups.push(s.group);
  return ['all', ...groups];
}

// Table order: best score first, the monitor's order among equals.
export function tableOrder(stats) {
  const rows = stats.map((s, i) => ({ s, i }));
  rows.sort((a, b) => (b.s.score || 0) - (a.s.score || 0) || a.i - b.i);
  return rows.map(({ s }) => s);
}
