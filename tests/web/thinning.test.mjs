// The thinning of a long series for a chart: which points are drawn.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { drawnIndices } from '../../src/web/rules/thinning.js';

test('drawn points of a long series: per column the ends, the extremes and the gaps of every list', () => {
  // Ten points over two columns.
  const times = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
  const avg = [5, 1, 9, 4, 3, 7, null, 2, 8, 6];
  const high = [6, 2, 10, 20, 4, 8, null, 3, 9, 7];
  assert.deepEqual(drawnIndices(times, [avg], 0, 10, 2), [0, 1, 2, 4, 5, 6, 7, 8, 9]);
  assert.deepEqual(drawnIndices(times, [avg, high], 0, 10, 2), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  // Wide enough for every point: all of them, and an empty series stays empty.
  assert.deepEqual(drawnIndices([0, 1, 2], [[1, null, 3]], 0, 3, 100), [0, 1, 2]);
  assert.deepEqual(drawnIndices([], [[]], 0, 10, 100), []);
  // A month of minutes on 1,200 columns keeps at most four points a column.
  const month = Array.from({ length: 43200 }, (_, i) => i * 60);
  const values = month.map((_, i) => Math.sin(i));
  assert.ok(drawnIndices(month, [values], 0, 43200 * 60, 1200).length <= 4800);
});
