// The radar's geometry: bearings from home, the √ scale, the labelled servers.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  bearing, radarRadius, spreadLabels, topFour,
} from '../../src/web/rules/radar.js';
import { server } from './fixtures.mjs';

const degrees = (radians) => (((radians * 180) / Math.PI) + 360) % 360;

test('bearings from home (35.7 N, 51.4 E), clockwise from north', () => {
  const cases = [
    ['due north', 80, 51.4, 0], ['due south', -10, 51.4, 180], ['east on the equator', 0, 141.4, 90],
    ['west on the equator', 0, -38.6, 270], ['the north pole', 90, -100, 0], ['the south pole', -90, 0, 180],
  ];
  for (const [what, lat, lon, expected] of cases) assert.ok(Math.abs(degrees(bearing(lat, lon)) - expected) < 0.5, `${what}: ${degrees(bearing(lat, lon))}`);
});

test('distance grows with the root of the latency up to 1.6 × the playable limit, then the rim', () => {
  const radius = radarRadius([40, 70, 100], 200);
  const cases = [[0, 0], [40, 100], [160, 200], [400, 200], [-5, 0], [undefined, 0], ['x', 0]];
  for (const [ms, r] of cases) assert.ok(Math.abs(radius(ms) - r) < 1e-9, `${ms}: ${radius(ms)}`);
  // Without limits the scale ends at 160 ms.
  assert.equal(radarRadius([], 100)(160), 100);
  assert.equal(radarRadius([1, 2, 0], 100)(40), 50);
});

test('labels go to the four replying servers with the best scores, the earlier one on a tie', () => {
  const servers = [server('a', { score: 50 }), server('b', { score: 90 }), server('c', { recv: 0, score: 99 }),
    server('d', { score: 70 }), server('e', { score: 70 }), server('f', { score: 70 }), server('g', { score: 10 })];
  assert.deepEqual([...topFour(servers)].map((s) => s.code), ['b', 'd', 'e', 'f']);
  assert.deepEqual([...topFour([])], []);
});

test('labels are moved down under the label in their way until they overlap none before them', () => {
  const label = (x, y, width, align) => ({ x, y, width, align });
  const cases = [
    ['apart', [label(0, 100, 50, 'left'), label(0, 130, 50, 'left')], [100, 130]],
    ['one over another: to the line under it', [label(0, 100, 50, 'left'), label(10, 104, 50, 'left')], [100, 112]],
    ['three in a pile: each below the last', [label(0, 100, 50, 'left'), label(0, 100, 50, 'left'), label(0, 100, 50, 'left')], [100, 112, 124]],
    ['side by side, either side of the middle', [label(100, 100, 40, 'right'), label(101, 100, 40, 'left')], [100, 100]],
    ['a centred label under a right-aligned one', [label(100, 100, 40, 'right'), label(90, 105, 30, 'center')], [100, 112]],
    ['seven in a pile', Array.from({ length: 7 }, () => label(0, 0, 10, 'left')), [0, 12, 24, 36, 48, 60, 72]],
    ['staggered: each under the one in its way, however many', [label(256, 138, 68, 'right'), label(259, 134, 70, 'right'),
      label(252, 140, 48, 'right'), label(255, 135, 53, 'right')], [138, 150, 162, 174]],
    // One line under 122.12494392650895 is less than 12 from it in floating point.
    ['baselines of no round figure', [label(256, 122.12494392650895, 68, 'right'), label(259, 118, 70, 'right')],
      [122.12494392650895, 122.12494392650895 + 12]],
  ];
  for (const [what, labels, ys] of cases) assert.deepEqual(spreadLabels(labels, 12), ys, what);
});
