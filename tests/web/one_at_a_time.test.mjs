// One run at a time: calls made meanwhile share its promise and make one more run, told it was superseded.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { oneAtATime } from '../../src/web/rules/one_at_a_time.js';

test('calls while a run is on its way make exactly one more run, which the first learns of', async () => {
  const runs = [];
  let finish;
  const load = oneAtATime(async (superseded) => {
    const run = { superseded: null };
    runs.push(run);
    if (runs.length === 1) await new Promise((resolve) => { finish = resolve; });
    run.superseded = superseded();
  });
  const first = load();
  const second = load();
  const third = load();
  assert.equal(second, first, 'the same promise');
  assert.equal(third, first);
  assert.equal(runs.length, 1, 'nothing runs beside the first');
  finish();
  await first;
  assert.deepEqual(runs, [{ superseded: true }, { superseded: false }]);
  // Once idle, a call starts a run of its own.
  await load();
  assert.equal(runs.length, 3);
});

test('a run that throws frees the next call', async () => {
  let calls = 0;
  const load = oneAtATime(async () => {
    calls++;
    if (calls === 1) throw new Error('refused');
  });
  await assert.rejects(load(), /refused/);
  await load();
  assert.equal(calls, 2);
});
