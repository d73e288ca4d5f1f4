// The page's language, its texts and its numbers. No DOM here: setLang in
// core/lang.js puts a change of language on the page.
import { gameTexts } from './game.js';
import { historyTexts } from './history.js';
import { netTexts } from './net.js';
import { panelTexts } from './panels.js';
import { shellTexts } from './shell.js';
import { watchTexts } from './watch.js';

const dict = { fa: {}, en: {} };
for (const block of [shellTexts, netTexts, gameTexts, panelTexts, historyTexts, watchTexts]) {
  Object.assign(dict.fa, block.fa);
  Object.assign(dict.en, block.en);
}

export let lang = 'fa';

export function useLang(next) {
  lang = next === 'en' ? 'en' : 'fa';
}

// An unknown key (or a word from the server we have no text for) shows as it
// came; only the dictionary's own entries count, so "constructor" or
// "toString" from the server stay words too.
export function t(key) {
  return Object.hasOwn(dict[lang], key) ? dict[lang][key] : key;
}

// A word without a text of ours shows as it came, like every other server word.
export function prefixedText(prefix, word) {
  const key = prefix + word;
  const text = t(key);
  return text === key ? String(word) : text;
}

// A server word through the dictionary, shown as it came when it has no text.
export function wordText(word) {
  const text = t(word);
  return typeof text === 'string' ? text : word;
}

const numberFormats = {
  fa: new Intl.NumberFormat('fa-IR', { maximumFractionDigits: 1 }),
  en: new Intl.NumberFormat('en-US', { maximumFractionDigits: 1 }),
};

export function fmt(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return '—';
  const n = Number(value);
  return Number.isFinite(n) ? numberFormats[lang].format(n) : '—';
}

// Minutes and seconds, 200 reading 3:20, with the language's digits.
const twoDigits = {
  fa: new Intl.NumberFormat('fa-IR', { minimumIntegerDigits: 2, useGrouping: false }),
  en: new Intl.NumberFormat('en-US', { minimumIntegerDigits: 2, useGrouping: false }),
};
export function minSec(value) {
  const total = Math.max(0, Math.trunc(Number(value) || 0));
  return fmt(Math.floor(total / 60)) + ':' + twoDigits[lang].format(total % 60);
}

// A whole number of at least two digits, 5 reading 05, in the language's digits.
export function twoDigit(value) {
  return twoDigits[lang].format(value);
}

// A moment given in Unix seconds, as a local date and time in the language's
// calendar and digits; `short` leaves out the date.
const dateTimes = {
  fa: new Intl.DateTimeFormat('fa-IR', { dateStyle: 'medium', timeStyle: 'short' }),
  en: new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium', timeStyle: 'short' }),
};
const toSecond = {
  fa: new Intl.DateTimeFormat('fa-IR', { dateStyle: 'medium', timeStyle: 'medium' }),
  en: new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium', timeStyle: 'medium' }),
};
const times = {
  fa: new Intl.DateTimeFormat('fa-IR', { timeStyle: 'medium' }),
  en: new Intl.DateTimeFormat('en-GB', { timeStyle: 'medium' }),
};
// A moment in Unix seconds as hours and minutes of the day, 21:14.
const hourMinutes = {
  fa: new Intl.DateTimeFormat('fa-IR', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
  en: new Intl.DateTimeFormat('en-GB', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
};
export function hourMinute(seconds) {
  const n = Number(seconds);
  if (!Number.isFinite(n) || n <= 0) return '—';
  return hourMinutes[lang].format(new Date(n * 1000));
}

export function when(seconds, short = false) {
  const n = Number(seconds);
  if (!Number.isFinite(n) || n <= 0) return '—';
  return (short ? times : dateTimes)[lang].format(new Date(n * 1000));
}

// A moment as a local date and a time to the second.
export function whenToSecond(seconds) {
  const n = Number(seconds);
  if (!Number.isFinite(n) || n <= 0) return '—';
  return toSecond[lang].format(new Date(n * 1000));
}
