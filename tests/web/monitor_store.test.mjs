// The monitor's store: what it asks and when, and how it takes the answers in.
import assert from 'node:assert/strict';
import { mock, test } from 'node:test';
import {
  asked, setWatched, settle, take, takeAsked,
} from './page_stub.mjs';

const store = await import('../../src/web/core/monitor.js');
let changes = 0;
store.onMonitorChange(() => changes++);

test('a state is taken in with its list of targets; anything else keeps the last one', async () => {
  store.pollMonitor();
  const request = asked.shift();
  assert.deepEqual([request.path, request.method, request.cache], ['/api/state', 'GET', 'no-store']);
  request.answer({ running: true, elapsed: 12, stats: { not: 'a list' } });
  await settle();
  assert.deepEqual(store.net.monitor, { running: true, elapsed: 12, stats: [] });
  assert.equal(changes, 1);

  const stats = [{ id: 'a', sent: 3 }];
  store.pollMonitor();
  asked.shift().answer({ running: false, elapsed: 13, stats });
  await settle();
  assert.deepEqual(store.net.monitor.stats, stats);
  // A non-object, a failed request: nothing changes and nobody is told.
  for (const settleIt of [(r) => r.answer('busy'), (r) => r.answer(null), (r) => r.fail()]) {
    store.pollMonitor();
    settleIt(asked.shift());
    await settle();
  }
  assert.deepEqual(store.net.monitor.stats, stats);
  assert.equal(changes, 2);
});

test('every change asks the program and then polls, taken or not; `added` and `applied` only when taken, `refused` with the program\'s word', async () => {
  const done = [];
  store.net.monitor = { running: false, elapsed: 0, stats: [] };
  store.toggleMonitor();
  take('/api/start').answer('ok');
  await settle();
  store.net.monitor.running = true;
  store.toggleMonitor();
  take('/api/stop').fail();
  await settle();
  store.addTarget('Home', '192.0.2.1', () => done.push('added'), (word) => done.push(word));
  const add = take('/api/add');
  assert.deepEqual([add.method, add.body], ['POST', { name: 'Home', host: '192.0.2.1' }]);
  add.fail();
  await settle();
  store.addTarget('', 'not a host !!:99999', () => done.push('added'), (word) => done.push('refused ' + word));
  take('/api/add').answer('host\n', false);
  await settle();
  store.addTarget('', '192.0.2.2', (target) => done.push('added ' + target.id), () => done.push('refused'));
  take('/api/add').answer({ id: 'c7', host: '192.0.2.2' });
  await settle();
  store.applySettings({ Interval: 2, Timeout: 900 }, () => done.push('applied'));
  const config = take('/api/config');
  assert.deepEqual([config.method, config.body], ['POST', { Interval: 2, Timeout: 900 }]);
  config.answer('ok');
  await settle();
  store.removeTarget('a b&c');
  take('/api/remove?id=a%20b%26c').answer('ok');
  await settle();
  assert.deepEqual(takeAsked(), Array(7).fill('/api/state'));
  assert.deepEqual(done, ['refused host', 'added c7', 'applied']);
});

test('polled every 800 ms while someone looks, every 4 s otherwise, and at once when looked at again', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    store.startMonitorPolling();
    assert.deepEqual(takeAsked(), ['/api/state']);
    mock.timers.tick(799);
    assert.deepEqual(takeAsked(), []);
    mock.timers.tick(1);
    assert.deepEqual(takeAsked(), ['/api/state']);
    setWatched(false);
    mock.timers.tick(800);
    assert.deepEqual(takeAsked(), ['/api/state']);
    mock.timers.tick(3999);
    assert.deepEqual(takeAsked(), []);
    mock.timers.tick(1);
    assert.deepEqual(takeAsked(), ['/api/state']);
    setWatched(true);
    assert.deepEqual(takeAsked(), ['/api/state']);
    mock.timers.tick(800);
    assert.deepEqual(takeAsked(), ['/api/state']);
  } finally {
    mock.timers.reset();
  }
});

test('the addresses are kept once they came, as an object', async () => {
  let known = 0;
  store.loadInfo(() => known++);
  const request = asked.shift();
  assert.equal(request.path, '/api/info');
  request.answer('nothing');
  await settle();
  assert.deepEqual([store.net.info, known], [null, 0]);
  store.loadInfo(() => known++);
  asked.shift().answer({ ip: '203.0.113.7', local: '10.0.0.2' });
  await settle();
  assert.deepEqual([store.net.info, known], [{ ip: '203.0.113.7', local: '10.0.0.2' }, 1]);
});
