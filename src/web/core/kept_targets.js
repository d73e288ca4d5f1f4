// Custom targets outlive the program: each one the program took is kept in the
// browser's storage under "op_targets", beside the language, and added again
// when the page opens and the program does not have it.
import { api } from './api.js';
import { addTarget } from './monitor.js';
import { missingTargets, readKept } from '../rules/kept_targets.js';

const key = 'op_targets';

function stored() {
  try {
    return readKept(localStorage.getItem(key));
  } catch (e) {
    return [];
  }
}

function store(list) {
  try {
    localStorage.setItem(key, JSON.stringify(list));
  } catch (e) {
    // Without storage the targets simply do not survive a restart.
  }
}

// `sent` is what the page sent ({ name, host }), `target` the program's answer.
export function keepTarget(sent, target) {
  store([...stored(), { id: target.id, name: sent.name, host: sent.host }]);
}

export function forgetTarget(id) {
  store(stored().filter((entry) => entry.id !== id));
}

// One after another, each under the id the program gives it now; one the
// program refuses as no host is forgotten, one refused for a full list stays
// for a later start.
export async function restoreTargets() {
  let state;
  try {
    state = await api('/api/state');
  } catch (e) {
    return;
  }
  const stats = state && Array.isArray(state.stats) ? state.stats : [];
  for (const entry of missingTargets(stored(), stats)) {
    await addTarget(
      entry.name,
      entry.host,
      (target) => store(stored().map((kept) => (kept.id === entry.id ? { ...kept, id: target.id } : kept))),
      (word) => {
        if (word === 'host') forgetTarget(entry.id);
      },
    );
  }
}
