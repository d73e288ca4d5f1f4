// Whether anyone is looking: the window shown and focused. A player keeps the
// page open beside a running game, where it should cost next to nothing, so
// what only the eye needs waits until someone looks again.

const reduced = window.matchMedia('(prefers-reduced-motion: reduce)');
const hooks = [];

export function watched() {
  return document.visibilityState === 'visible' && document.hasFocus();
}

// Motion for the eye alone: only while watched, and never when the system asks for less.
export function moving() {
  return watched() && !reduced.matches;
}

// The hook runs whenever either answer may have changed; it asks them itself.
export function onWatchedChange(hook) {
  if (!hooks.length) {
    const changed = () => {
      for (const each of hooks) each();
    };
    document.addEventListener('visibilitychange', changed);
    window.addEventListener('focus', changed);
    window.addEventListener('blur', changed);
    reduced.addEventListener('change', changed);
  }
  hooks.push(hook);
}
