// Canvas takes no var(): the theme's value of a colour, read once per colour.
const resolved = new Map();

function themeValue(css) {
  if (!resolved.has(css)) {
    resolved.set(css, getComputedStyle(document.documentElement).getPropertyValue(css.slice(4, -1)).trim());
  }
  return resolved.get(css);
}

// A fixed shade as it is, a theme property as its value (the accent when unset).
export function canvasColor(css) {
  if (!css.startsWith('var(')) return css;
  return themeValue(css) || '#e8b04a';
}

// Always a six-digit colour, which the radar and the timelines extend with an
// opacity; grey for anything that is not a theme property of that form.
export function radarColor(css) {
  if (!css.startsWith('var(')) return '#888888';
  const value = themeValue(css);
  return /^#[0-9a-fA-F]{6}$/.test(value) ? value : '#888888';
}
