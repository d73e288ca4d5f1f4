// The speed test's store: its poll while a test runs, start and stop, the
// answers it drops, and a past test shown in place of the live one.
import assert from 'node:assert/strict';
import { mock, test } from 'node:test';
import {
  asked, setWatched, settle, take, takeAsked,
} from './page_stub.mjs';

const store = await import('../../src/web/core/speed.js');
let changes = 0;
store.onSpeedChange(() => changes++);

test('a running test is asked again every 300 ms while someone looks, every second otherwise; an ended one is not', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    store.startSpeedPolling();
    take('/api/speed/state').answer({ running: true, phase: 'download' });
    await settle();
    assert.equal(changes, 1);
    mock.timers.tick(300);
    setWatched(false);
    take('/api/speed/state').answer({ running: true, phase: 'upload' });
    await settle();
    mock.timers.tick(999);
    assert.deepEqual(takeAsked(), []);
    setWatched(true);
    // Looked at again while it runs: asked at once.
    take('/api/speed/state').fail();
    await settle();
    // A failed answer keeps the last state, which still runs.
    assert.equal(store.speed.state.phase, 'upload');
    mock.timers.tick(300);
    take('/api/speed/state').answer({ running: false, phase: 'done', mbps: 80 });
    await settle();
    mock.timers.tick(5000);
    setWatched(false);
    setWatched(true);
    assert.deepEqual(takeAsked(), []);
    assert.equal(store.lastSpeedResult().mbps, 80);
  } finally {
    mock.timers.reset();
  }
});

test('an answer overtaken by a later question\'s is dropped; arrays and words are no state', async () => {
  const before = store.speed.state;
  store.pollSpeed();
  store.pollSpeed();
  const [first, second] = [take('/api/speed/state'), take('/api/speed/state')];
  second.answer({ running: false, phase: 'stopped' });
  await settle();
  first.answer({ running: true, phase: 'ping' });
  await settle();
  assert.equal(store.speed.state.phase, 'stopped');
  for (const answer of [['a'], 'busy', null]) {
    store.pollSpeed();
    take('/api/speed/state').answer(answer);
    await settle();
  }
  assert.equal(store.speed.state.phase, 'stopped');
  assert.notEqual(store.speed.state, before);
});

test('a start sends its source and counts as refused unless the program says ok; a stop never does', async () => {
  // [answer (undefined: the request failed), refused]
  const cases = [['ok', false], [{ ok: true }, false], [{ ok: false }, true], ['no', true], [undefined, true]];
  for (const [answer, refused] of cases) {
    store.speed.state = { running: false };
    store.speed.startFailed = !refused;
    let settled = false;
    store.toggleSpeed('Cloud').then(() => {
      settled = true;
    });
    const start = take('/api/speed/start');
    assert.deepEqual([start.method, start.body], ['POST', { src: 'Cloud' }]);
    if (answer === undefined) start.fail();
    else start.answer(answer);
    await settle();
    assert.equal(store.speed.startFailed, refused, JSON.stringify(answer));
    // Settled only once the state that followed is in.
    assert.equal(settled, false);
    take('/api/speed/state').answer({ running: false });
    await settle();
    assert.equal(settled, true);
  }
  store.speed.state = { running: true };
  store.speed.startFailed = true;
  store.toggleSpeed('Cloud');
  const stop = take('/api/speed/stop');
  assert.deepEqual([stop.method, stop.body], ['POST', {}]);
  stop.fail();
  await settle();
  assert.equal(store.speed.startFailed, true);
  take('/api/speed/state').answer({ running: false });
  await settle();
});

test('a past test is shown until the player leaves it; each change is told', () => {
  const before = changes;
  const state = { phase: 'done', mbps: 50 };
  const run = { id: 4, ended: 1700000000 };
  store.showPastSpeed(state, run);
  assert.deepEqual(store.speed.past, { state, run });
  store.leavePastSpeed();
  assert.equal(store.speed.past, null);
  assert.equal(changes, before + 2);
});

test('the source list: names as they came, or none', async () => {
  const lists = [];
  for (const answer of [['Cloud', 'Local'], { names: [] }]) {
    const list = store.loadSpeedSources();
    take('/api/speedsources').answer(answer);
    lists.push(await list);
  }
  const failed = store.loadSpeedSources();
  take('/api/speedsources').fail();
  lists.push(await failed);
  assert.deepEqual(lists, [['Cloud', 'Local'], null, null]);
  assert.deepEqual(asked, []);
});
