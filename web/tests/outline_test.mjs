// The page's outline of a mask against the plain definition: every pixel
// edge between an object pixel and a background pixel (or the image's
// border) is covered by exactly one segment, and nothing else is.
import fs from 'node:fs';
import vm from 'node:vm';

const context = {};
vm.runInNewContext(`${fs.readFileSync(new URL('../page/outline.js', import.meta.url), 'utf8')};
  this.outline = outline;`, context);

function expectedEdges(mask, width, height) {
  const at = (x, y) => (x >= 0 && y >= 0 && x < width && y < height ? mask[y * width + x] : 0);
  const edges = new Set();
  for (let y = 0; y <= height; y++) {
    for (let x = 0; x <= width; x++) {
      if (x < width && at(x, y) !== at(x, y - 1)) edges.add(`-${x},${y}`);
      if (y < height && at(x, y) !== at(x - 1, y)) edges.add(`|${x},${y}`);
    }
  }
  return edges;
}

function drawnEdges(segments) {
  const edges = new Set();
  const add = (key) => {
    if (edges.has(key)) throw new Error(`edge ${key} drawn twice`);
    edges.add(key);
  };
  for (let i = 0; i < segments.length; i += 4) {
    const [x0, y0, x1, y1] = segments.slice(i, i + 4);
    if (y0 === y1 && x1 > x0) for (let x = x0; x < x1; x++) add(`-${x},${y0}`);
    else if (x0 === x1 && y1 > y0) for (let y = y0; y < y1; y++) add(`|${x0},${y}`);
    else throw new Error(`segment ${x0} ${y0} ${x1} ${y1} is not along a pixel edge`);
  }
  return edges;
}

let seed = 12345;
const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);

// Widths round the four-pixel words (1 to 3, multiples of 4 and either side),
// empty and full masks, noise, and blobs with long runs; the same width
// twice in a row reuses the kept rows.
const cases = [];
for (const width of [1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31]) {
  for (const height of [1, 2, 5, 13]) {
    for (const density of [0, 1, 0.1, 0.5, 'blob']) cases.push({ width, height, density });
  }
}
let failures = 0;
for (const { width, height, density } of cases) {
  const mask = new Uint8Array(width * height);
  for (let i = 0; i < mask.length; i++) {
    const x = i % width, y = Math.floor(i / width);
    mask[i] = density === 'blob'
      ? Number((x - width / 2) ** 2 + (y - height / 2) ** 2 < (width * height) / 6)
      : Number(random() < density);
  }
  const expected = expectedEdges(mask, width, height);
  let drawn;
  try {
    drawn = drawnEdges(context.outline(mask, width, height));
  } catch (error) {
    console.error(`${width} x ${height}, ${density}: ${error.message}`);
    failures++;
    continue;
  }
  const missing = [...expected].filter((key) => !drawn.has(key));
  const extra = [...drawn].filter((key) => !expected.has(key));
  if (missing.length || extra.length) {
    console.error(`${width} x ${height}, ${density}: ${missing.length} edges missing, ${extra.length} extra`);
    failures++;
  }
}
if (failures) process.exit(1);
console.log(`outline: ${cases.length} masks drawn exactly`);
