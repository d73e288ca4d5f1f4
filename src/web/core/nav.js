// The three views, the network dashboard, the gaming hub and the history, and
// the work each feature does when the view changes.
import { $ } from './dom.js';

const views = ['net', 'game', 'hist'];
export let view = 'net';
const hooks = [];

// The hook is given the new view.
export function onViewChange(hook) {
  hooks.push(hook);
}

export function setView(next) {
  view = views.includes(next) ? next : 'net';
  document.body.classList.toggle('in-game', view === 'game');
  document.body.classList.toggle('in-hist', view === 'hist');
  for (const name of views) $('view-' + name).hidden = view !== name;
  for (const item of document.querySelectorAll('.nav-item')) {
    item.classList.toggle('on', item.dataset.view === view);
  }
  for (const hook of hooks) hook(view);
}
