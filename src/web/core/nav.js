// The two views, the network dashboard and the gaming hub, and the work each
// feature does when the view changes.
import { $ } from './dom.js';

export let view = 'net';
const hooks = [];

// The hook is given the new view.
export function onViewChange(hook) {
  hooks.push(hook);
}

export function setView(next) {
  view = next === 'game' ? 'game' : 'net';
  document.body.classList.toggle('in-game', view === 'game');
  $('view-net').hidden = view !== 'net';
  $('view-game').hidden = view !== 'game';
  for (const item of document.querySelectorAll('.nav-item')) {
    item.classList.toggle('on', item.dataset.view === view);
  }
  for (const hook of hooks) hook(view);
}
