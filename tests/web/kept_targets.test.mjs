// Custom targets kept in the browser for the program's next start.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { settle, take, takeAsked } from './page_stub.mjs';
import { missingTargets, readKept } from '../../src/web/rules/kept_targets.js';

const storage = new Map();
globalThis.localStorage = {
  getItem: (key) => (storage.has(key) ? storage.get(key) : null),
  setItem: (key, value) => storage.set(key, String(value)),
};
const kept = await import('../../src/web/core/kept_targets.js');
const keptList = () => JSON.parse(storage.get('op_targets'));

test('a stored list is read entry by entry; what is unreadable keeps nothing', () => {
  const one = { id: 'c1', name: 'Home', host: '192.0.2.1:80' };
  const cases = [
    [null, []],
    ['', []],
    ['not json', []],
    ['{"host":"a"}', []],
    [JSON.stringify([one]), [one]],
    [JSON.stringify([null, 5, { host: '' }, { name: 'x' }, { host: 'b.example', id: 7, name: null }, one]),
      [{ id: '', name: '', host: 'b.example' }, one]],
  ];
  for (const [text, list] of cases) assert.deepEqual(readKept(text), list, String(text));
});

test('missing are the kept targets whose id the program does not have', () => {
  const list = [{ id: 'c1', name: '', host: 'a' }, { id: 'c2', name: '', host: 'b' }];
  const cases = [
    ['after a restart', [{ id: 'ir1' }, { id: 'c9' }], list],
    ['after a reload', [{ id: 'c2' }, { id: 'c1' }], []],
    ['one removed elsewhere', [{ id: 'c2' }], [list[0]]],
  ];
  for (const [name, stats, missing] of cases) assert.deepEqual(missingTargets(list, stats), missing, name);
});

test('kept as sent with the program\'s id, forgotten when removed', () => {
  storage.clear();
  kept.keepTarget({ name: '', host: '192.0.2.1:80' }, { id: 'c1', host: '192.0.2.1', port: 80 });
  kept.keepTarget({ name: 'Box', host: 'box.example' }, { id: 'c2' });
  kept.forgetTarget('c1');
  assert.deepEqual(keptList(), [{ id: 'c2', name: 'Box', host: 'box.example' }]);
});

test('the page adds back what the program lacks, under the new ids, and nothing twice', async () => {
  storage.set('op_targets', JSON.stringify([
    { id: 'c1', name: 'Box', host: 'box.example' },
    { id: 'c2', name: '', host: 'old!!' },
    { id: 'c3', name: '', host: '192.0.2.3' },
    { id: 'c4', name: '', host: '192.0.2.4' },
  ]));
  const restored = kept.restoreTargets();
  take('/api/state').answer({ stats: [{ id: 'c4' }] });
  await settle();
  const adds = [];
  for (const answer of [(r) => r.answer({ id: 'c10' }), (r) => r.answer('host\n', false), (r) => r.answer('limit\n', false)]) {
    const add = take('/api/add');
    adds.push(add.body);
    answer(add);
    await settle();
    take('/api/state').answer({ stats: [] });
    await settle();
  }
  await restored;
  assert.deepEqual(adds, [{ name: 'Box', host: 'box.example' }, { name: '', host: 'old!!' }, { name: '', host: '192.0.2.3' }]);
  // Refused as no host: forgotten; refused for a full list: kept for a later start.
  assert.deepEqual(keptList().map((entry) => entry.id), ['c10', 'c3', 'c4']);

  // A reload while the program runs: it has them all.
  const again = kept.restoreTargets();
  take('/api/state').answer({ stats: [{ id: 'c10' }, { id: 'c3' }, { id: 'c4' }] });
  await again;
  assert.deepEqual(takeAsked(), []);
});
