// Colour values written into the pages' styles: hex and functional colours anywhere in a style, CSS colour names
// in declaration values. The pages take every colour from the theme sheet (and the panel from its variable sheet).
import { readFileSync } from 'node:fs';

import { filesUnder } from './page-files.js';

const FUNCTIONAL = /#[0-9a-fA-F]{3,8}\b|\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch|color)\(/g;
// Every colour keyword of CSS except transparent and currentColor, which name no colour of their own.
const NAMED = new Set(`aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet
  brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan
  darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred
  darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink deepskyblue
  dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green
  greenyellow grey honeydew hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon
  lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon
  lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime limegreen linen magenta
  maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen
  mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab
  orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum
  powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen seashell sienna
  silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal thistle tomato turquoise violet
  wheat white whitesmoke yellow yellowgreen`.split(/\s+/));

// The colours written in a piece of CSS, as they are written.
export function colourValuesIn(css) {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const found = Array.from(text.matchAll(FUNCTIONAL), ([match]) => match);
  for (const [, value] of text.matchAll(/[\w-]+\s*:\s*([^;{}]+)/g)) {
    for (const word of value.toLowerCase().match(/[a-z]+/g) ?? []) if (NAMED.has(word)) found.push(word);
  }
  return found;
}

// The CSS of a page file: its style elements and style attributes (HTML), the whole file (CSS), style objects
// and colour literals (scripts).
export function stylesOf(file) {
  const text = readFileSync(file, 'utf8');
  if (file.endsWith('.css')) return text;
  if (file.endsWith('.html')) {
    const elements = Array.from(text.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/gi), ([, css]) => css);
    const attributes = Array.from(text.matchAll(/\sstyle\s*=\s*(["'])(.*?)\1/gi), ([, , css]) => css);
    return [...elements, ...attributes].join('\n');
  }
  return Array.from(text.matchAll(/#[0-9a-fA-F]{6}\b|#[0-9a-fA-F]{3}\b|\b(?:rgba?|hsla?)\([^)]*\)/g), ([match]) => match).join('\n');
}

// Files with styles under the folders, recursively, without dependencies, locale files and guide pictures.
export function styledFiles(folders) {
  return filesUnder(folders, { pattern: /\.(html|css|js|jsx)$/, skip: ['locales', 'guide', 'dist'] });
}
