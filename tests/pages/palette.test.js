// One theme: no page defines a colour of its own; they all come from the theme sheet, and the panel's few own ones
// from its variable sheet.
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

import { colourValuesIn, styledFiles, stylesOf } from './support/palette.js';

const FRONTEND = fileURLToPath(new URL('../../frontend/', import.meta.url));
const THEME_SHEETS = [`${FRONTEND}public/theme.css`, `${FRONTEND}src/variables.css`];
// Colours that are drawn into the user's pictures rather than styling a page: the annotation tools' first colour,
// and the colours the image translation samples from the picture itself.
const PICTURE_COLOURS = ['public/editor-shapes.js: #ff0000', 'public/translate-layer.js: rgb('];

describe('palette', () => {
  it('is defined only in the theme sheet and the panel variable sheet', () => {
    const files = styledFiles([`${FRONTEND}public`, `${FRONTEND}src`]).concat(`${FRONTEND}index.html`);
    expect(files).toEqual(expect.arrayContaining([...THEME_SHEETS, `${FRONTEND}public/settings.html`, `${FRONTEND}src/panel.css`]));
    const defined = files
      .filter((file) => !THEME_SHEETS.includes(file))
      .flatMap((file) => colourValuesIn(stylesOf(file)).map((colour) => `${file.slice(FRONTEND.length)}: ${colour}`));
    expect(defined.filter((colour) => !PICTURE_COLOURS.includes(colour))).toEqual([]);
    expect(colourValuesIn(stylesOf(THEME_SHEETS[0])).length).toBeGreaterThan(20);
  });

  it.each([
    ['.a { color: #fff; }', ['#fff']],
    ['.a { background: rgba(0, 0, 0, 0.5); border-color: hsl(0 0% 50%); }', ['rgba(', 'hsl(']],
    ['.a { color: White; box-shadow: 0 1px 2px black; }', ['white', 'black']],
    ['.a:hover { color: var(--text); background: transparent; fill: currentColor; }', []],
    ['/* #123456 red */ .a { color: var(--accent); }', []],
    ['.redundant, .x-black { font: 12px system-ui; }', []],
  ])('finds the colours in %s', (css, colours) => {
    expect(colourValuesIn(css)).toEqual(colours);
  });
});
