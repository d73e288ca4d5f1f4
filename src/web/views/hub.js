// The gaming hub: the catalogue of games, the grid of game cards, the test of
// all games and the board of results.
import { $, el, keepScroll, setText } from '../core/dom.js';
import {
  drawLabWith, gameById, gl, gpoll, loadGames, runOf, startTest, stopTest, testingGame,
} from '../core/lab.js';
import { onLangChange } from '../core/lang.js';
import { onViewChange } from '../core/nav.js';
import {
  allGamesStopped, bestOf, gameColor, genreLabel, gradeColor, gradeLabel, provisional, regionCountText, serversOf,
  stoppedEmpty,
} from '../rules/games.js';
import { fmt, lang, t } from '../text/i18n.js';
import { artwork, setGameColors } from './art.js';
import {
  buildServerList, drawHeader, openGame, setupDetail, updateDetail,
} from './detail.js';
import { iconText } from './icons.js';
import { renderPick } from './regions.js';
import { ccChip, gradeDot, pill } from './widgets.js';

const gameCards = new Map();
let boardMarker = null;

export function showGames() {
  loadGames()
    .then((came) => {
      if (came) gRender();
    })
    .catch(() => {});
}

function buildGameCard(game) {
  const card = el('div', 'gc');
  card.tabIndex = 0;
  card.setAttribute('role', 'button');
  card.dataset.game = game.id;
  setGameColors(card, game);
  const foot = el('div', 'gc-foot');
  const name = el('div', 'gc-name', String(game.name ?? ''));
  name.dir = 'auto';
  const line = el('div', 'gc-line');
  const badge = el('span', 'gc-badge');
  badge.hidden = true;
  line.append(el('span', 'gc-count', regionCountText(game)), badge);
  foot.append(el('div', 'gc-genre', genreLabel(game.genre)), name, line);
  card.append(artwork(game, 'card'), el('div', 'gc-sweep'), foot);
  card.addEventListener('click', () => openGame(game.id));
  card.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      openGame(game.id);
    }
  });
  return { card, badge, marker: null };
}

const gRender = keepScroll(() => {
  if (!gl.games.length) return;
  gameCards.clear();
  boardMarker = null;
  const cards = gl.games.map((game) => {
    const parts = buildGameCard(game);
    gameCards.set(game.id, parts);
    return parts.card;
  });
  $('gGrid').replaceChildren(...cards);
  if (gl.open) {
    drawHeader();
    renderPick();
  }
  buildServerList();
  gUpdate();
});

function updateCard(game, parts) {
  const testing = testingGame(game.id);
  const run = runOf(game.id);
  const best = testing ? null : bestOf(run);
  const cut = provisional(run);
  let marker = '';
  if (testing) marker = 'testing';
  else if (best) marker = [best.grade, best.avg, best.city, cut].join('|');
  else if (stoppedEmpty(run)) marker = 'stopped';
  else if (run && run.done) marker = 'none';
  parts.card.classList.toggle('testing', testing);
  if (marker === parts.marker) return;
  parts.marker = marker;
  const badge = parts.badge;
  badge.hidden = marker === '';
  if (testing) {
    badge.replaceChildren(el('span', 'gc-live', t('testingNow')));
  } else if (best) {
    // A stopped test's best server is no grade, only what it measured so far;
    // saying so leaves no room on the card for the city, which the board shows.
    const city = el('span', 'gc-city', String(best.city ?? ''));
    city.dir = 'auto';
    const figures = [el('span', 'num', fmt(best.avg) + 'ms'), ' · '];
    if (cut) badge.replaceChildren(gradeDot('var(--mut)'), ...figures, el('span', 'gc-city', t('stoppedProv')));
    else badge.replaceChildren(gradeDot(gradeColor(best.grade)), ...figures, city);
  } else if (marker === 'stopped') {
    badge.replaceChildren(gradeDot('var(--mut)'), t('stateStopped'));
  } else if (marker === 'none') {
    badge.replaceChildren(gradeDot('var(--down)'), t('gr_unreachable'));
  } else {
    badge.replaceChildren();
  }
}

function updateAllGames() {
  const allRunning = gl.gt.running && gl.gt.mode === 'all';
  const button = $('gAllBtn');
  iconText(button, allRunning ? 'stop' : 'bolt', t(allRunning ? 'gAllStop' : 'gAll'));
  button.classList.toggle('stop', allRunning);
  $('gAllCard').hidden = !allRunning;
  if (!allRunning) return;
  const queue = gl.gt.queue;
  const done = Math.min(gl.gt.finished, queue.length);
  const current = gameById(gl.gt.current);
  setText($('gAllCount'), t('allprog')(fmt(done), fmt(queue.length), current ? String(current.name ?? '') : ''));
  $('gAllBar').style.width = (queue.length ? (done / queue.length) * 100 : 0) + '%';
}

function boardRow(game, run) {
  const best = bestOf(run);
  const tr = el('tr');
  const name = el('td');
  const mark = el('span', 'b-mark');
  mark.style.background = gameColor(game, 0);
  const title = el('span', '', String(game.name ?? ''));
  title.dir = 'auto';
  name.append(mark, ' ', title);
  const server = el('td');
  const ping = el('td', 'num');
  const loss = el('td', 'num');
  const grade = el('td');
  if (best) {
    const serverName = el('span', '', String(best.name ?? ''));
    serverName.dir = 'auto';
    server.append(ccChip(best.cc), ' ', serverName);
    ping.textContent = fmt(best.avg) + ' ms';
    loss.textContent = fmt(best.loss) + '%';
    if (provisional(run)) grade.append(pill(t('stoppedProv'), 'var(--mut)'));
    else grade.append(pill(gradeLabel(best.grade), gradeColor(best.grade)));
  } else {
    server.textContent = '—';
    ping.textContent = '—';
    loss.textContent = '—';
    grade.append(stoppedEmpty(run) ? pill(t('stateStopped'), 'var(--mut)') : pill(t('gr_unreachable'), 'var(--down)'));
  }
  tr.append(name, server, ping, loss, grade);
  tr.addEventListener('click', () => openGame(game.id));
  return tr;
}

// The board shows every game with a result; a test of all games that was
// stopped shows it even before any game had one, and says so.
function updateBoard() {
  const shown = gl.games.filter((game) => serversOf(runOf(game.id)).length > 0);
  const stopped = allGamesStopped(gl.gt);
  const marker = lang + JSON.stringify([stopped && [gl.gt.finished, gl.gt.queue.length], shown.map((game) => {
    const run = runOf(game.id);
    const best = bestOf(run);
    return best ? [game.id, best.cc, best.name, best.avg, best.loss, best.grade, provisional(run)] : [game.id, stoppedEmpty(run)];
  })]);
  if (marker === boardMarker) return;
  boardMarker = marker;
  $('gBoardCard').hidden = shown.length === 0 && !stopped;
  const note = $('gBoardNote');
  note.hidden = !stopped;
  setText(note, stopped ? t('gAllStopped')(fmt(Math.min(gl.gt.finished, gl.gt.queue.length)), fmt(gl.gt.queue.length)) : '');
  $('gBoardBody').replaceChildren(...shown.map((game) => boardRow(game, runOf(game.id))));
}

const gUpdate = keepScroll(() => {
  for (const game of gl.games) {
    const parts = gameCards.get(game.id);
    if (parts) updateCard(game, parts);
  }
  updateAllGames();
  updateBoard();
  if (gl.open) updateDetail();
});

function toggleAllGames() {
  const request = gl.gt.running && gl.gt.mode === 'all'
    ? stopTest('/api/gt')
    : startTest('/api/gt', { game: '*', pings: Number($('gPings').value) });
  request.catch(() => {}).then(gpoll);
}

export function setupHub() {
  drawLabWith(gUpdate);
  $('gAllBtn').addEventListener('click', toggleAllGames);
  onLangChange(() => gRender());
  onViewChange((next) => {
    if (next === 'game') gpoll();
  });
  setupDetail();
}
