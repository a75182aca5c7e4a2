// The fitting, off the page's thread.  The page sends the compiled module
// once, then the image, then one request per stroke; a stale request is
// cancelled by ending this worker, so nothing here needs to be interruptible.
'use strict';
importScripts('outline.js', 'corner_order.js');

let zefo = null;
let ready = null;
let image = null;     // { width, height, rgba, grey }
let work = null;      // the image's buffers in the module's memory
let planesMade = '';  // which planes work.planes holds: 'rgb' or 'ycbcr'

const sizeCodes = { 32: 3, 16: 2, 8: 1, 4: 0 };
const MAX_CORNERS = 8;

async function start(message) {
  importScripts(message.script);
  zefo = await self.createZefo({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(message.module, imports).then((instance) => done(instance));
      return {};
    },
  });
  if (message.warm) warmUp();
  const exports = Object.keys(zefo).filter((key) => /^_[A-Z]/.test(key)).map((key) => key.slice(1));
  self.postMessage({ type: 'ready', exports });
}

// The engine optimises a function once it has run for a while; a few fits
// and outlines of a small scene at start make the first real ones run at
// full speed.
function warmUp() {
  const side = 192, count = side * side;
  const planes = zefo._malloc(3 * count), mask = zefo._malloc(count), record = zefo._malloc(12);
  const box = zefo._malloc(16);
  if (planes && mask && record && box) {
    zefo.HEAP32.set([planes, planes + count, planes + 2 * count], record >> 2);
    zefo.HEAP32.set([-1, -1, -1, -1], box >> 2);
    for (let i = 0; i < 3 * count; i++) {
      const x = i % side, y = Math.floor(i / side) % side;
      zefo.HEAPU8[planes + i] = (x - 80) ** 2 + (y - 80) ** 2 < 2500 ? 200 + (i * 7919) % 31 : 40 + (i * 104729) % 29;
    }
    for (let round = 0; round < 30; round++) {
      for (let i = 0; i < count; i++) {
        const x = i % side, y = Math.floor(i / side);
        zefo.HEAPU8[mask + i] = (x - 84 + (round % 5)) ** 2 + (y - 78) ** 2 < 2200 + 90 * round ? 1 : 0;
      }
      zefo._BoundaryFitting(mask, record, side, side, box, box + 8, 2 + (round % 2), round % 3);
      outline(zefo.HEAPU8.subarray(mask, mask + count), side, side);
      if (round % 10 === 0 && zefo._ColourFitting) zefo._ColourFitting(mask, record, side, side, box, box + 8, 0);
    }
    zefo.HEAPU8.fill(0, mask, mask + count);
    for (const [x, y] of [[40, 40], [120, 44], [118, 120], [42, 116]]) zefo.HEAPU8[mask + y * side + x] = 1;
    zefo._CornerFitting(mask, record, side, side);
  }
  [planes, mask, record, box].forEach((address) => address && zefo._free(address));
}

function prepare(settings) {
  const { width, height } = image;
  const mask = zefo.HEAPU8.subarray(work.mask, work.mask + work.count);
  for (let y = 0; y < height; y++) {
    const dy = (y - height / 2) / (height / 3);
    for (let x = 0; x < width; x++) {
      const dx = (x - width / 2) / (width / 3);
      mask[y * width + x] = dx * dx + dy * dy < 1 ? 1 : 0;
    }
  }
  fit('fit', settings);
}

function release() {
  if (!work) return;
  for (const address of [work.planes, work.mask, work.record, work.box, work.extra]) zefo._free(address);
  if (work.workspace) zefo._DestroyFittingWorkspace(work.workspace);
  work = null;
  planesMade = '';
}

function allocate() {
  const count = image.width * image.height;
  const planes = zefo._malloc(3 * count);
  const mask = zefo._malloc(count);
  const record = zefo._malloc(12);
  const box = zefo._malloc(16);
  // The colour options (3 ints), or the corners (16 ints) and their count.
  const extra = zefo._malloc(4 * (2 * MAX_CORNERS + 1));
  if (!planes || !mask || !record || !box || !extra) {
    [planes, mask, record, box, extra].forEach((address) => address && zefo._free(address));
    return false;
  }
  // The block fit keeps its working images from stroke to stroke.
  const workspace = zefo._CreateFittingWorkspace ? zefo._CreateFittingWorkspace() : 0;
  work = { planes, mask, record, box, extra, count, workspace };
  zefo.HEAP32.set([planes, planes + count, planes + 2 * count], record >> 2);
  zefo.HEAP32.set([-1, -1, -1, -1], box >> 2);
  return true;
}

// The tool's conversion: JPEG's full-range YCbCr with six-decimal
// coefficients, exact in millionths, halves rounded up.
function roundMillionths(value) {
  const rounded = Math.floor((value + 500000) / 1000000);
  return rounded < 0 ? 0 : rounded > 255 ? 255 : rounded;
}

function makePlanes(kind) {
  if (planesMade === kind) return;
  const { rgba, grey } = image;
  const count = work.count;
  const heap = zefo.HEAPU8;
  const p0 = work.planes, p1 = p0 + count, p2 = p1 + count;
  for (let i = 0, j = 0; i < count; i++, j += 4) {
    const r = rgba[j], g = rgba[j + 1], b = rgba[j + 2];
    if (grey) {
      heap[p0 + i] = r; heap[p1 + i] = r; heap[p2 + i] = r;
    } else if (kind === 'rgb') {
      heap[p0 + i] = r; heap[p1 + i] = g; heap[p2 + i] = b;
    } else {
      heap[p0 + i] = roundMillionths(299000 * r + 587000 * g + 114000 * b);
      heap[p1 + i] = roundMillionths(128000000 - 168736 * r - 331264 * g + 500000 * b);
      heap[p2 + i] = roundMillionths(128000000 + 500000 * r - 418688 * g - 81312 * b);
    }
  }
  planesMade = kind;
}

// One call of the library on work.mask: the corner fitting, or the fit by
// the chosen method with the tool's settings.
function fit(kind, settings) {
  const { width, height } = image;
  if (kind === 'corners') {
    if (!zefo._CornerFittingWithCorners) return zefo._CornerFitting(work.mask, work.record, width, height);
    return zefo._CornerFittingWithCorners(work.mask, work.record, width, height, work.extra,
      MAX_CORNERS, work.extra + 8 * MAX_CORNERS);
  }
  if (settings.method === 'colour' && zefo._ColourFitting) {
    zefo.HEAP32.set([settings.band, 0, 0], work.extra >> 2);
    return zefo._ColourFitting(work.mask, work.record, width, height, work.box, work.box + 8,
      work.extra);
  }
  const sizeCode = sizeCodes[settings.size] ?? 2;
  if (work.workspace) {
    return zefo._BoundaryFittingWithWorkspace(work.workspace, work.mask, work.record, width, height,
      work.box, work.box + 8, sizeCode, settings.mode);
  }
  return zefo._BoundaryFitting(work.mask, work.record, width, height, work.box, work.box + 8,
    sizeCode, settings.mode);
}

function run(request) {
  if (!work && !allocate()) {
    self.postMessage({ type: 'failed', id: request.id,
      message: 'This image is too large for the memory the browser gives the page.' });
    return;
  }
  makePlanes(request.settings.planes);
  const { width, height } = image;
  zefo.HEAPU8.set(new Uint8Array(request.mask), work.mask);
  const started = performance.now();
  const status = fit(request.kind, request.settings);
  const milliseconds = performance.now() - started;
  if (status !== 0) {
    self.postMessage({ type: 'failed', id: request.id, message: status === 2
      ? 'The library could not get the memory for this fit.'
      : 'The library refused this image.' });
    return;
  }
  const mask = zefo.HEAPU8.slice(work.mask, work.mask + work.count);
  const segments = outline(mask, width, height);
  let corners = null;
  if (request.kind === 'corners' && zefo._CornerFittingWithCorners) {
    const count = zefo.HEAP32[(work.extra >> 2) + 2 * MAX_CORNERS];
    corners = polygonOrder(Array.from(zefo.HEAP32.subarray(work.extra >> 2, (work.extra >> 2) + 2 * count)));
  }
  self.postMessage({ type: 'result', id: request.id, kind: request.kind, mask: mask.buffer,
    segments: segments.buffer, corners, milliseconds }, [mask.buffer, segments.buffer]);
}

self.onmessage = async (event) => {
  const message = event.data;
  if (message.type === 'start') {
    ready = start(message);
    return;
  }
  await ready;
  if (message.type === 'image') {
    release();
    image = { width: message.width, height: message.height, rgba: new Uint8Array(message.rgba),
      grey: message.grey };
    // Ready before the first stroke ends: the planes made, and one fit of a
    // rough ellipse run so that the module's memory has grown to what this
    // image's fits need.
    if (allocate()) {
      makePlanes(message.settings.planes);
      if (message.prepare) prepare(message.settings);
    }
  } else if (message.type === 'fit') {
    run(message);
  }
};
