import { el } from '../core/dom.js';

// Rows keyed by code: gone codes removed, new ones made, every row filled and
// moved into place only when the order changed. A repeated code keeps its first entry.
export function keepRows(container, rowsByCode, entries, keyOf, fill, className) {
  const byKey = new Map();
  for (const entry of entries) if (!byKey.has(keyOf(entry))) byKey.set(keyOf(entry), entry);
  for (const [code, row] of rowsByCode) {
    if (!byKey.has(code)) {
      row.remove();
      rowsByCode.delete(code);
    }
  }
  const ordered = [...byKey].map(([code, entry]) => {
    let row = rowsByCode.get(code);
    if (!row) {
      // Placed before it is filled, so that what it draws has a size.
      row = el('div', className);
      container.append(row);
      rowsByCode.set(code, row);
    }
    fill(row, entry);
    return row;
  });
  const current = container.children;
  let same = current.length === ordered.length;
  for (let i = 0; same && i < ordered.length; i++) same = current[i] === ordered[i];
  if (!same) container.append(...ordered);
}
