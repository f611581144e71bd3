// Small helpers of the road scenarios, run with node (which scripts/setup installs for the page tests):
//
//   boxes PNG                  bordered boxes of a window's scroll area (option cards, text areas, cards),
//                              one "top bottom left right" line each, top to bottom
//   primary PNG                centre "x y" of the filled accent-coloured button in the footer
//   inner PNG TOP BOTTOM LEFT RIGHT
//                              centre "x y" of the last bordered button inside that box (a card's Dismiss)
//   accent PNG X0 Y0 X1 Y1     how many accent-coloured pixels lie in the rectangle
//   painted PNG                exit status 0 when the page has been drawn (the window is not still blank)
//   seal KEY                   standard input sealed into an encrypted envelope under the hex KEY
//   find EXPR [KEY]            reads the server's message events (NDJSON) on standard input and prints the
//                              first published text for which EXPR holds of `m` (the text read as JSON);
//                              envelopes are opened with KEY first; `raw` is the text as published.
//                              Exit status 1 when none does.
//
// The screenshots are read by colour alone: the pages draw option cards with a light slate border and
// primary buttons and chosen cards in the accent colour.
import { execFileSync } from 'node:child_process';
import { createCipheriv, createDecipheriv, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';

const ACCENT = [102, 126, 234];
const BORDER = [226, 232, 240];

function loadImage(path) {
  const data = execFileSync('convert', [path, '-depth', '8', 'ppm:-'], { maxBuffer: 64 << 20 });
  const fields = [];
  let pos = 0;
  while (fields.length < 4) {  // "P6", width, height, maxval, separated by white space
    while (/\s/.test(String.fromCharCode(data[pos]))) pos++;
    const start = pos;
    while (!/\s/.test(String.fromCharCode(data[pos]))) pos++;
    fields.push(data.subarray(start, pos).toString());
  }
  const width = Number(fields[1]);
  const height = Number(fields[2]);
  const pixels = data.subarray(pos + 1);
  return { width, height, pixel: (x, y) => pixels.subarray((y * width + x) * 3, (y * width + x) * 3 + 3) };
}

const near = (p, c, tolerance) => Math.abs(p[0] - c[0]) <= tolerance && Math.abs(p[1] - c[1]) <= tolerance &&
                                  Math.abs(p[2] - c[2]) <= tolerance;
const isEdge = (p) => near(p, BORDER, 14) || near(p, ACCENT, 40);

// A box edge is a row that is border- or accent-coloured across most of its box; a top edge pairs with the
// next bottom edge of the same extent, so boxes may nest. Only the innermost boxes are given: option cards
// and text fields, not the step or list that holds them. The title strip (top 40 rows) and the footer
// (the bottom rows, 80 unless told) are left out.
function boxes(image, footer) {
  const middle = image.width >> 1;
  const edges = [];
  let previous = null;
  for (let y = 40; y < image.height - footer; y++) {
    let left = middle;
    let right = middle;
    if (isEdge(image.pixel(middle, y))) {
      // Walk out from the middle over edge colour; a gap of a few pixels (text drawn over it) is allowed.
      for (let gap = 0; left > 0 && gap < 4; left--) gap = isEdge(image.pixel(left - 1, y)) ? 0 : gap + 1;
      for (let gap = 0; right < image.width - 1 && gap < 4; right++) gap = isEdge(image.pixel(right + 1, y)) ? 0 : gap + 1;
    }
    const edge = right - left > image.width / 2 ? [y, left, right] : null;
    if (edge && !previous) edges.push(edge);
    previous = edge;
  }
  const open = [];
  const found = [];
  for (const [y, left, right] of edges) {
    const i = open.findLastIndex((e) => Math.abs(e[1] - left) <= 4 && Math.abs(e[2] - right) <= 4);
    if (i >= 0 && y - open[i][0] > 8) {
      const [top] = open.splice(i, 1)[0];
      found.push([top, y, left + 4, right - 4]);
    } else {
      open.push([y, left, right]);
    }
  }
  const inside = (a, b) => a !== b && a[0] >= b[0] && a[1] <= b[1];
  return found.filter((b) => !found.some((a) => inside(a, b))).sort((a, b) => a[0] - b[0]);
}

// Rows of the footer that hold a long run of accent fill; the button is the block they make.
function primary(image) {
  const rows = [];
  let minX = Infinity;
  let maxX = -Infinity;
  for (let y = Math.max(0, image.height - 90); y < image.height; y++) {
    let first = -1;
    let last = -1;
    let count = 0;
    for (let x = 0; x < image.width; x++) {
      if (near(image.pixel(x, y), ACCENT, 30)) {
        if (first < 0) first = x;
        last = x;
        count++;
      }
    }
    if (count > 60) {
      rows.push(y);
      minX = Math.min(minX, first);
      maxX = Math.max(maxX, last);
    }
  }
  if (!rows.length) return null;
  return [(minX + maxX) >> 1, (rows[0] + rows[rows.length - 1]) >> 1];
}

// Rows inside the box that hold a run of border colour shorter than the box: the edges of a button.
function inner(image, top, bottom, left, right) {
  const edges = [];
  for (let y = top + 3; y < bottom - 2; y++) {
    let best = [0, 0];
    let start = -1;
    for (let x = left + 3; x <= right - 2; x++) {
      const on = x < right - 2 && near(image.pixel(x, y), BORDER, 14);
      if (on && start < 0) start = x;
      if (!on && start >= 0) {
        if (x - start > best[1] - best[0]) best = [start, x - 1];
        start = -1;
      }
    }
    const length = best[1] - best[0];
    if (length >= 30 && length < right - left - 20) edges.push([y, ...best]);
  }
  if (edges.length < 2) return null;
  const last = edges[edges.length - 1];
  // The bottom edge of the last button and the first edge row above it that is level with it.
  const firstOfButton = edges.filter((e) => Math.abs(e[1] - last[1]) <= 3 && last[0] - e[0] < 60)[0];
  return [(last[1] + last[2]) >> 1, (firstOfButton[0] + last[0]) >> 1];
}

function accent(image, x0, y0, x1, y1) {
  let count = 0;
  for (let y = y0; y < y1; y++)
    for (let x = x0; x < x1; x++)
      if (near(image.pixel(x, y), ACCENT, 40)) count++;
  return count;
}

function seal(plaintext, keyHex) {
  const iv = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', Buffer.from(keyHex, 'hex'), iv);
  const data = Buffer.concat([cipher.update(plaintext, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return JSON.stringify({ _encrypted: true, iv: iv.toString('base64'), data: data.toString('base64') });
}

function open(envelope, keyHex) {
  const data = Buffer.from(envelope.data, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', Buffer.from(keyHex, 'hex'), Buffer.from(envelope.iv, 'base64'));
  decipher.setAuthTag(data.subarray(data.length - 16));
  return Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString('utf8');
}

function find(expression, keyHex, input) {
  const test = new Function('m', 'raw', `return (${expression});`);
  for (const line of input.split('\n')) {
    if (!line.trim()) continue;
    const raw = JSON.parse(line).message;
    if (typeof raw !== 'string') continue;
    let text = raw;
    try {
      const parsed = JSON.parse(raw);
      if (keyHex && parsed && parsed._encrypted === true) text = open(parsed, keyHex);
    } catch {
      // not JSON: offered to the expression as it is
    }
    let m = null;
    try {
      m = JSON.parse(text);
    } catch {
      // m stays null
    }
    try {
      if (test(m, raw)) return text;
    } catch {
      // an expression that does not apply to this message
    }
  }
  return null;
}

const [command, ...args] = process.argv.slice(2);
const stdin = () => readFileSync(0, 'utf8');
switch (command) {
  case 'boxes':
    for (const box of boxes(loadImage(args[0]), Number(args[1] ?? 80))) console.log(box.join(' '));
    break;
  case 'primary': {
    const found = primary(loadImage(args[0]));
    if (!found) process.exit(1);
    console.log(found.join(' '));
    break;
  }
  case 'inner': {
    const found = inner(loadImage(args[0]), ...args.slice(1, 5).map(Number));
    if (!found) process.exit(1);
    console.log(found.join(' '));
    break;
  }
  case 'accent':
    console.log(accent(loadImage(args[0]), ...args.slice(1, 5).map(Number)));
    break;
  case 'painted': {
    // A window that is mapped but not yet drawn reads back black; a drawn page is mostly white.
    const image = loadImage(args[0]);
    let light = 0;
    for (let y = 0; y < image.height; y += 8)
      for (let x = 0; x < image.width; x += 8)
        if (image.pixel(x, y)[0] > 200) light++;
    process.exit(light * 64 > (image.width * image.height) / 2 ? 0 : 1);
  }
  case 'seal':
    process.stdout.write(seal(stdin(), args[0]));
    break;
  case 'find': {
    const found = find(args[0], args[1], stdin());
    if (found === null) process.exit(1);
    console.log(found);
    break;
  }
  default:
    console.error('usage: road.mjs boxes|primary|accent|seal|find ...');
    process.exit(2);
}
