// The stability test's reading of a run: ranking, the most stable region, the
// verdict, and the bars of a region's timeline.
import { prefixedText, t } from '../text/i18n.js';

const stabGradeColors = {
  stable: 'var(--great)',
  ok: 'var(--good)',
  unstable: 'var(--poor)',
  broken: 'var(--down)',
};

export function stabColor(grade) {
  return Object.hasOwn(stabGradeColors, grade) ? stabGradeColors[grade] : 'var(--mut)';
}

// Best first among the graded ones; a region without a grade after them.
const stabGradeOrder = ['stable', 'ok', 'unstable', 'broken'];

function gradeRank(grade) {
  const rank = stabGradeOrder.indexOf(grade);
  return rank < 0 ? stabGradeOrder.length : rank;
}

// Ranked: probed regions first, then by grade, then higher score, then lower
// average. The grade leads the score: an "ok" region with no loss must not
// stand behind an "unstable" one that happens to score higher.
export function stabRanked(servers) {
  const probed = (s) => (s.sent > 0 ? 1 : 0);
  return servers.slice().sort((a, b) => probed(b) - probed(a) || gradeRank(a.grade) - gradeRank(b.grade)
    || (b.score || 0) - (a.score || 0) || (a.avg || 0) - (b.avg || 0));
}

// The first probed and graded region of the ranking, or null.
export function stabBest(ranked) {
  return ranked.find((s) => s.sent > 0 && typeof s.grade === 'string' && s.grade !== '') || null;
}

// A region the test could not measure: ICMP missing where it is the only way in.
export function stabNoIcmp(server) {
  return server.state === 'fail' && server.error === 'no-icmp';
}

// What the regions show decides the words. Without a stable or acceptable
// region: outages everywhere point to the player's own line; no outage at all
// means loss and spikes spread over every route; both kinds get their own words.
export function stabVerdict(run, servers) {
  if (run.running) return t('stV_run');
  const probed = servers.filter((s) => s.sent > 0);
  if (!probed.length) {
    if (servers.length && servers.every(stabNoIcmp)) return t('stV_icmp');
    return t(run.stopped ? 'stV_stopped' : 'stV_none');
  }
  const fine = probed.filter((s) => s.grade === 'stable' || s.grade === 'ok').length;
  if (fine === probed.length) return t('stV_good');
  if (fine) return t('stV_some');
  const withOutages = probed.filter((s) => s.drops > 0).length;
  if (withOutages === probed.length) return t('stV_all');
  return t(withOutages ? 'stV_mixed' : 'stV_lossy');
}

// The status of a region: its grade as a pill, or why it has none; a reason
// instead of a verdict (`pill` false) reads as plain words.
export function stabStatus(server) {
  if (stabNoIcmp(server)) return { text: t('icmpHere'), color: 'var(--mut)', pill: false };
  if (server.state === 'stopped') return { text: t('stateStopped'), color: 'var(--mut)', pill: true };
  const graded = typeof server.grade === 'string' && server.grade !== '';
  if (!graded) return { text: '…', color: 'var(--mut)', pill: true };
  return { text: prefixedText('st_', server.grade), color: stabColor(server.grade), pill: true };
}

// One slot per 2 seconds of the whole test, more when more buckets came.
export function timelineSlots(duration, bucketCount) {
  return Math.max(Math.ceil((Number(duration) || 0) / 2), bucketCount);
}

// What a bucket shows, '' for a period without a probe; equal looks draw the same.
export function bucketLook(bucket) {
  return bucket && bucket.n > 0 ? [bucket.n, bucket.l, bucket.s].join(',') : '';
}

// A bucket's bar: three or more lost is an outage at full height, some lost
// 80 %, a spike 65 %, a clean period 45 % and faint.
export function timelineBar(bucket) {
  if (bucket.l >= 3) return { share: 1, color: 'var(--down)', alpha: 1 };
  if (bucket.l > 0) return { share: 0.8, color: 'var(--poor)', alpha: 1 };
  if (bucket.s > 0) return { share: 0.65, color: 'var(--fair)', alpha: 1 };
  return { share: 0.45, color: 'var(--great)', alpha: 0.55 };
}
