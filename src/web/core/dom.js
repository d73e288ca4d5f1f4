// Small DOM helpers every view uses.
import { toastLift } from '../rules/toast.js';

export const $ = (id) => document.getElementById(id);

// Sets a text only when it differs, so an unchanged value costs no layout.
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Re-rendering can briefly change the page height; put the reader back where they were.
export function keepScroll(work) {
  return function (...args) {
    const y = window.scrollY;
    const result = work.apply(this, args);
    if (window.scrollY !== y) window.scrollTo(window.scrollX, y);
    return result;
  };
}

// The headings on screen that a toast must leave readable.
function shownHeadings() {
  return [...document.querySelectorAll('.h, h2')]
    .filter((node) => node.offsetParent !== null)
    .map((node) => node.getBoundingClientRect());
}

let toastTimer = 0;
export function toast(text) {
  const box = $('toast');
  box.textContent = text;
  const bottom = window.innerHeight - parseFloat(getComputedStyle(box).bottom);
  const half = box.offsetWidth / 2;
  const rest = {
    left: window.innerWidth / 2 - half, right: window.innerWidth / 2 + half, top: bottom - box.offsetHeight, bottom,
  };
  box.style.setProperty('--lift', toastLift(rest, shownHeadings()) + 'px');
  box.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => box.classList.remove('show'), 2200);
}
