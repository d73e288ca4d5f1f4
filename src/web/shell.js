// The frame both views share: texts, numbers, requests, language, views,
// the heartbeat that keeps the program alive, and quitting.

const $ = (id) => document.getElementById(id);

const dict = { fa: {}, en: {} };
let lang = 'fa';
let view = 'net';
let connInfo = null;
// Work to redo when the language changes; each feature adds its own.
const langHooks = [];
// Work to do when the view changes, given the new view.
const viewHooks = [];

// One block of texts per feature, both languages at once so they cannot drift apart.
function addTexts(fa, en) {
  Object.assign(dict.fa, fa);
  Object.assign(dict.en, en);
}

// An unknown key (or a word from the server we have no text for) shows as it
// came; only the dictionary's own entries count, so "constructor" or
// "toString" from the server stay words too.
function t(key) {
  return Object.hasOwn(dict[lang], key) ? dict[lang][key] : key;
}

const numberFormats = {
  fa: new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 1 }),
  en: new Intl.NumberFormat('en-US', { maximumFractionDigits: 1 }),
};

function fmt(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return '—';
  const n = Number(value);
  return Number.isFinite(n) ? numberFormats[lang].format(n) : '—';
}

// Sets a text only when it differs, so an unchanged value costs no layout.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

async function api(path, body) {
  const init = body === undefined ? { cache: 'no-store' } : { method: 'POST', body: JSON.stringify(body) };
  const answer = await fetch(path, init);
  return answer.json();
}

let toastTimer = 0;
function toast(text) {
  const box = $('toast');
  box.textContent = text;
  box.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => box.classList.remove('show'), 2200);
}

function readStoredLang() {
  try {
    return localStorage.getItem('op_lang') === 'en' ? 'en' : 'fa';
  } catch (e) {
    return 'fa';
  }
}

function setLang(next) {
  lang = next === 'en' ? 'en' : 'fa';
  try {
    localStorage.setItem('op_lang', lang);
  } catch (e) {
    // Without storage the choice simply does not survive a reload.
  }
  const root = document.documentElement;
  root.lang = lang;
  root.dir = lang === 'fa' ? 'rtl' : 'ltr';
  for (const node of document.querySelectorAll('[data-t]')) node.textContent = t(node.dataset.t);
  for (const node of document.querySelectorAll('[data-p]')) node.placeholder = t(node.dataset.p);
  $('langBtn').textContent = lang === 'fa' ? 'EN' : 'فا';
  for (const hook of langHooks) hook();
}

function setView(next) {
  view = next === 'game' ? 'game' : 'net';
  document.body.classList.toggle('in-game', view === 'game');
  $('view-net').hidden = view !== 'net';
  $('view-game').hidden = view !== 'game';
  for (const item of document.querySelectorAll('.nav-item')) {
    item.classList.toggle('on', item.dataset.view === view);
  }
  for (const hook of viewHooks) hook(view);
}

// Re-rendering can briefly change the page height; put the reader back where they were.
function keepScroll(work) {
  return function (...args) {
    const y = window.scrollY;
    const result = work.apply(this, args);
    if (window.scrollY !== y) window.scrollTo(window.scrollX, y);
    return result;
  };
}

function heartbeat() {
  fetch('/api/hb', { cache: 'no-store' }).catch(() => {});
}

function startHeartbeat() {
  heartbeat();
  setInterval(heartbeat, 2000);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') heartbeat();
  });
  window.addEventListener('pagehide', (event) => {
    if (event.persisted) return;
    try {
      navigator.sendBeacon('/api/bye');
    } catch (e) {
      // The program then ends when the heartbeats stop.
    }
  });
}

function quit() {
  if (!window.confirm(t('quitQ'))) return;
  api('/api/quit')
    .then(() => {
      const heading = el('h1', 'closed', t('closed'));
      document.body.replaceChildren(heading);
    })
    .catch(() => {});
}

function drawConnection() {
  const line = $('conn');
  if (!connInfo) return;
  const hasIp = connInfo.ip !== undefined && connInfo.ip !== null && connInfo.ip !== '';
  const hasLocal = connInfo.local !== undefined && connInfo.local !== null && connInfo.local !== '';
  line.replaceChildren(
    t('pubip') + ': ',
    el('span', 'mono', hasIp ? String(connInfo.ip) : t('unknown')),
    ' · ' + t('local') + ': ',
    el('span', 'mono', hasLocal ? String(connInfo.local) : '—'),
  );
}

function loadConnection() {
  api('/api/info')
    .then((info) => {
      if (info && typeof info === 'object') {
        connInfo = info;
        drawConnection();
      }
    })
    .catch(() => {});
}
langHooks.push(drawConnection);
