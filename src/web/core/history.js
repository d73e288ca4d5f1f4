// The history as the page last heard it: whether the store works, the list
// of past runs, what the charts draw, and the requests that change it. The
// history view draws it and says how to refresh it; it is refreshed when the
// view is entered and then once a minute while someone looks: the store
// changes by the minute at most.
import { api, apiOk } from './api.js';
import { onViewChange, view } from './nav.js';
import { onWatchedChange, watched } from './presence.js';
import { runList, speedPoints } from '../rules/history.js';

export const hist = {
  // Undefined until the program has been asked once; null when it did not answer.
  status: undefined,
  runs: [],
  // The list question last asked; a change made here counts as one.
  asked: 0,
  // The charts' data for `range`: the monitored targets of the period, one
  // target's series, hours and outages, and the speed tests as points.
  targets: [], range: null, series: null, hours: null, events: [], speed: [],
  // A saved run never changes: each speed test's state is asked for once.
  speedStates: new Map(),
};

const refreshMs = 60000;
let timer = 0;
let refresh = () => Promise.resolve();

function schedule() {
  clearTimeout(timer);
  if (view !== 'hist' || !watched()) return;
  timer = setTimeout(() => refresh().finally(schedule), refreshMs);
}

// The history view says once what a refresh is.
export function keepHistoryFresh(refreshView) {
  refresh = refreshView;
  onViewChange((next) => {
    if (next !== 'hist') {
      clearTimeout(timer);
      return;
    }
    refresh().finally(schedule);
  });
  onWatchedChange(() => {
    if (view === 'hist' && watched()) refresh().finally(schedule);
    else clearTimeout(timer);
  });
}

export async function loadStatus() {
  try {
    hist.status = await api('/api/history/status');
  } catch (e) {
    hist.status = null;
  }
}

// A change made here (a delete, a label, clearing) is newer than any list
// asked for before it, which is then dropped when it answers.
function changedHere() {
  hist.asked++;
}

// The runs of `game` and `kind` ('' for all); whether this answer is the one kept.
export async function loadRuns(game, kind) {
  const query = new URLSearchParams({ game, kind, limit: '200' });
  const asked = ++hist.asked;
  let runs;
  try {
    runs = runList(await api('/api/history/runs?' + query));
  } catch (e) {
    return false;
  }
  // Only the latest question counts.
  if (asked !== hist.asked) return false;
  hist.runs = runs;
  return true;
}

// One saved run as the store keeps it.
export function loadRun(id) {
  return api('/api/history/run?id=' + id);
}

// Each of these says whether the program took it.
export async function labelRun(run, label) {
  if (!(await apiOk('/api/history/label', { id: run.id, label }))) return false;
  changedHere();
  run.label = label;
  return true;
}

export async function deleteRun(run) {
  if (!(await apiOk('/api/history/delete?id=' + run.id))) return false;
  changedHere();
  hist.runs = hist.runs.filter((r) => r.id !== run.id);
  return true;
}

export async function clearHistory() {
  if (!(await apiOk('/api/history/clear'))) return false;
  changedHere();
  hist.runs = [];
  return true;
}

// The monitored targets of a period.
export async function loadTargets(range) {
  const targets = await api('/api/history/targets?' + new URLSearchParams({ from: range.from, to: range.to }));
  hist.targets = Array.isArray(targets) ? targets.filter((target) => target && typeof target.target === 'string') : [];
}

async function loadSpeedRuns() {
  const runs = await api('/api/history/runs?kind=speed&limit=100');
  if (!Array.isArray(runs)) return [];
  const missing = runs.filter((run) => run && Number.isInteger(run.id) && !hist.speedStates.has(run.id));
  const records = await Promise.all(missing.map((run) => loadRun(run.id).catch(() => null)));
  records.forEach((record, i) => hist.speedStates.set(missing[i].id, record && record.state));
  return runs.map((run) => ({ ...run, state: hist.speedStates.get(run.id) }));
}

// What the charts draw of `target` ('' for none) over `range`; kept only when every answer came.
export async function loadCharts(target, range) {
  const about = new URLSearchParams({ target, from: range.from, to: range.to });
  const [series, hours, events, speed] = await Promise.all([
    target ? api('/api/history/series?' + about) : null,
    target ? api('/api/history/hours?' + about) : null,
    target ? api('/api/history/events?' + about) : [],
    loadSpeedRuns(),
  ]);
  hist.range = range;
  hist.series = series;
  hist.hours = hours;
  hist.events = events;
  hist.speed = speedPoints(speed);
}
