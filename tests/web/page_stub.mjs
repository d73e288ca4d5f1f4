// What the page's stores need of a browser, for Node: a window and a document
// that say whether someone looks, and a fetch whose every request waits until
// the test answers it. Load it before any store.

export const page = { visible: true, focused: true, listeners: new Map() };

function listen(type, listener) {
  if (!page.listeners.has(type)) page.listeners.set(type, []);
  page.listeners.get(type).push(listener);
}

// Tells the page's hooks that the window lost or got back the focus.
export function setWatched(on) {
  page.focused = on;
  for (const listener of page.listeners.get(on ? 'focus' : 'blur') || []) listener();
}

const hidden = { hidden: false, classList: { toggle() {} } };

globalThis.window = {
  matchMedia: () => ({ matches: false, addEventListener() {} }),
  addEventListener: listen,
};
globalThis.document = {
  get visibilityState() {
    return page.visible ? 'visible' : 'hidden';
  },
  hasFocus: () => page.focused,
  addEventListener: listen,
  body: hidden,
  getElementById: () => hidden,
  querySelectorAll: () => [],
};

// Every request in the order asked: its path, method, body, and answer(value,
// ok = true) or fail() to settle it; a refusal is answered with its text and
// ok false.
export const asked = [];

globalThis.fetch = (path, init = {}) => new Promise((resolve, reject) => {
  asked.push({
    path,
    method: init.method || 'GET',
    cache: init.cache,
    body: init.body === undefined ? undefined : JSON.parse(init.body),
    answer: (value, ok = true) => resolve({ ok, json: async () => value, text: async () => value }),
    fail: () => reject(new TypeError('fetch failed')),
  });
});

// The oldest request still waiting for `path`, taken off the list.
export function take(path) {
  const at = asked.findIndex((request) => request.path === path);
  if (at < 0) throw new Error('nothing asked for ' + path + ' among ' + JSON.stringify(asked.map((r) => r.path)));
  return asked.splice(at, 1)[0];
}

// The paths asked since the last call, and forgets them.
export function takeAsked() {
  return asked.splice(0).map((request) => request.path);
}

// Lets every answered request run its handlers to the end.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}
