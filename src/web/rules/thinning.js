// Thinning a long series for a chart over time.

// The points of a long series worth drawing at a given width: per pixel
// column, for each list its first, last, lowest and highest value and the
// gap that follows a value, so the drawing looks the same with far fewer
// segments. Indices in order.
export function drawnIndices(times, lists, from, to, columns) {
  const keep = new Uint8Array(times.length);
  const span = Math.max(1, to - from);
  let start = 0;
  while (start < times.length) {
    const column = Math.floor(((times[start] - from) / span) * columns);
    let end = start;
    while (end < times.length && Math.floor(((times[end] - from) / span) * columns) === column) end += 1;
    for (const values of lists) {
      let first = -1;
      let last = -1;
      let low = -1;
      let high = -1;
      for (let i = start; i < end; i++) {
        const value = values[i];
        if (value === null || value === undefined) {
          if (i > 0 && values[i - 1] !== null && values[i - 1] !== undefined) keep[i] = 1;
          continue;
        }
        if (first < 0) first = i;
        last = i;
        if (low < 0 || value < values[low]) low = i;
        if (high < 0 || value > values[high]) high = i;
      }
      if (first >= 0) {
        keep[first] = 1;
        keep[last] = 1;
        keep[low] = 1;
        keep[high] = 1;
      }
    }
    start = end;
  }
  const indices = [];
  for (let i = 0; i < keep.length; i++) if (keep[i]) indices.push(i);
  return indices;
}
