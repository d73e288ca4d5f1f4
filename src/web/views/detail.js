// The detail of one game: header, start and stop of its server test, the
// best-server card with verdict and tip, and the sortable server rows.
import { $, el, setText } from '../core/dom.js';
import {
  gameById, gl, gpoll, openGameRecord, openGameWith, redrawLab, runOf,
} from '../core/lab.js';
import {
  bestOf, genreLabel, gradeColor, gradeCounts, gradeLabel, gradeOrder, orderServers, provisional, regionCountText,
  serversOf, shownState, stateWord, verdictText, viaText,
} from '../rules/games.js';
import { fmt, lang, t, when } from '../text/i18n.js';
import { tipOf } from '../text/tips.js';
import { artwork, setGameColors } from './art.js';
import { iconText } from './icons.js';
import { forgetPrePanel, preRender, togglePreCheck } from './precheck.js';
import {
  renderPick, showRegions, startOrStop, updatePickPings,
} from './regions.js';
import { forgetRoutePanel, routeButton, routeRender } from './route.js';
import { forgetStabPanel, stabRender, toggleStability } from './stability.js';
import { ccChip, gradeDot, pill } from './widgets.js';

const rowParts = new Map();
let bestMarker = null;
const sortModes = [['score', 'sortScore'], ['ping', 'sortPing'], ['name', 'sortName']];
const rowHeadings = ['#', 'thServer', 'thSamples', 'thPing', 'thJit', 'thLoss', 'P95', 'thGrade'];
const sampleBars = 24;
const noReplyColor = '#3a4054';

export function openGame(id, past = null) {
  const game = gameById(id);
  if (!game) return;
  gl.open = id;
  gl.past = past;
  $('gdet').classList.toggle('past', !!past);
  showRegions(id);
  forgetPrePanel();
  forgetStabPanel();
  forgetRoutePanel();
  $('gStab').replaceChildren();
  $('gRoute').replaceChildren();
  $('gRoute').hidden = true;
  $('ghub').hidden = true;
  $('gdet').hidden = false;
  setGameColors($('gdet'), game);
  rowParts.clear();
  $('gRows').replaceChildren();
  bestMarker = null;
  drawHeader();
  renderPick();
  updateDetail();
  window.scrollTo({ top: 0, behavior: 'smooth' });
}

function closeGame() {
  gl.open = null;
  gl.past = null;
  $('gdet').classList.remove('past');
  $('gdet').hidden = true;
  $('ghub').hidden = false;
}

function limitsChip(game) {
  const chip = el('span', 'chip');
  const thr = Array.isArray(game.thr) ? game.thr : [];
  ['gr_excellent', 'gr_good', 'gr_playable'].forEach((key, i) => {
    if (i) chip.append(' · ');
    chip.append(t(key) + ' < ', el('span', 'num', fmt(thr[i]) + 'ms'));
  });
  return chip;
}

export function drawHeader() {
  const game = openGameRecord();
  if (!game) return;
  setGameColors($('gdHead'), game);
  $('gdArt').replaceChildren(artwork(game, 'hero'));
  setText($('gdGenre'), genreLabel(game.genre));
  setText($('gdName'), String(game.name ?? ''));
  const count = el('span', 'chip own', regionCountText(game));
  const probes = el('span', 'chip', gl.icmp ? 'ICMP + TCP' : 'TCP');
  probes.dir = 'ltr';
  $('gdChips').replaceChildren(count, probes, limitsChip(game));
}

function underSingleTest() {
  return !!gl.gt.running && gl.gt.current === gl.open && gl.gt.mode === 'single';
}

function toggleGameTest() {
  if (!gl.open) return;
  const request = startOrStop(underSingleTest(), '/api/gt', { pings: Number($('gPings').value) });
  if (request) request.catch(() => {}).then(gpoll);
}

export function buildServerList() {
  const sorts = sortModes.map(([mode, key]) => {
    const button = el('button', 'sort', t(key));
    button.type = 'button';
    button.dataset.sort = mode;
    button.addEventListener('click', () => {
      gl.sort = mode;
      redrawLab();
    });
    return button;
  });
  $('gSort').replaceChildren(...sorts);
  $('gRowsHead').replaceChildren(...rowHeadings.map((key, i) => el('div', 'c' + i, t(key))));
  rowParts.clear();
  $('gRows').replaceChildren();
}

function buildRow() {
  const row = el('div', 'srow');
  const rank = el('div', 'c0 r-rank');
  const server = el('div', 'c1 r-srv');
  const cc = el('span', 'cc');
  const name = el('span', 'r-name');
  name.dir = 'auto';
  const top = el('div', 'r-top');
  top.append(cc, name);
  const kind = el('span', 'kind');
  const ip = el('span', 'mono r-ip');
  const via = el('span', 'mono r-via');
  const rej = el('span', 'r-rej');
  // Where the route panel puts its button for this server.
  const route = el('span', 'slot r-route');
  const sub = el('div', 'r-sub');
  sub.append(kind, ip, via, rej, route);
  server.append(top, sub);
  const samples = el('div', 'c2 r-samples');
  for (let i = 0; i < sampleBars; i++) samples.append(el('i'));
  const pingCell = el('div', 'c3 r-ping');
  const bar = el('div', 'pbar');
  const fill = el('i');
  bar.append(fill);
  const ping = el('span', 'num');
  pingCell.append(ping, bar);
  const jit = el('div', 'c4 num');
  const loss = el('div', 'c5 num');
  const p95 = el('div', 'c6 num');
  const status = el('div', 'c7');
  const state = el('span', 'pill');
  status.append(state);
  row.append(rank, server, samples, pingCell, jit, loss, p95, status);
  const parts = {
    row, rank, cc, name, kind, ip, via, rej, samples, fill, ping, jit, loss, p95, state, samplesKey: '', lookKey: '', code: '',
  };
  route.append(routeButton(() => parts.code));
  return parts;
}

function fillSamples(parts, s, color, cap) {
  const list = Array.isArray(s.samples) ? s.samples.slice(-sampleBars) : [];
  const key = list.join(',') + color + cap;
  if (key === parts.samplesKey) return;
  parts.samplesKey = key;
  const bars = parts.samples.children;
  for (let i = 0; i < sampleBars; i++) {
    const bar = bars[i];
    const v = list[i];
    if (v === undefined) {
      bar.className = '';
      bar.style.height = '0';
      continue;
    }
    const lost = !(v >= 0);
    bar.className = lost ? 'lost' : '';
    bar.style.height = (lost ? 100 : Math.max(8, Math.min(100, (v / cap) * 100))) + '%';
    bar.style.background = lost ? '' : color;
  }
}

// `state`: the server's state as shown (a server cut off by a stop reads "stopped").
function fillRow(parts, s, state, rank, isBest, cap) {
  const replied = s.recv > 0;
  // A server stopped before its first reply has no loss to speak of.
  const sent = s.sent > 0 && (replied || state !== 'stopped');
  const color = replied ? gradeColor(s.grade) : noReplyColor;
  const look = [state, isBest, color].join('|');
  if (look !== parts.lookKey) {
    parts.lookKey = look;
    parts.row.className = 'srow st-' + state + (isBest ? ' best' : '');
    parts.row.style.setProperty('--row', color);
  }
  setText(parts.rank, rank);
  setText(parts.cc, s.cc ? String(s.cc) : '--');
  setText(parts.name, String(s.name ?? ''));
  setText(parts.kind, t(String(s.kind ?? '')));
  parts.kind.className = 'kind' + (s.kind === 'direct' ? ' direct' : '');
  setText(parts.ip, String(s.ip ?? ''));
  setText(parts.via, viaText(s.via));
  const rejected = (Number(s.refused) || 0) + (Number(s.unreach) || 0);
  if (rejected > 0) iconText(parts.rej, 'refused', t('srvRej')(fmt(rejected)));
  else setText(parts.rej, '');
  fillSamples(parts, s, color, cap);
  parts.fill.style.transform = `scaleX(${replied ? Math.min(1, Math.max(0, s.avg / cap)) : 0})`;
  if (!replied && sent) iconText(parts.ping, 'cross');
  else setText(parts.ping, replied ? fmt(s.avg) : '—');
  setText(parts.jit, replied ? fmt(s.jitter) : '—');
  setText(parts.p95, replied ? fmt(s.p95) : '—');
  setText(parts.loss, sent ? fmt(s.loss) + '%' : '—');
  parts.loss.classList.toggle('bad', sent && s.loss >= 2);
  const { word, color: wordColor } = stateWord(state, replied, s.grade);
  setText(parts.state, word);
  parts.state.style.setProperty('--pill', wordColor);
}

function updateRows(game, run) {
  const servers = serversOf(run);
  const thr = Array.isArray(game.thr) ? game.thr : [];
  const cap = (Number(thr[2]) || 100) * 1.6;
  const { mode, list } = orderServers(run, servers, gl.sort);
  const best = run && run.done ? bestOf(run) : null;
  const codes = new Set(list.map((s) => String(s.code)));
  for (const [code, parts] of rowParts) {
    if (!codes.has(code)) {
      parts.row.remove();
      rowParts.delete(code);
    }
  }
  const container = $('gRows');
  const ordered = [];
  list.forEach((s, i) => {
    const code = String(s.code);
    let parts = rowParts.get(code);
    if (!parts) {
      parts = buildRow();
      parts.code = code;
      rowParts.set(code, parts);
    }
    const rank = mode === 'score' || mode === 'ping' ? fmt(i + 1) : '·';
    fillRow(parts, s, shownState(run, s), rank, s === best, cap);
    ordered.push(parts.row);
  });
  // Rows keep their elements; they only move when the order changed.
  const current = container.children;
  let same = current.length === ordered.length;
  for (let i = 0; same && i < ordered.length; i++) same = current[i] === ordered[i];
  if (!same) container.append(...ordered);
}

function updateSortChoice(run) {
  let shown = gl.sort;
  if (shown === 'auto') shown = run && run.done ? 'score' : '';
  for (const button of $('gSort').children) button.classList.toggle('on', button.dataset.sort === shown);
}

function updateProgress(run) {
  const servers = serversOf(run);
  const finished = servers.filter((s) => s.state === 'done' || s.state === 'fail').length;
  setText($('gdProgText'), servers.length ? t('progress')(fmt(finished), fmt(servers.length)) : '');
  $('gdProgBar').style.width = (servers.length ? (finished / servers.length) * 100 : 0) + '%';
}

function tile(label, value) {
  const box = el('div', 'tile');
  box.append(el('small', '', label), el('span', 'num', value));
  return box;
}

function bestServerBlock(best) {
  const color = gradeColor(best.grade);
  const block = el('div', 'best-top');
  const figure = el('div', 'best-fig');
  const number = el('span', 'best-num', fmt(best.avg));
  number.style.setProperty('--best', color);
  figure.append(number, el('small', '', 'ms'));
  const who = el('div', 'best-who');
  const name = el('span', 'best-name', String(best.name ?? ''));
  name.dir = 'auto';
  const line = el('div', 'best-line');
  line.append(ccChip(best.cc), name);
  who.append(line, pill(gradeLabel(best.grade), color));
  block.append(figure, who);
  const tiles = el('div', 'tiles');
  tiles.append(
    tile(t('thJit'), fmt(best.jitter)),
    tile(t('thLoss'), fmt(best.loss) + '%'),
    tile('P95', fmt(best.p95)),
    tile('Min', fmt(best.min)),
  );
  return [block, tiles];
}

function distribution(counts, total) {
  const bar = el('div', 'dist');
  const legend = el('div', 'legend');
  for (const grade of gradeOrder) {
    const n = counts[grade];
    if (!n) continue;
    const segment = el('i');
    segment.style.width = (n / total) * 100 + '%';
    segment.style.background = gradeColor(grade);
    bar.append(segment);
    const item = el('span', 'lg');
    item.append(gradeDot(gradeColor(grade)), gradeLabel(grade) + ' ', el('span', 'num', fmt(n)));
    legend.append(item);
  }
  return [bar, legend];
}

function updateBestCard(game, run) {
  const best = bestOf(run);
  const servers = serversOf(run);
  const { counts, total } = gradeCounts(servers, run);
  const marker = JSON.stringify([
    lang, game.id, gl.icmp, !!gl.past, !!run, run && run.error, run && run.source, run && run.done, run && run.stopped, counts,
    best && [best.code, best.avg, best.grade, best.jitter, best.loss, best.p95, best.min, best.name, best.cc],
  ]);
  if (marker === bestMarker) return;
  bestMarker = marker;
  const body = [];
  // A past run has no start button to press.
  if (!run) {
    if (!gl.past) body.push(el('p', 'muted', t('gPress')));
  } else if (run.error) {
    body.push(el('div', 'warn', run.error === 'steam-unreachable' ? t('steamErr') : String(run.error)));
  } else {
    if (provisional(run)) body.push(el('p', 'pnl-prov', t('provNote')));
    if (best) body.push(...bestServerBlock(best));
    if (total > 0) body.push(...distribution(counts, total));
    if (run.done || best) body.push(el('p', 'verdict-text', verdictText(best, counts, run, !!gl.past)));
    if (run.source === 'cache') body.push(el('p', 'muted small', t('fromCache')));
  }
  if (game.steamApp > 0 && !gl.icmp) body.push(el('div', 'warn', t('noIcmp')));
  const tip = el('div', 'tip');
  tip.append(el('b', '', t('tipT')), ' ', tipOf(game.id));
  body.push(tip);
  if (!(game.steamApp > 0)) body.push(el('p', 'muted small', t('approxNote')));
  $('gBestBody').replaceChildren(...body);
}

export function updateDetail() {
  const game = openGameRecord();
  if (!game) return;
  const run = runOf(game.id);
  const stopping = underSingleTest();
  setText($('gdPastText'), gl.past ? t('hPastLine')(when(gl.past.run.ended)) : '');
  const button = $('gdStart');
  iconText(button, stopping ? 'stop' : 'play', t(stopping ? 'gStop' : 'gStart'));
  button.classList.toggle('stop', stopping);
  updateProgress(run);
  updateSortChoice(run);
  updateBestCard(game, run);
  preRender(game);
  stabRender(game);
  routeRender(game);
  updatePickPings();
  updateRows(game, run);
}

export function setupDetail() {
  openGameWith(openGame);
  $('gdBack').addEventListener('click', closeGame);
  $('gdLive').addEventListener('click', () => {
    if (gl.open) openGame(gl.open);
  });
  $('gdStart').addEventListener('click', toggleGameTest);
  $('gdPre').addEventListener('click', togglePreCheck);
  $('gdStab').addEventListener('click', toggleStability);
}
