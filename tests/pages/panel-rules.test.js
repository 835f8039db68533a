// The panel's pure rules: selection after list changes, the key table, card formatting and the virtual row.
import { describe, expect, it } from 'vitest';
import { ageText, badgeKind, bodyKind, fileNames, linkText } from '../../frontend/src/clipFormat.js';
import { cardRange } from '../../frontend/src/ClipList.jsx';
import { listKeyAction } from '../../frontend/src/keymap.js';
import { selectionAfter } from '../../frontend/src/selection.js';

describe('selection', () => {
  const shape = (length, typeFilter = null, searchQuery = '') => ({ typeFilter, searchQuery, length });
  it.each([
    ['filter change with clips', 3, shape(5), shape(2, 'image'), null, 0],
    ['filter change to nothing', 3, shape(5), shape(0, 'image'), null, -1],
    ['search change', 4, shape(5), shape(5, null, 'a'), null, 0],
    ['deleting the last card selects the new last', 4, shape(5), shape(4), 4, 3],
    ['deleting a middle card selects its successor', 2, shape(5), shape(4), 2, 2],
    ['deleting the only card leaves no selection', 0, shape(1), shape(0), 0, -1],
    ['first clips arrive', -1, shape(0), shape(3), null, 0],
    ['list empties', 2, shape(3), shape(0), null, -1],
    ['list shrinks past the index', 7, shape(9), shape(4), null, 3],
    ['list grows', 2, shape(3), shape(8), null, 2],
    ['nothing changed', 2, shape(3), shape(3), null, 2],
  ])('%s', (_, selected, before, after, deleted, expected) => {
    expect(selectionAfter(selected, before, after, deleted)).toBe(expected);
  });
});

describe('list keys', () => {
  const press = (key, modifiers = {}) => ({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...modifiers });
  const list = { inTextField: false, selected: 2, count: 5 };
  const name = (keyPress) =>
    ['ctrlKey', 'metaKey', 'altKey', 'shiftKey'].filter((m) => keyPress[m]).map((m) => m.slice(0, -3) + '+').join('') +
    keyPress.key;
  it.each([
    [press('Home'), list, { type: 'select', index: 0 }],
    [press('End'), list, { type: 'select', index: 4 }],
    [press('ArrowLeft'), { ...list, selected: 0 }, { type: 'select', index: 0 }],
    [press('ArrowRight'), { ...list, selected: 4 }, { type: 'select', index: 4 }],
    [press('ArrowRight'), list, { type: 'select', index: 3 }],
    [press('Enter'), list, { type: 'paste', index: 2 }],
    [press('Enter', { shiftKey: true }), list, { type: 'paste', index: 2 }],
    [press('Enter'), { ...list, selected: -1 }, null],
    [press('Tab'), list, { type: 'focusSearch' }],
    [press('Backspace'), list, { type: 'delete', index: 2 }],
    [press('Delete'), list, { type: 'delete', index: 2 }],
    [press('c', { ctrlKey: true }), list, { type: 'copy', index: 2 }],
    [press('c', { metaKey: true }), list, { type: 'copy', index: 2 }],
    [press('p', { ctrlKey: true }), list, { type: 'pin', index: 2 }],
    [press('3'), list, { type: 'paste', index: 2 }],
    [press('1'), { ...list, selected: -1 }, { type: 'paste', index: 0 }],
    [press('7'), list, null],
    [press('3', { ctrlKey: true }), list, null],
    [press('?', { shiftKey: true }), list, { type: 'openSettings' }],
    [press('F5'), list, null],
    [press('a', { altKey: true }), list, null],
    [press('v', { ctrlKey: true }), list, null],
    [press('Enter'), { ...list, inTextField: true }, { type: 'paste', index: 2 }],
    [press('Escape'), { ...list, inTextField: true }, { type: 'blurField' }],
    [press('ArrowLeft'), { ...list, rightToLeft: true }, { type: 'select', index: 3 }],
    [press('ArrowRight'), { ...list, rightToLeft: true }, { type: 'select', index: 1 }],
    [press('ArrowLeft'), { ...list, selected: 4, rightToLeft: true }, { type: 'select', index: 4 }],
    [press('Home'), { ...list, rightToLeft: true }, { type: 'select', index: 0 }],
    [press('c', { ctrlKey: true }), { ...list, inTextField: true }, null],
    [press('x'), { ...list, inTextField: true }, null],
  ].map(([keyPress, state, expected]) => [name(keyPress), state, keyPress, expected]))('%s with %j', (_, state, keyPress, expected) => {
    const action = listKeyAction(keyPress, state);
    if (expected === null) expect(action).toBeNull();
    else expect(action).toEqual({ preventDefault: true, ...expected });
  });

  it('any other character moves to the search field and still reaches it', () => {
    for (const key of ['a', 'Z', ' ', 'é', '😀']) {
      expect(listKeyAction(press(key), list)).toEqual({ type: 'focusSearch', preventDefault: false });
    }
  });
});

describe('card formatting', () => {
  const now = Date.parse('2026-03-01T12:00:00Z');
  const ago = (seconds) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [ago(-3600), 'just now'],
    [ago(59), 'just now'],
    [ago(60), '1m ago'],
    [ago(59 * 60 + 59), '59m ago'],
    [ago(3600), '1h ago'],
    [ago(23 * 3600 + 3599), '23h ago'],
    [ago(86400), '1d ago'],
    [ago(29 * 86400), '29d ago'],
    [ago(45 * 86400), '1mo ago'],
    [ago(95 * 86400), '3mo ago'],
  ])('created %s shows %s', (createdAt, text) => {
    expect(ageText(createdAt, now)).toBe(text);
  });

  it.each([
    [{ content_type: 'text', text_content: '[1, 2]' }, 'json'],
    [{ content_type: 'text', text_content: '  {"a":1}' }, 'json'],
    [{ content_type: 'text', text_content: '[]' }, 'text'],
    [{ content_type: 'text', text_content: 'plain' }, 'text'],
    [{ content_type: 'html', text_content: '{"a":1}' }, 'rich'],
    [{ content_type: 'image', text_content: null }, 'image'],
    [{ content_type: 'file_path', text_content: '/a/b' }, 'file'],
  ])('%j has the %s badge', (clip, kind) => {
    expect(badgeKind(clip)).toBe(kind);
  });

  it.each([
    ['https://example.org/a?b=1', 'example.org/a?b=1'],
    ['  http://x.test  ', 'x.test'],
    ['https://example.org more', null],
    ['see https://example.org', null],
    ['https://a.test\nhttps://b.test', null],
    ['https://', null],
    [null, null],
  ])('link text of %j is %j', (text, expected) => {
    expect(linkText(text)).toBe(expected);
  });

  it('chooses the body by kind and lists file names', () => {
    expect(bodyKind({ content_type: 'image', has_image: true })).toBe('image');
    expect(bodyKind({ content_type: 'image', has_image: false, text_content: 'https://x.test' })).toBe('link');
    expect(bodyKind({ content_type: 'image', has_image: false, text_content: null })).toBe('text');
    expect(bodyKind({ content_type: 'file_path', text_content: '/tmp/a' })).toBe('files');
    expect(fileNames('/home/u/report.pdf\n/home/u/photos/\nnotes.txt\n')).toEqual(['report.pdf', '', 'notes.txt']);
  });
});

describe('virtual row', () => {
  it.each([
    [0, 800, 1000, [0, 8]],
    [252 * 100, 800, 1000, [95, 108]],
    [252 * 998, 800, 1000, [993, 999]],
    [0, 800, 3, [0, 2]],
  ])('scrolled to %d, %d wide, %d cards: %j', (scrollLeft, width, count, range) => {
    expect(cardRange(scrollLeft, width, count)).toEqual(range);
  });
});
