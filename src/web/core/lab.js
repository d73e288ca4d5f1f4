// The game lab as the page last heard it, shared by the hub, the open game
// and its panels, and the poll that refreshes it.
import { api } from './api.js';

export const gl = {
  games: [],
  icmp: false,
  gt: { running: false, mode: '', current: '', queue: [], runs: {} },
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

export async function gpoll() {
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
  redraw();
}
