// Where the toast rests so that it covers no heading.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { toastLift } from '../../src/web/rules/toast.js';

const box = (left, right, top, bottom) => ({ left, right, top, bottom });

test('the toast is lifted above each heading it would cover, and only those', () => {
  const rest = box(600, 800, 830, 876);
  const cases = [
    ['nothing under it', [], 0],
    ['a heading above it', [box(0, 1400, 700, 716)], 0],
    ['a heading beside it', [box(900, 1300, 840, 856)], 0],
    ['a heading just touching its top', [box(0, 700, 814, 830)], 0],
    ['a heading under it: just above that heading', [box(0, 700, 840, 856)], 876 - 840 + 8],
    ['lifted onto a second heading: above that one too', [box(0, 700, 840, 856), box(650, 900, 780, 796)], 876 - 780 + 8],
    ['the lower of two, whatever their order', [box(650, 900, 600, 616), box(0, 700, 850, 866)], 876 - 850 + 8],
  ];
  for (const [what, headings, lift] of cases) assert.equal(toastLift(rest, headings), lift, what);
});
