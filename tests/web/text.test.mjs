// The dictionaries, texts and numbers of the page.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { gameTexts } from '../../src/web/text/game.js';
import { historyTexts } from '../../src/web/text/history.js';
import {
  fmt, minSec, prefixedText, t, useLang, wordText,
} from '../../src/web/text/i18n.js';
import { netTexts } from '../../src/web/text/net.js';
import { panelTexts } from '../../src/web/text/panels.js';
import { shellTexts } from '../../src/web/text/shell.js';
import { tipOf } from '../../src/web/text/tips.js';

// What a text is: a string, a list of so many strings, or a function of so many figures.
const kind = (value) => {
  if (typeof value === 'function') return `function of ${value.length}`;
  if (Array.isArray(value)) return `list of ${value.length}`;
  return typeof value;
};

describe('dictionaries', () => {
  const blocks = { shellTexts, netTexts, gameTexts, panelTexts, historyTexts };

  test('each block has the same keys in both languages, each of the same kind', () => {
    for (const [name, block] of Object.entries(blocks)) {
      assert.deepEqual(Object.keys(block.en).sort(), Object.keys(block.fa).sort(), name);
      for (const key of Object.keys(block.fa)) assert.equal(kind(block.en[key]), kind(block.fa[key]), `${name}.${key}`);
    }
  });

  test('no block takes over another block\'s key', () => {
    const owner = new Map();
    for (const [name, block] of Object.entries(blocks)) {
      for (const key of Object.keys(block.fa)) {
        assert.ok(!owner.has(key), `${key} in both ${owner.get(key)} and ${name}`);
        owner.set(key, name);
      }
    }
  });
});

describe('numbers', () => {
  // [value, English, Persian (undefined: not checked)]
  const cases = [
    [null, '—', '—'], [undefined, '—', '—'], ['abc', '—', '—'], [NaN, '—', '—'], ['', '—', '—'], [true, '—', '—'],
    [Infinity, '—', '—'], [0, '0', '۰'], [12.34, '12.3', '۱۲٫۳'], [1234.56, '1,234.6', '۱٬۲۳۴٫۶'], [-1, '-1', undefined],
    ['7', '7', '۷'],
  ];
  for (const language of ['en', 'fa']) {
    test(`fmt in ${language}`, () => {
      useLang(language);
      for (const c of cases) {
        const expected = c[language === 'en' ? 1 : 2];
        if (expected !== undefined) assert.equal(fmt(c[0]), expected, String(c[0]));
      }
    });
  }

  test('minutes and seconds in both languages', () => {
    const cases = [[0, '0:00', '۰:۰۰'], [200, '3:20', '۳:۲۰'], [59.9, '0:59', '۰:۵۹'], [-5, '0:00', '۰:۰۰'], ['x', '0:00', '۰:۰۰'], [3600, '60:00', '۶۰:۰۰']];
    for (const [value, en, fa] of cases) {
      useLang('en');
      assert.equal(minSec(value), en, String(value));
      useLang('fa');
      assert.equal(minSec(value), fa, String(value));
    }
  });
});

describe('words', () => {
  const members = ['constructor', 'toString', 'valueOf', 'hasOwnProperty', '__proto__', 'isPrototypeOf'];

  test('t knows only its own words: unknown keys and object members come back as themselves', () => {
    for (const language of ['fa', 'en']) {
      useLang(language);
      assert.equal(t('noSuchKey'), 'noSuchKey');
      assert.deepEqual(members.map(t), members, language);
      assert.deepEqual(members.map(tipOf), members.map(() => ''), language);
    }
    useLang('en');
    assert.equal(t('sub'), 'Internet quality analyzer');
    useLang('fa');
    assert.equal(t('sub'), 'تحلیلگر کیفیت اینترنت');
  });

  test('a server word without a text of ours shows as it came', () => {
    useLang('en');
    assert.equal(prefixedText('gr_', 'good'), 'Good');
    assert.equal(prefixedText('gr_', 'shiny'), 'shiny');
    assert.equal(prefixedText('gr_', 'constructor'), 'constructor');
    assert.equal(prefixedText('genre_', ''), '');
    assert.equal(wordText('weird'), 'weird');
    // A key whose text is a function is no word to show.
    assert.equal(wordText('rtRound'), 'rtRound');
    assert.equal(wordText('dns-fail'), 'DNS error');
  });

  test('a game\'s tip in the language, else in Persian; none for a game without one', () => {
    useLang('en');
    assert.match(tipOf('valorant'), /^The region is bound to the account/);
    useLang('fa');
    assert.match(tipOf('valorant'), /^منطقه به حساب کاربری بسته است/);
    assert.equal(tipOf('zz'), '');
  });
});
