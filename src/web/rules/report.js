// The CSV report: the monitor's totals and targets, and the speed test once
// one has measured something.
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
  const figure = (v) => (v === undefined || v === null ? '' : v);
  const lossPercent = typeof r.loss === 'number' && Number.isFinite(r.loss) ? Math.round(r.loss * 1000) / 10 : '';
  const quality = r.quality && typeof r.quality === 'object' ? r.quality : {};
  return [
    '',
    'Speed server,Mbps,Bytes,Secs,Idle ms,Loaded ms,Bloat ms,Grade,Upload Mbps,Upload loaded ms,Jitter ms,'
      + 'Ping loss %,Streams,Upload streams,Uncertain,Gaming,Streaming,Calls,Error,Upload error',
    csvRow([
      r.server ?? r.src ?? '', figure(r.mbps), figure(r.bytes), figure(r.secs), figure(r.idle), figure(r.loaded),
      figure(r.bloat), figure(r.grade), figure(r.upMbps), figure(r.upLoaded), figure(r.jitter), lossPercent,
      figure(r.streams), figure(r.upStreams), figure(r.uncertain), figure(quality.gaming), figure(quality.streaming),
      figure(quality.calls), figure(r.error), figure(r.upError),
    ]),
  ];
}

// The whole file but its byte-order mark; `now` is when it is written, by the
// program of that version.
export function reportText(stats, speedResult, now, version) {
  const all = aggregate(stats);
  const lines = [
    // The date may hold a comma: the title stays one field.
    csvField(`OSPRELL LinkWeft Report — ${now.toLocaleString()} — version ${version}`),
    `Score: ${all.score} | Avg: ${all.avg.toFixed(1)}ms | Jitter: ${all.jitter.toFixed(1)}ms | Loss: ${all.loss.toFixed(1)}% | Timeouts: ${all.timeouts}`,
    '',
    'Name,Group,Host,IP,DNS ms,Avg,Min,Max,P95,Jitter,Loss %,Sent,Timeouts,Score',
  ];
  for (const s of stats) {
    lines.push(csvRow([
      s.name, s.group, `${s.host}:${s.port}`, s.ip, s.dns, s.avg, s.min, s.max, s.p95, s.jitter, s.loss, s.sent,
      s.timeouts, s.score,
    ]));
  }
  lines.push(...speedReportLines(speedResult));
  return lines.map((line) => line + '\n').join('');
}
