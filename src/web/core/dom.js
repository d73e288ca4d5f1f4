// Small DOM helpers every view uses.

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

let toastTimer = 0;
export function toast(text) {
  const box = $('toast');
  box.textContent = text;
  box.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => box.classList.remove('show'), 2200);
}
