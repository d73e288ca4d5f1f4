// The history's store: the list and the answers it drops, the changes made
// from the page, the charts' data, and the refresh while the view is shown.
import assert from 'node:assert/strict';
import { mock, test } from 'node:test';
import {
  asked, setWatched, settle, take, takeAsked,
} from './page_stub.mjs';

const store = await import('../../src/web/core/history.js');
const { setView } = await import('../../src/web/core/nav.js');

const listPath = (game = '', kind = '') => '/api/history/runs?' + new URLSearchParams({ game, kind, limit: '200' });
const run = (id, label = '') => ({ id, kind: 'game', game: 'cs2', started: 1, ended: 2, label, summary: '', stopped: false });

test('the list keeps well-formed runs; of two questions only the later one\'s answer counts', async () => {
  const first = store.loadRuns('cs2', 'game');
  const second = store.loadRuns('', '');
  take(listPath('', '')).answer([run(1), { id: 'x' }, null]);
  take(listPath('cs2', 'game')).answer([run(9)]);
  assert.deepEqual([await first, await second], [false, true]);
  assert.deepEqual(store.hist.runs, [run(1)]);
  const failed = store.loadRuns('', '');
  take(listPath()).fail();
  assert.equal(await failed, false);
  assert.deepEqual(store.hist.runs, [run(1)]);
});

test('a list asked before a delete, a label or clearing is dropped when it answers', async () => {
  // [the change, its request, what the runs are after it]
  const cases = [
    [(runs) => store.deleteRun(runs[0]), '/api/history/delete?id=1', [run(2)]],
    [(runs) => store.labelRun(runs[1], 'LAN'), '/api/history/label', [run(1), run(2, 'LAN')]],
    [() => store.clearHistory(), '/api/history/clear', []],
  ];
  for (const [change, path, after] of cases) {
    store.hist.runs = [run(1), run(2)];
    const list = store.loadRuns('', '');
    const done = change(store.hist.runs);
    take(path).answer('ok');
    assert.equal(await done, true, path);
    take(listPath()).answer([run(1), run(2), run(3)]);
    assert.equal(await list, false, path);
    assert.deepEqual(store.hist.runs, after, path);
  }
  // A label goes with its run's id.
  const labelled = store.labelRun(run(5), 'x');
  const request = take('/api/history/label');
  assert.deepEqual([request.method, request.body], ['POST', { id: 5, label: 'x' }]);
  request.answer('ok');
  assert.equal(await labelled, true);
  assert.deepEqual(asked, []);
});

test('a change the program refused changes nothing, and a list asked before it still counts', async () => {
  for (const [change, path] of [[(r) => store.deleteRun(r), '/api/history/delete?id=1'], [(r) => store.labelRun(r, 'LAN'), '/api/history/label'],
    [() => store.clearHistory(), '/api/history/clear']]) {
    store.hist.runs = [run(1)];
    const list = store.loadRuns('', '');
    const done = change(store.hist.runs[0]);
    take(path).answer('no', false);
    assert.equal(await done, false, path);
    take(listPath()).answer([run(1), run(4)]);
    assert.equal(await list, true, path);
    assert.deepEqual(store.hist.runs, [run(1), run(4)], path);
  }
});

test('the charts ask for one target\'s figures over the range, and each saved speed test once', async () => {
  const range = { from: 100, to: 200 };
  const about = new URLSearchParams({ target: 'dns:53', from: 100, to: 200 });
  const speedRuns = [{ id: 7, ended: 150 }, { id: 8, ended: 120 }];
  const targets = store.loadTargets(range);
  take('/api/history/targets?from=100&to=200').answer([{ target: 'dns:53', name: 'DNS' }, { name: 'no target' }]);
  await targets;
  assert.deepEqual(store.hist.targets, [{ target: 'dns:53', name: 'DNS' }]);

  const charts = store.loadCharts('dns:53', range);
  take('/api/history/series?' + about).answer({ points: [] });
  take('/api/history/hours?' + about).answer({ hours: [] });
  take('/api/history/events?' + about).answer([{ kind: 'down', time: 140 }]);
  take('/api/history/runs?kind=speed&limit=100').answer(speedRuns);
  await settle();
  take('/api/history/run?id=7').answer({ state: { mbps: 40, loaded: 30, grade: 'B' } });
  take('/api/history/run?id=8').fail();
  await charts;
  assert.deepEqual([store.hist.range, store.hist.series, store.hist.hours, store.hist.events],
    [range, { points: [] }, { hours: [] }, [{ kind: 'down', time: 140 }]]);
  assert.deepEqual(store.hist.speed, [{ time: 150, mbps: 40, loaded: 30, grade: 'B', rpm: null }]);

  // Without a target only the speed tests are asked, and the ones known are not asked again.
  const next = store.loadCharts('', { from: 300, to: 400 });
  take('/api/history/runs?kind=speed&limit=100').answer([...speedRuns, { id: 9, ended: 390 }]);
  await settle();
  take('/api/history/run?id=9').answer({ state: { mbps: 60 } });
  await next;
  assert.deepEqual(asked, []);
  assert.deepEqual([store.hist.series, store.hist.hours, store.hist.events], [null, null, []]);
  assert.deepEqual(store.hist.speed.map((point) => point.mbps), [40, 60]);

  // A failed answer keeps what the charts had.
  const failed = store.loadCharts('', { from: 500, to: 600 });
  take('/api/history/runs?kind=speed&limit=100').fail();
  await assert.rejects(failed);
  assert.deepEqual(store.hist.range, { from: 300, to: 400 });
});

test('refreshed on entering the view and once a minute while someone looks there; never elsewhere', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    let refreshes = 0;
    store.keepHistoryFresh(async () => {
      refreshes++;
    });
    const after = async (work) => {
      work();
      await settle();
      return refreshes;
    };
    assert.equal(await after(() => setView('hist')), 1);
    assert.equal(await after(() => mock.timers.tick(59999)), 1);
    assert.equal(await after(() => mock.timers.tick(1)), 2);
    assert.equal(await after(() => setWatched(false)), 2);
    assert.equal(await after(() => mock.timers.tick(120000)), 2);
    assert.equal(await after(() => setWatched(true)), 3);
    assert.equal(await after(() => setView('net')), 3);
    assert.equal(await after(() => mock.timers.tick(120000)), 3);
    assert.equal(await after(() => setWatched(true)), 3);
    assert.deepEqual(takeAsked(), []);
  } finally {
    mock.timers.reset();
  }
});

test('the status: as it came, or none when it could not be asked', async () => {
  const status = store.loadStatus();
  take('/api/history/status').answer({ on: true, since: 5 });
  await status;
  assert.deepEqual(store.hist.status, { on: true, since: 5 });
  const failed = store.loadStatus();
  take('/api/history/status').fail();
  await failed;
  assert.equal(store.hist.status, null);
});
