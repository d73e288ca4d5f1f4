// The CSV report: the monitor's totals and targets, and the speed test once
// one has measured something.
import { t } from '../text/i18n.js';
import { aggregate } from './monitor.js';
import { measuredSpeed } from './speed.js';

// One report field. A comma, quote or line break puts it in quotes with its
// quotes doubled, so a target's name cannot split its row. A text that a
// spreadsheet would take for a formula (a name such as "=1+1") gets an
// apostrophe in front, inside quotes, so it is shown as the text it is;
// numbers are written as they came, a negative one included.
export function csvField(value) {
  const text = String(value);
  if (typeof value !== 'number' && /^[=+\-@\t\r]/.test(text)) return '"\'' + text.replace(/"/g, '""') + '"';
  return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
}

const csvRow = (fields) => fields.map(csvField).join(',');

// The speed test's lines of the report, once one has measured something: the
// program's answer or its state at the end of a test (which names the source
// "src" and leaves out what was not measured).
function speedReportLines(result) {
  const r = measuredSpeed(result);
  if (!r) return [];
  const figure = (v) => (v === undefined || v === null || (typeof v === 'number' && !Number.isFinite(v)) ? '' : v);
  const lossPercent = typeof r.loss === 'number' && Number.isFinite(r.loss) ? Math.round(r.loss * 1000) / 10 : '';
  const quality = r.quality && typeof r.quality === 'object' ? r.quality : {};
  return [
    '',
    csvRow(t('csvSpeedColumns')),
    csvRow([
      r.server ?? r.src ?? '', figure(r.mbps), figure(r.bytes), figure(r.secs), figure(r.idle), figure(r.loaded),
      figure(r.bloat), figure(r.grade), figure(r.upMbps), figure(r.upLoaded), figure(r.jitter), lossPercent,
      figure(r.streams), figure(r.upStreams), figure(r.uncertain), figure(quality.gaming), figure(quality.streaming),
      figure(quality.calls), figure(r.error), figure(r.upError),
    ]),
  ];
}

// A total with one decimal and its unit, or a dash when nothing was measured.
const total = (value, unit = '') => (Number.isFinite(value) ? value.toFixed(1) + unit : '—');

// A target's row: a figure of replies only once it has replied, its loss and
// score only once it was probed, so that a target whose name did not resolve
// does not read as a perfect one.
function targetRow(s) {
  const replied = s.recv > 0;
  const probed = s.sent > 0;
  const ofReplies = (value) => (replied ? value : '—');
  return csvRow([
    s.name, s.group, `${s.host}:${s.port}`, s.ip, s.dns, ofReplies(s.avg), ofReplies(s.min), ofReplies(s.max),
    ofReplies(s.p95), ofReplies(s.jitter), probed ? s.loss : '—', s.sent, s.timeouts, probed ? s.score : '—', t(s.status),
  ]);
}

// The whole file but its byte-order mark, its words in the page's language;
// `now` is when it is written, by the program of that version.
export function reportText(stats, speedResult, now, version) {
  const all = aggregate(stats);
  const lines = [
    // The date may hold a comma: the title stays one field.
    csvField(t('csvTitle')(now.toLocaleString(), version)),
    t('csvTotals')(Number.isFinite(all.score) ? all.score : '—', total(all.avg, 'ms'), total(all.jitter, 'ms'),
      total(all.loss, '%'), all.timeouts),
    '',
    csvRow(t('csvColumns')),
  ];
  for (const s of stats) lines.push(targetRow(s));
  lines.push(...speedReportLines(speedResult));
  return lines.map((line) => line + '\n').join('');
}
