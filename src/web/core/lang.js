// The language on the page: the stored choice, the markup's texts, and the
// work each feature redoes when it changes.
import { $ } from './dom.js';
import { lang, t, useLang } from '../text/i18n.js';

const hooks = [];

export function onLangChange(hook) {
  hooks.push(hook);
}

export function readStoredLang() {
  try {
    return localStorage.getItem('op_lang') === 'en' ? 'en' : 'fa';
  } catch (e) {
    return 'fa';
  }
}

export function setLang(next) {
  useLang(next);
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
  for (const hook of hooks) hook();
}
