// How the preview reads a clip: badges, file names and whether a file-path clip is one video.
import { describe, expect, it } from 'vitest';
import { extensionOf, fileName, formatDuration, singleVideoPath, typeTextKey } from '../../../frontend/public/preview/clip-kind.js';

describe('clip kinds', () => {
  it.each([
    ['text', 'preview.type.text'], ['html', 'preview.type.rich'], ['image', 'preview.type.image'],
    ['file_path', 'preview.type.file'], ['sticker', null],
  ])('%s has the badge %s', (kind, key) => {
    expect(typeTextKey(kind)).toBe(key);
  });

  it.each([
    ['/home/u/Movies/demo clip.webm', 'demo clip.webm', 'webm'],
    ['C:\\Users\\u\\A.MP4', 'A.MP4', 'mp4'],
    ['/home/u/.hidden', '.hidden', ''],
    ['/home/u/notes', 'notes', ''],
  ])('%s is named %s with the extension %j', (path, name, extension) => {
    expect([fileName(path), extensionOf(path)]).toEqual([name, extension]);
  });

  it.each([
    [' /x/A.MP4\n', '/x/A.MP4'],
    ['/x/a.mkv', '/x/a.mkv'],
    ['/x/a.mp4\n/x/b.mp4', null],
    ['/x/a.mp4.txt', null],
    ['', null],
    [null, null],
  ])('%j names the one video %j', (text, video) => {
    expect(singleVideoPath(text)).toBe(video);
  });

  it.each([[0, '0:00'], [9.9, '0:09'], [65.4, '1:05'], [3600, '60:00']])('%d seconds read %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
