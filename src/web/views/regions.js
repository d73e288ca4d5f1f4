// The region picker of the open game: its current region list from the
// program, the selection per game (kept in the browser), continent toggles;
// and the start of a lab test on the picked regions.
import { $, el, keepScroll, setText, toast } from '../core/dom.js';
import {
  gl, loadRegions, regionListOf, runOf, startTest, stopTest,
} from '../core/lab.js';
import { serversOf } from '../rules/games.js';
import {
  codesToSend, contOrder, continentOf, initialSelection, regionListError,
} from '../rules/regions.js';
import { fmt, t } from '../text/i18n.js';
import { ccChip } from './widgets.js';

const regionSel = {};
const pickPings = new Map();

function selKey(id) {
  return 'op_sel_' + id;
}

function readStoredSel(id) {
  try {
    const stored = JSON.parse(localStorage.getItem(selKey(id)));
    return Array.isArray(stored) ? stored : null;
  } catch (e) {
    return null;
  }
}

function storeSel(id) {
  try {
    localStorage.setItem(selKey(id), JSON.stringify([...regionSel[id]]));
  } catch (e) {
    // Without storage the choice lasts until the page is reloaded.
  }
}

export function showRegions(id) {
  const asked = loadRegions(id, (list) => {
    if (!regionSel[id]) regionSel[id] = initialSelection(list.regions.map((r) => r.code), readStoredSel(id));
    renderPick();
  });
  if (asked) renderPick();
}

function openRegions() {
  const list = gl.open ? regionListOf(gl.open) : null;
  return list && !list.loading ? list.regions : [];
}

function selectionEmpty() {
  const sel = gl.open ? regionSel[gl.open] : null;
  return !!sel && sel.size === 0;
}

// Stops a lab test of the open game while it runs (routes under `path`), or
// starts it on the picked regions; null when no region is picked.
export function startOrStop(running, path, startBody) {
  if (running) return stopTest(path);
  if (selectionEmpty()) {
    toast(t('pkNeed'));
    return null;
  }
  const codes = codesToSend(gl.open ? regionSel[gl.open] : null, openRegions().length);
  return startTest(path, { game: gl.open, ...startBody, codes });
}

// The region a match watch of the open game is started on: the first picked
// one, in the list's order, when the picker narrows the list; else none, and
// the program takes the best region of the last test.
export function watchRegion() {
  const codes = codesToSend(gl.open ? regionSel[gl.open] : null, openRegions().length);
  const first = openRegions().find((region) => codes.includes(region.code));
  return first ? first.code : '';
}

function changeSelection(change) {
  const id = gl.open;
  if (!id || !regionSel[id]) return;
  change(regionSel[id]);
  storeSel(id);
  renderPick();
}

function toggleRegion(code) {
  changeSelection((sel) => {
    if (sel.has(code)) sel.delete(code);
    else sel.add(code);
  });
}

function toggleContinent(cont) {
  const codes = openRegions().filter((r) => continentOf(r.cc) === cont).map((r) => r.code);
  changeSelection((sel) => {
    const all = codes.every((code) => sel.has(code));
    for (const code of codes) {
      if (all) sel.delete(code);
      else sel.add(code);
    }
  });
}

function selectAll(on) {
  changeSelection((sel) => {
    sel.clear();
    if (on) for (const r of openRegions()) sel.add(r.code);
  });
}

function pickLink(key, on) {
  const link = el('button', 'pk-link', t(key));
  link.type = 'button';
  link.addEventListener('click', () => selectAll(on));
  return link;
}

function continentChips(regions, sel) {
  const counts = new Map();
  for (const r of regions) {
    const cont = continentOf(r.cc);
    const entry = counts.get(cont) || { on: 0, all: 0 };
    entry.all++;
    if (sel.has(r.code)) entry.on++;
    counts.set(cont, entry);
  }
  const row = el('div', 'pk-conts');
  for (const cont of contOrder) {
    const entry = counts.get(cont);
    if (!entry) continue;
    const chip = el('button', 'pk-cont' + (entry.on === entry.all ? ' full' : entry.on ? ' part' : ''));
    chip.type = 'button';
    chip.dataset.cont = cont;
    chip.append(t('c_' + cont) + ' ', el('span', 'num', fmt(entry.on) + '/' + fmt(entry.all)));
    chip.addEventListener('click', () => toggleContinent(cont));
    row.append(chip);
  }
  return row;
}

function regionChip(r, on) {
  const chip = el('button', 'pk-reg' + (on ? ' on' : ''));
  chip.type = 'button';
  chip.dataset.code = r.code;
  const name = el('span', 'pk-name', String(r.name ?? ''));
  name.dir = 'auto';
  const ping = el('span', 'num pk-ping');
  pickPings.set(r.code, ping);
  chip.append(el('span', 'pk-ring'), ccChip(r.cc), name, ping);
  chip.addEventListener('click', () => toggleRegion(r.code));
  return chip;
}

export const renderPick = keepScroll(() => {
  const card = $('gPick');
  pickPings.clear();
  const id = gl.open;
  if (!id) return;
  const head = el('div', 'pk-head');
  head.append(el('div', 'h', t('pkTitle')));
  const list = regionListOf(id);
  if (!list || list.loading) {
    card.replaceChildren(head, el('p', 'muted', t('pkLoading')));
    return;
  }
  if (list.error && !list.regions.length) {
    card.replaceChildren(head, el('div', 'warn', regionListError(list.error)));
    return;
  }
  const sel = regionSel[id];
  const tools = el('div', 'pk-tools');
  tools.append(
    el('span', 'muted small pk-count', t('pkCount')(fmt(sel.size), fmt(list.regions.length))),
    pickLink('pkAll', true),
    pickLink('pkNone', false),
  );
  head.append(tools);
  const chips = el('div', 'pk-regs');
  for (const r of list.regions) chips.append(regionChip(r, sel.has(r.code)));
  card.replaceChildren(head, continentChips(list.regions, sel), chips, el('p', 'muted small pk-hint', t('pkHint')));
  updatePickPings();
});

// The last measured ping beside each region, from the game's latest run.
export function updatePickPings() {
  if (!pickPings.size) return;
  const byCode = new Map();
  for (const s of serversOf(runOf(gl.open))) byCode.set(String(s.code), s);
  for (const [code, span] of pickPings) {
    const s = byCode.get(code);
    setText(span, s && s.recv > 0 ? fmt(Math.round(s.avg)) + 'ms' : '');
  }
}
