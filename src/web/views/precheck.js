// The pre-check panel of the open game: clock and progress, one row per region
// with its UDP and base paths, provisional verdicts while the run goes on, the
// program's verdicts, ranking and summary once it has ended.
import { $, el, setText } from '../core/dom.js';
import { gl, gpoll, preRunOf } from '../core/lab.js';
import { serversOf, viaText } from '../rules/games.js';
import {
  pathErrorText, preColor, preDescription, preLabel, preOutcome, preRows, probeStat,
} from '../rules/precheck.js';
import {
  fmt, lang, minSec, t,
} from '../text/i18n.js';
import { icon, iconText } from './icons.js';
import { startOrStop } from './regions.js';
import { clockAndProgress, panelFrame, timedParts } from './panel.js';
import { keepRows } from './rows.js';
import { ccChip, pill } from './widgets.js';

const prePanel = { marker: null, parts: null, rows: new Map(), summaryKey: null };

// A newly opened game builds the panel anew.
export function forgetPrePanel() {
  prePanel.marker = null;
}

export function togglePreCheck() {
  if (!gl.open) return;
  const run = preRunOf(gl.open);
  const running = !!(run && run.running);
  const request = startOrStop(running, '/api/pre', { secs: 25 });
  if (!request) return;
  request.catch(() => {}).then(() => {
    if (!running) $('gPre').hidden = false;
    gpoll();
  });
}

function buildPreFrame() {
  const { clock, progress, bar } = clockAndProgress();
  const summary = el('div', 'pnl-summary');
  const rows = panelFrame($('gPre'), {
    title: t('preTitle'), note: clock, above: [progress], hint: t('preHint'), below: [summary],
    columns: { rowClass: 'pre-row', prefix: 'pc', titles: t('preCols') },
  });
  prePanel.parts = { clock, bar, summary, rows };
  prePanel.rows.clear();
  prePanel.summaryKey = null;
}

function pathCell(p, via) {
  const cell = el('div', 'pre-path');
  if (p.na) {
    cell.append(el('span', 'muted', t('na')));
    return cell;
  }
  // A path that could not be probed says why instead of waiting for figures.
  if (p.error && !(p.sent > 0)) {
    cell.append(el('div', 'muted small pre-err', pathErrorText(p.error)));
    return cell;
  }
  const sent = p.sent > 0;
  if (sent) {
    const bar = el('div', 'pre-bar');
    const got = el('i');
    got.style.width = Math.min(100, (p.recv / p.sent) * 100) + '%';
    bar.append(got);
    cell.append(bar);
  }
  const loss = el('span', 'num pre-loss', sent ? fmt(p.loss) + '%' : '…');
  if (sent) loss.style.color = p.loss >= 3 ? 'var(--poor)' : 'var(--great)';
  cell.append(loss);
  const facts = [];
  if (p.recv > 0) facts.push(el('span', 'num', fmt(p.avg) + 'ms'));
  if (p.outages > 0) facts.push(fmt(p.outages) + ' ' + t('outagesShort'));
  if (via) facts.push(el('span', 'mono', via));
  if (p.timeout > 0) facts.push(t('toShort') + ' ' + fmt(p.timeout));
  if (facts.length) {
    const line = el('div', 'muted small');
    facts.forEach((fact, i) => line.append(...(i ? [' · ', fact] : [fact])));
    cell.append(line);
  }
  const rejections = p.refused + p.unreach;
  if (rejections > 0) {
    const line = el('div', 'small pre-rej');
    line.append(icon('refused'), t('rejShort') + ' ' + fmt(rejections));
    if (p.from) line.append(' · ' + t('unrFrom') + ' ', el('span', 'mono', p.from));
    cell.append(line);
  }
  return cell;
}

function fillPreRow(row, server, verdict, ended) {
  const u = probeStat(server.udp);
  const b = probeStat(server.base);
  const via = viaText(typeof server.baseVia === 'string' ? server.baseVia : '');
  const key = JSON.stringify([lang, server.cc, server.name, server.kind, u, b, via, verdict, ended]);
  if (row.dataset.key === key) return;
  row.dataset.key = key;
  const region = el('div', 'pc0 pnl-region');
  const top = el('div', 'r-top');
  const name = el('span', 'r-name', String(server.name ?? ''));
  name.dir = 'auto';
  top.append(ccChip(server.cc), name);
  const kind = el('span', 'kind' + (server.kind === 'direct' ? ' direct' : ''), t(String(server.kind ?? '')));
  const sub = el('div', 'r-sub');
  sub.append(kind);
  region.append(top, sub);
  const udp = pathCell(u, '');
  udp.classList.add('pc1');
  const base = pathCell(b, via);
  base.classList.add('pc2');
  const result = el('div', 'pc3');
  if (verdict) {
    result.append(pill(preLabel(verdict), preColor(verdict)));
    const description = ended ? preDescription(server, verdict) : '';
    if (description) result.append(el('div', 'muted small pre-desc', description));
  } else {
    result.append(pill('…', 'var(--mut)'));
  }
  row.replaceChildren(region, udp, base, result);
}

function preSummary(run, ordered) {
  if (run.error) {
    return [el('div', 'warn', run.error === 'steam-unreachable' ? t('steamErr') : String(run.error))];
  }
  const body = [];
  if (!run.running && ordered.length) {
    const { best, message } = preOutcome(ordered);
    const box = el('div', 'pnl-best');
    if (run.stopped === true) box.append(el('p', 'pnl-prov', t('provNote')));
    if (best) {
      const color = preColor(best.shown);
      const name = el('div', 'pnl-best-name', String(best.server.name ?? ''));
      name.dir = 'auto';
      name.style.color = color;
      const u = probeStat(best.server.udp);
      // A region without a UDP path has no UDP figures to show, not a loss of 0 %.
      const figures = u.na ? 'UDP ' + t('na') : 'UDP ' + fmt(u.avg) + 'ms · ' + fmt(u.loss) + '%';
      const line = el('div', 'pnl-best-line');
      line.append(pill(preLabel(best.shown), color), el('span', 'num muted', figures));
      box.append(el('div', 'muted small', t('preBest')), name, line);
    }
    if (message) box.append(el('p', 'pnl-msg', message));
    body.push(box);
  }
  if (gl.open === 'pubg') body.push(el('p', 'muted small pnl-note', t('prePubg')));
  return body;
}

export function preRender(game) {
  const run = preRunOf(game.id);
  const running = !!(run && run.running);
  const button = $('gdPre');
  iconText(button, running ? 'stop' : 'target', t(running ? 'preStop' : 'preBtn'));
  button.classList.toggle('stop', running);
  const panel = $('gPre');
  panel.hidden = !run;
  if (!run) return;
  const { clock, bar, summary, rows } = timedParts(prePanel, game.id, buildPreFrame);
  const elapsed = Number(run.elapsed) || 0;
  const secs = Number(run.secs) || 0;
  if (!running && run.stopped === true) {
    setText(clock, t('stoppedAt')(minSec(elapsed), minSec(secs)));
  } else {
    const clockText = fmt(run.elapsed) + ' / ' + fmt(run.secs);
    if (clock.textContent !== clockText + (lang === 'fa' ? ' ث' : ' s')) {
      // The figures keep their order inside Persian; the unit follows them.
      clock.replaceChildren(el('span', 'num', clockText), lang === 'fa' ? ' ث' : ' s');
    }
  }
  bar.style.width = (secs > 0 ? Math.min(100, (elapsed / secs) * 100) : 0) + '%';

  const servers = serversOf(run);
  const ordered = preRows(servers, running);
  const summaryKey = JSON.stringify([run.error, running, run.stopped === true, gl.open, ordered.map((s) => [s.server.code, s.shown, s.server.name, s.server.udp])]);
  if (summaryKey !== prePanel.summaryKey) {
    prePanel.summaryKey = summaryKey;
    summary.replaceChildren(...preSummary(run, ordered));
  }
  // An error leaves the rows as they were.
  if (run.error) return;
  keepRows(rows, prePanel.rows, ordered, (s) => String(s.server.code), (row, s) => fillPreRow(row, s.server, s.shown, !running), 'pre-row');
}
