// The game lab as the page last heard it, shared by the hub, the open game
// and its panels; the poll that refreshes it, the catalogue, the region lists
// and the requests that start and stop its tests.
import { api } from './api.js';
import { view } from './nav.js';
import { oneAtATime } from '../rules/one_at_a_time.js';

export const gl = {
  games: [],
  icmp: false,
  gt: {
    running: false, mode: '', current: '', queue: [], finished: 0, stopped: false, runs: {},
  },
  st: null,
  rt: null,
  pre: null,
  open: null,
  sort: 'auto',
  // A run from the history shown in the open game's panels in place of the
  // live state: { kind, game, state, run }.
  past: null,
};

let redraw = () => {};

// The hub draws the state; it says how once, at start-up.
export function drawLabWith(draw) {
  redraw = draw;
}

export function redrawLab() {
  redraw();
}

let opener = () => {};

// The open game's view says once how a game opens; the history opens one too,
// with a past run in its panels.
export function openGameWith(open) {
  opener = open;
}

export function openGame(id, past = null) {
  opener(id, past);
}

export function gameById(id) {
  return gl.games.find((g) => g.id === id) || null;
}

export function openGameRecord() {
  return gl.open ? gameById(gl.open) : null;
}

// While a past run is shown, each panel sees that run or nothing; otherwise
// undefined, and the live state counts.
function pastOf(kind, id) {
  const past = gl.past;
  if (!past || past.game !== id) return undefined;
  return past.kind === kind && past.state && typeof past.state === 'object' ? past.state : null;
}

export function runOf(id) {
  const past = pastOf('game', id);
  if (past !== undefined) return past;
  const runs = gl.gt.runs;
  return runs && Object.hasOwn(runs, id) && runs[id] && typeof runs[id] === 'object' ? runs[id] : null;
}

export function stabRunOf(id) {
  const past = pastOf('stability', id);
  if (past !== undefined) return past;
  const runs = gl.st && typeof gl.st === 'object' ? gl.st.runs : null;
  if (!runs || typeof runs !== 'object' || !Object.hasOwn(runs, id)) return null;
  const run = runs[id];
  return run && typeof run === 'object' ? run : null;
}

export function preRunOf(id) {
  const past = pastOf('precheck', id);
  if (past !== undefined) return past;
  const state = gl.pre;
  if (!state || typeof state !== 'object' || !Object.hasOwn(state, id)) return null;
  const run = state[id];
  return run && typeof run === 'object' ? run : null;
}

export function routeRunOf(id) {
  const past = pastOf('route', id);
  if (past !== undefined) return past;
  const run = gl.rt;
  return run && typeof run === 'object' && run.game === id ? run : null;
}

export function testingGame(id) {
  return !(gl.past && gl.past.game === id) && !!gl.gt.running && gl.gt.current === id;
}

// One poll at a time; one asked for while a poll runs follows it.
export const gpoll = oneAtATime(pollOnce);

async function pollOnce() {
  try {
    const state = await api('/api/gt/state');
    if (!state || typeof state !== 'object') return;
    gl.gt = {
      running: !!state.running,
      mode: String(state.mode ?? ''),
      current: String(state.current ?? ''),
      queue: Array.isArray(state.queue) ? state.queue : [],
      finished: Number(state.finished) || 0,
      stopped: state.stopped === true,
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
  // An answer that comes once the page is hidden is drawn by the first poll after it shows.
  if (!document.hidden) redraw();
}

// The game lab is polled only while its view is shown on a page that is not
// hidden: a minimised window beside a match draws nothing, and catches up
// within half a second of showing again.
export function startLabPolling() {
  setInterval(() => {
    if (view === 'game' && !document.hidden) gpoll();
  }, 500);
}

// The catalogue; whether it came.
export function loadGames() {
  return api('/api/games')
    .then((answer) => {
      if (!answer || !Array.isArray(answer.games)) return false;
      gl.games = answer.games.filter((g) => g && typeof g === 'object' && typeof g.id === 'string');
      gl.icmp = answer.icmp === true;
      return true;
    })
    .catch(() => false);
}

// A lab test under `path` (/api/gt, /api/pre, /api/st, /api/rt).
export function startTest(path, body) {
  return api(path + '/start', body);
}

export function stopTest(path) {
  return api(path + '/stop');
}

// Each game's current region list, asked once: { loading } until it came,
// then { regions, error }.
const regionLists = {};

export function regionListOf(id) {
  return regionLists[id] || null;
}

// Asks for a game's list unless it was asked before; `loaded` runs when the
// list (or why there is none) came. Whether it asked.
export function loadRegions(id, loaded) {
  if (regionLists[id]) return false;
  regionLists[id] = { loading: true };
  api('/api/gt/regions?game=' + encodeURIComponent(id))
    .then((answer) => {
      if (!answer || typeof answer !== 'object') throw new Error('not an object');
      const regions = Array.isArray(answer.regions)
        ? answer.regions.filter((r) => r && typeof r === 'object' && typeof r.code === 'string')
        : [];
      return { regions, error: typeof answer.error === 'string' ? answer.error : '' };
    })
    .catch(() => ({ regions: [], error: 'net' }))
    .then((list) => {
      regionLists[id] = list;
      loaded(list);
    });
  return true;
}
