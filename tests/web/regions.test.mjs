// The region picker's rules: continents, the first selection, what a start sends.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  codesToSend, contOrder, continentOf, initialSelection, regionListError,
} from '../../src/web/rules/regions.js';
import { useLang } from '../../src/web/text/i18n.js';

test('continents by country; an unknown or missing country is Other, which leads', () => {
  const cases = [['DE', 'EU'], ['TR', 'ME'], ['SG', 'AS'], ['US', 'NA'], ['BR', 'SA'], ['NZ', 'OC'], ['ZA', 'AF'],
    ['', 'XX'], [undefined, 'XX'], ['de', 'XX'], ['XX', 'XX']];
  for (const [cc, cont] of cases) assert.equal(continentOf(cc), cont, String(cc));
  assert.deepEqual(contOrder, ['XX', 'EU', 'ME', 'AS', 'NA', 'SA', 'OC', 'AF']);
});

test('the first selection: the stored codes still offered, else every region', () => {
  const offered = ['fra', 'sto', 'sgp'];
  const cases = [
    [null, offered], [['sgp', 'fra'], ['fra', 'sgp']], [['zzz', 'fra'], ['fra']], [['zzz'], offered], [[], offered],
  ];
  for (const [stored, chosen] of cases) assert.deepEqual([...initialSelection(offered, stored)], chosen, JSON.stringify(stored));
  assert.deepEqual([...initialSelection([], ['fra'])], []);
});

test('a start sends the chosen codes, or nothing for every region', () => {
  assert.deepEqual(codesToSend(new Set(['fra', 'sgp']), 3), ['fra', 'sgp']);
  assert.deepEqual(codesToSend(new Set(['fra', 'sto', 'sgp']), 3), []);
  assert.deepEqual(codesToSend(null, 3), []);
});

test('a region list that failed says why in words, never the bare error word', () => {
  useLang('en');
  const cases = [
    ['steam-unreachable', /^The Steam API was unreachable/],
    ['no relays', /^Steam's relay list for this game names no relay with an address/],
    ['net', /^The region list did not arrive from the program/],
    ['relay configuration: pops is not an object', /^Steam's relay list for this game could not be read\.$/],
    ['constructor', /^Steam's relay list for this game could not be read\.$/],
  ];
  for (const [error, text] of cases) assert.match(regionListError(error), text, error);
  useLang('fa');
  assert.equal(regionListError('net'), 'فهرست مناطق از برنامه دریافت نشد؛ بازی را دوباره باز کنید یا صفحه را دوباره بارگذاری کنید.');
});
