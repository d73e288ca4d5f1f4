// The stability test's reading of a run: ranking, the most stable region, the
// verdict, and the bars of a region's timeline.
import { t } from '../text/i18n.js';

const stabGradeColors = {
  stable: 'var(--great)',
  ok: 'var(--good)',
  unstable: 'var(--poor)',
  broken: 'var(--down)',
};

export function stabColor(grade) {
  return Object.hasOwn(stabGradeColors, grade) ? stabGradeColors[grade] : 'var(--mut)';
}

// Ranked: probed regions first, then higher score, then lower average.
export function stabRanked(servers) {
  const probed = (s) => (s.sent > 0 ? 1 : 0);
  return servers.slice().sort((a, b) => probed(b) - probed(a) || (b.score || 0) - (a.score || 0) || (a.avg || 0) - (b.avg || 0));
}

// The first probed and graded region of the ranking, or null.
export function stabBest(ranked) {
  return ranked.find((s) => s.sent > 0 && typeof s.grade === 'string' && s.grade !== '') || null;
}

export function stabVerdict(run, servers) {
  if (run.running) return t('stV_run');
  const probed = servers.filter((s) => s.sent > 0);
  if (!probed.length) return t('stV_run');
  const fine = probed.filter((s) => s.grade === 'stable' || s.grade === 'ok').length;
  if (fine === probed.length) return t('stV_good');
  return t(fine ? 'stV_some' : 'stV_all');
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
