// The gaming hub: the game-lab poll that feeds the hub and the detail, the
// grid of game cards, the test of all games and the board of results.

const gl = {
  games: [],
  icmp: false,
  gt: { running: false, mode: '', current: '', queue: [], runs: {} },
  st: null,
  rt: null,
  pre: null,
  open: null,
  sort: 'auto',
};
const gameCards = new Map();
let boardMarker = null;

const gradeColors = {
  excellent: 'var(--great)',
  good: 'var(--good)',
  playable: 'var(--fair)',
  bad: 'var(--poor)',
  unreachable: 'var(--down)',
};

// A missing grade reads as unreachable; a word we do not know gets a neutral colour.
function gradeColor(grade) {
  if (!grade) return gradeColors.unreachable;
  return Object.hasOwn(gradeColors, grade) ? gradeColors[grade] : 'var(--mut)';
}

// A word without a text of ours shows as it came, like every other server word.
function prefixedText(prefix, word) {
  const key = prefix + word;
  const text = t(key);
  return text === key ? String(word) : text;
}

function gradeLabel(grade) {
  return prefixedText('gr_', grade || 'unreachable');
}

function genreLabel(genre) {
  return prefixedText('genre_', String(genre ?? ''));
}

function gameById(id) {
  return gl.games.find((g) => g.id === id) || null;
}

function runOf(id) {
  const runs = gl.gt.runs;
  return runs && Object.hasOwn(runs, id) && runs[id] && typeof runs[id] === 'object' ? runs[id] : null;
}

function serversOf(run) {
  return run && Array.isArray(run.servers) ? run.servers.filter((s) => s && typeof s === 'object') : [];
}

// The replying server with the highest score; a tie goes to the lower average.
function bestOf(run) {
  let best = null;
  for (const s of serversOf(run)) {
    if (!(s.recv > 0)) continue;
    if (!best || s.score > best.score || (s.score === best.score && s.avg < best.avg)) best = s;
  }
  return best;
}

function testingGame(id) {
  return !!gl.gt.running && gl.gt.current === id;
}

function pill(text, color) {
  const node = el('span', 'pill', text);
  node.style.setProperty('--pill', color);
  return node;
}

function ccChip(cc) {
  return el('span', 'cc', cc ? String(cc) : '--');
}

function gradeDot(color) {
  const dot = el('span', 'gdot');
  dot.style.setProperty('--dot', color);
  return dot;
}

async function gpoll() {
  try {
    const state = await api('/api/gt/state');
    if (!state || typeof state !== 'object') return;
    gl.gt = {
      running: !!state.running,
      mode: String(state.mode ?? ''),
      current: String(state.current ?? ''),
      queue: Array.isArray(state.queue) ? state.queue : [],
      runs: state.runs && typeof state.runs === 'object' ? state.runs : {},
    };
    if (gl.open) {
      // The panels' engines may be missing from this build; their last state
      // stays and the game test still shows.
      for (const [key, path] of [['st', '/api/st/state'], ['rt', '/api/rt/state'], ['pre', '/api/pre/state']]) {
        try {
          gl[key] = await api(path);
        } catch (e) {
          // Kept as it was.
        }
      }
    }
  } catch (e) {
    return;
  }
  gUpdate();
}

function loadGames() {
  api('/api/games')
    .then((answer) => {
      if (!answer || !Array.isArray(answer.games)) return;
      gl.games = answer.games.filter((g) => g && typeof g === 'object' && typeof g.id === 'string');
      gl.icmp = answer.icmp === true;
      gRender();
    })
    .catch(() => {});
}

function regionCountText(game) {
  if (game.steamApp > 0) return t('valveLive');
  const count = Array.isArray(game.regions) ? game.regions.length : 0;
  return fmt(count) + ' ' + t('servers');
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

function gRender() {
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
}

function updateCard(game, parts) {
  const testing = testingGame(game.id);
  const run = runOf(game.id);
  const best = testing ? null : bestOf(run);
  let marker = '';
  if (testing) marker = 'testing';
  else if (best) marker = [best.grade, best.avg, best.city].join('|');
  else if (run && run.done) marker = 'none';
  parts.card.classList.toggle('testing', testing);
  if (marker === parts.marker) return;
  parts.marker = marker;
  const badge = parts.badge;
  badge.hidden = marker === '';
  if (testing) {
    badge.replaceChildren(el('span', 'gc-live', t('testingNow')));
  } else if (best) {
    const color = gradeColor(best.grade);
    const city = el('span', 'gc-city', String(best.city ?? ''));
    city.dir = 'auto';
    badge.replaceChildren(gradeDot(color), el('span', 'num', fmt(best.avg) + 'ms'), ' · ', city);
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
  const done = queue.filter((id) => runOf(id) && runOf(id).done).length;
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
    grade.append(pill(gradeLabel(best.grade), gradeColor(best.grade)));
  } else {
    server.textContent = '—';
    ping.textContent = '—';
    loss.textContent = '—';
    grade.append(pill(t('gr_unreachable'), 'var(--down)'));
  }
  tr.append(name, server, ping, loss, grade);
  tr.addEventListener('click', () => openGame(game.id));
  return tr;
}

function updateBoard() {
  const shown = gl.games.filter((game) => serversOf(runOf(game.id)).length > 0);
  const marker = lang + JSON.stringify(shown.map((game) => {
    const best = bestOf(runOf(game.id));
    return best ? [game.id, best.cc, best.name, best.avg, best.loss, best.grade] : [game.id];
  }));
  if (marker === boardMarker) return;
  boardMarker = marker;
  $('gBoardCard').hidden = shown.length === 0;
  $('gBoardBody').replaceChildren(...shown.map((game) => boardRow(game, runOf(game.id))));
}

function gUpdate() {
  for (const game of gl.games) {
    const parts = gameCards.get(game.id);
    if (parts) updateCard(game, parts);
  }
  updateAllGames();
  updateBoard();
  if (gl.open) updateDetail();
}

function toggleAllGames() {
  const request = gl.gt.running && gl.gt.mode === 'all'
    ? api('/api/gt/stop')
    : api('/api/gt/start', { game: '*', pings: Number($('gPings').value) });
  request.catch(() => {}).then(gpoll);
}

function setupHub() {
  $('gAllBtn').addEventListener('click', toggleAllGames);
  langHooks.push(() => gRender());
  viewHooks.push((next) => {
    if (next === 'game') gpoll();
  });
  setupDetail();
}
