// The page: open an image, paint a rough mask, see the fitted outline, save
// the mask and the cutout.  The fitting runs in a worker (worker.js) on the
// library's WebAssembly build; nothing leaves the browser.
import { encodePng } from './png.js';
import { readImageHeader } from './header.js';

const MAX_PIXELS = 40_000_000;
const MAX_FILE_BYTES = 256 * 1024 * 1024;
const MAX_CORNERS = 8;
const UNDO_STEPS = 100;
const ROUGH_RGBA = [255, 79, 208, 90];

const $ = (id) => document.getElementById(id);
const view = $('view');
const context = view.getContext('2d');

const state = {
  image: null,        // { name, base, width, height, bitmap, rgba, grey }
  rough: null,        // Uint8Array, 0/1, what the user painted
  corners: [],        // corner marks, image coordinates
  result: null,       // { kind, mask, path, milliseconds, total }
  tool: 'brush',
  brush: 40,
  scale: 1, x: 0, y: 0,
  undo: [], redo: [],
  pointer: null,      // the screen position of the mouse or pen, for the brush ring
};

// ---- The fitting worker ---------------------------------------------------

const fitter = {
  module: null, script: '', worker: null, exports: [],
  nextId: 1, pending: null,  // { id, kind, started }
  warmed: false,             // workers share the module and the engine's optimised code
};

// Streaming compilation lets the browser keep the optimised code for the
// next visit; a server that sends the module with another type gets the
// plain compilation instead.
async function compile(name) {
  try {
    return await WebAssembly.compileStreaming(fetch(`${name}.wasm`));
  } catch (error) {
    if (error instanceof WebAssembly.CompileError) throw error;
    const response = await fetch(`${name}.wasm`);
    return WebAssembly.compile(await response.arrayBuffer());
  }
}

async function loadModule() {
  // The SIMD build where the engine takes it, the plain one elsewhere; both
  // give the same bytes.
  for (const name of ['zefo', 'zefo-plain']) {
    try {
      fitter.module = await compile(name);
    } catch {
      continue;
    }
    fitter.script = `${name}.js`;
    document.body.dataset.module = name;
    return;
  }
  throw new Error('This browser cannot run the fitting (WebAssembly).');
}

function startWorker(prepare = false) {
  if (fitter.worker) fitter.worker.terminate();
  const worker = new Worker('worker.js');
  fitter.worker = worker;
  fitter.pending = null;
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'ready') {
      fitter.exports = message.exports;
      updateMethods();
    } else if (worker === fitter.worker) {
      receive(message);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    showMessage('The fitting stopped unexpectedly; paint again to retry.', true);
    fitter.worker = null;
  };
  worker.postMessage({ type: 'start', module: fitter.module, script: fitter.script,
    warm: !fitter.warmed });
  fitter.warmed = true;
  if (state.image) sendImage(prepare);
}

// prepare: a first worker for this image runs one fit in advance, so that
// the first stroke's fit finds the memory it needs.
function sendImage(prepare = false) {
  const { width, height, rgba, grey } = state.image;
  fitter.worker.postMessage({ type: 'image', width, height, rgba: rgba.slice().buffer, grey,
    settings: settings(), prepare });
}

// A new stroke makes any fit still running stale: end its worker and start a
// fresh one, which is ready again long before the stroke ends.
function cancelFit() {
  if (fitter.pending) startWorker();
}

function requestFit() {
  if (!state.image || !fitter.module) return;
  cancelFit();
  if (!fitter.worker) startWorker();
  const kind = state.tool === 'corners' ? 'corners' : 'fit';
  const mask = kind === 'corners' ? cornerMarks() : state.rough;
  if (kind === 'fit' && !mask.some((value) => value)) {
    setResult(null);
    return;
  }
  if (kind === 'corners' && state.corners.length === 0) {
    setResult(null);
    return;
  }
  const id = fitter.nextId++;
  fitter.pending = { id, kind, started: performance.now() };
  document.body.dataset.fit = 'running';
  // Say so when a fit takes long enough to notice.
  setTimeout(() => {
    if (fitter.pending && fitter.pending.id === id) $('timing').textContent = 'fitting…';
  }, 150);
  const copy = mask.slice().buffer;
  fitter.worker.postMessage({ type: 'fit', id, kind, mask: copy, settings: settings() }, [copy]);
}

function receive(message) {
  if (!fitter.pending || message.id !== fitter.pending.id) return;
  const pending = fitter.pending;
  fitter.pending = null;
  if (message.type === 'failed') {
    document.body.dataset.fit = 'failed';
    showMessage(message.message, true);
    return;
  }
  const path = new Path2D();
  const segments = new Int32Array(message.segments);
  for (let i = 0; i < segments.length; i += 4) {
    path.moveTo(segments[i], segments[i + 1]);
    path.lineTo(segments[i + 2], segments[i + 3]);
  }
  setResult({ kind: message.kind, mask: new Uint8Array(message.mask), path, corners: message.corners,
    milliseconds: message.milliseconds, total: 0 });
  drawNow();
  state.result.total = performance.now() - pending.started;
  $('timing').textContent = `fit ${message.milliseconds.toFixed(1)} ms · shown after ${state.result.total.toFixed(1)} ms`;
  document.body.dataset.fitMs = message.milliseconds.toFixed(2);
  document.body.dataset.shownMs = state.result.total.toFixed(2);
  document.body.dataset.fit = 'done';
  document.body.dataset.fitId = String(message.id);
  showMessage(message.kind === 'corners' ? cornersMessage(message.corners)
    : 'Fitted. Paint more, erase, or download the mask and the cutout.');
}

function cornersMessage(corners) {
  const count = state.corners.length;
  const text = `${count} corner${count === 1 ? '' : 's'} refined`;
  if (!corners) return `${text}.`;
  const list = [];
  for (let i = 0; i < corners.length; i += 2) list.push(`(${corners[i]}, ${corners[i + 1]})`);
  return `${text}: ${list.join(' ')}.`;
}

function settings() {
  const band = Math.round(Number($('band').value));
  return { method: $('method').value, band: band >= 0 && band <= 1024 ? band : 0,
    size: Number($('size').value), mode: Number($('mode').value), planes: $('planes').value };
}

// Only the chosen method's own settings are shown.
function showMethodSettings() {
  for (const label of document.querySelectorAll('.settings [data-for]')) {
    label.classList.toggle('off', label.dataset.for !== $('method').value);
  }
}

// The methods the loaded module offers.
function updateMethods() {
  const select = $('method');
  const offered = [['blocks', 'BoundaryFitting'], ['colour', 'ColourFitting']]
    .filter(([, name]) => fitter.exports.includes(name));
  if (offered.map(([value]) => value).join() === [...select.options].map((o) => o.value).join()) return;
  const current = select.value;
  select.replaceChildren(...offered.map(([value]) => new Option(value, value)));
  if (offered.some(([value]) => value === current)) select.value = current;
  showMethodSettings();
}

function setResult(result) {
  state.result = result;
  if (!result) {
    $('timing').textContent = '';
    document.body.dataset.fit = 'none';
  }
  updateButtons();
  draw();
}

// ---- Opening images ---------------------------------------------------------

let alertTimer = 0;
function showMessage(text, error = false) {
  const message = $('message');
  message.textContent = text;
  message.classList.toggle('error', error);
  // An error also shows over the image for a while, where the eye is.
  const alert = $('alert');
  clearTimeout(alertTimer);
  alert.hidden = !error;
  if (error) {
    alert.textContent = text;
    alertTimer = setTimeout(() => { alert.hidden = true; }, 6000);
  }
}

function megapixels(count) {
  return `${(count / 1e6).toFixed(count < 1e7 ? 1 : 0)} megapixels`;
}

async function openFile(file) {
  try {
    await openImage(file);
  } catch (error) {
    // The browser's own buffers for a very large image can fail too.
    showMessage(error instanceof RangeError
      ? 'This image is too large for the memory the browser gives the page.'
      : `The image could not be opened: ${error.message}`, true);
  }
}

async function openImage(file) {
  if (!file) return;
  const name = file.name || 'pasted image.png';
  if (file.size > MAX_FILE_BYTES) {
    showMessage(`${name} is ${(file.size / 1048576).toFixed(0)} MB; this page opens files up to ${MAX_FILE_BYTES / 1048576} MB.`, true);
    return;
  }
  const header = readImageHeader(new Uint8Array(await file.slice(0, 262144).arrayBuffer()));
  if (!header) {
    showMessage(`${name} is not an image this page can open (PNG, JPEG, GIF, WebP, BMP or AVIF).`, true);
    return;
  }
  if (header.width * header.height > MAX_PIXELS) {
    showMessage(`${name} is ${header.width} × ${header.height} pixels (${megapixels(header.width * header.height)}); this page opens images up to ${megapixels(MAX_PIXELS)}.`, true);
    return;
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch {
    showMessage(`${name} looks like a ${header.format} file but cannot be decoded; it may be damaged.`, true);
    return;
  }
  const { width, height } = bitmap;
  if (width * height > MAX_PIXELS) {
    bitmap.close();
    showMessage(`${name} is ${width} × ${height} pixels (${megapixels(width * height)}); this page opens images up to ${megapixels(MAX_PIXELS)}.`, true);
    return;
  }
  const canvas = new OffscreenCanvas(width, height);
  const canvasContext = canvas.getContext('2d', { willReadFrequently: true });
  canvasContext.drawImage(bitmap, 0, 0);
  const rgba = new Uint8Array(canvasContext.getImageData(0, 0, width, height).data.buffer);
  state.image = { name, base: name.replace(/\.[^./\\]*$/, '') || 'image', width, height, bitmap, rgba,
    grey: header.grey };
  state.rough = new Uint8Array(width * height);
  state.corners = [];
  state.undo = [];
  state.redo = [];
  roughLayer.width = width;
  roughLayer.height = height;
  roughPixels = new ImageData(width, height);
  roughLayerContext.clearRect(0, 0, width, height);
  $('empty').hidden = true;
  $('info').textContent = `${name} · ${width} × ${height}`;
  document.title = `${name} · Zefo`;
  fitToWindow();
  setResult(null);
  if (fitter.module) {
    if (!fitter.worker || fitter.pending) startWorker(true);
    else sendImage(true);
  }
  showMessage(state.tool === 'corners'
    ? 'Click near each corner of the card or page.'
    : 'Paint over the object; the fitted outline appears when you lift the brush.');
  document.body.dataset.image = 'open';
}

// ---- The rough mask and its faint layer ---------------------------------

const roughLayer = document.createElement('canvas');
const roughLayerContext = roughLayer.getContext('2d');
let roughPixels = null;

function paintLayer(x0, y0, x1, y1) {
  const { width } = state.image;
  const data = roughPixels.data;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = y * width + x;
      const on = state.rough[i] !== 0;
      data.set(on ? ROUGH_RGBA : [0, 0, 0, 0], 4 * i);
    }
  }
  roughLayerContext.putImageData(roughPixels, 0, 0, x0, y0, x1 - x0, y1 - y0);
}

// A disc of the brush's diameter at (cx, cy); returns the touched box.
function stamp(cx, cy, value, box) {
  const { width, height } = state.image;
  const r = state.brush / 2;
  const x0 = Math.max(0, Math.floor(cx - r)), x1 = Math.min(width, Math.ceil(cx + r) + 1);
  const y0 = Math.max(0, Math.floor(cy - r)), y1 = Math.min(height, Math.ceil(cy + r) + 1);
  const r2 = r * r;
  for (let y = y0; y < y1; y++) {
    const dy = y + 0.5 - cy;
    for (let x = x0; x < x1; x++) {
      const dx = x + 0.5 - cx;
      if (dx * dx + dy * dy <= r2) state.rough[y * width + x] = value;
    }
  }
  if (x0 < x1 && y0 < y1) grow(box, x0, y0, x1, y1);
}

function grow(box, x0, y0, x1, y1) {
  box.x0 = Math.min(box.x0, x0); box.y0 = Math.min(box.y0, y0);
  box.x1 = Math.max(box.x1, x1); box.y1 = Math.max(box.y1, y1);
}

function strokeSegment(from, to, value, box) {
  const distance = Math.hypot(to.x - from.x, to.y - from.y);
  const step = Math.max(state.brush / 6, 0.5);
  const steps = Math.max(1, Math.ceil(distance / step));
  const touched = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  for (let i = 1; i <= steps; i++) {
    const t = i / steps;
    stamp(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, value, touched);
  }
  if (touched.x0 < touched.x1) {
    paintLayer(touched.x0, touched.y0, touched.x1, touched.y1);
    grow(box, touched.x0, touched.y0, touched.x1, touched.y1);
  }
}

// Pixels whose centres lie inside the polygon (even-odd rule) take the value.
function fillPolygon(points, value, box) {
  const { width, height } = state.image;
  const ys = points.map((p) => p.y);
  const y0 = Math.max(0, Math.floor(Math.min(...ys))), y1 = Math.min(height, Math.ceil(Math.max(...ys)) + 1);
  for (let y = y0; y < y1; y++) {
    const yc = y + 0.5;
    const crossings = [];
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const a = points[i], b = points[j];
      if ((a.y > yc) !== (b.y > yc)) crossings.push(a.x + ((yc - a.y) / (b.y - a.y)) * (b.x - a.x));
    }
    crossings.sort((a, b) => a - b);
    for (let k = 0; k + 1 < crossings.length; k += 2) {
      const xa = Math.max(0, Math.ceil(crossings[k] - 0.5));
      const xb = Math.min(width - 1, Math.floor(crossings[k + 1] - 0.5));
      if (xa > xb) continue;
      state.rough.fill(value, y * width + xa, y * width + xb + 1);
      grow(box, xa, y, xb + 1, y + 1);
    }
  }
  if (box.x0 < box.x1) paintLayer(box.x0, box.y0, box.x1, box.y1);
}

// The corner marks as the library reads them: a small square per click.
function cornerMarks() {
  const { width, height } = state.image;
  const marks = new Uint8Array(width * height);
  for (const { x, y } of state.corners) {
    const cx = Math.floor(x), cy = Math.floor(y);
    for (let yy = Math.max(0, cy - 1); yy <= Math.min(height - 1, cy + 1); yy++) {
      for (let xx = Math.max(0, cx - 1); xx <= Math.min(width - 1, cx + 1); xx++) marks[yy * width + xx] = 1;
    }
  }
  return marks;
}

// ---- Undo and redo -----------------------------------------------------------

// A change of the rough mask keeps the box it touched, before and after.
function recordMaskChange(before, box) {
  if (!(box.x0 < box.x1)) return;
  const { width } = state.image;
  const take = (mask) => {
    const w = box.x1 - box.x0;
    const out = new Uint8Array(w * (box.y1 - box.y0));
    for (let y = box.y0; y < box.y1; y++) out.set(mask.subarray(y * width + box.x0, y * width + box.x1), (y - box.y0) * w);
    return out;
  };
  pushUndo({ kind: 'mask', box: { ...box }, before: take(before), after: take(state.rough) });
}

function pushUndo(entry) {
  state.undo.push(entry);
  if (state.undo.length > UNDO_STEPS) state.undo.shift();
  state.redo = [];
  updateButtons();
}

function applyEntry(entry, which) {
  if (entry.kind === 'corners') {
    state.corners = entry[which].map((p) => ({ ...p }));
    return;
  }
  const { width } = state.image;
  const { box } = entry;
  const w = box.x1 - box.x0;
  const source = entry[which];
  for (let y = box.y0; y < box.y1; y++) state.rough.set(source.subarray((y - box.y0) * w, (y - box.y0 + 1) * w), y * width + box.x0);
  paintLayer(box.x0, box.y0, box.x1, box.y1);
}

// Undo moves the last entry from one stack to the other and restores its
// 'before' side; redo the reverse.
function travel(from, to, side) {
  const entry = from.pop();
  if (!entry) return;
  applyEntry(entry, side);
  to.push(entry);
  afterHistory(entry);
}

const undo = () => travel(state.undo, state.redo, 'before');
const redo = () => travel(state.redo, state.undo, 'after');

function afterHistory(entry) {
  if ((entry.kind === 'corners') !== (state.tool === 'corners')) selectTool(entry.kind === 'corners' ? 'corners' : 'brush');
  updateButtons();
  requestFit();
  draw();
}

function clearMask() {
  if (!state.image) return;
  if (state.tool === 'corners') {
    if (!state.corners.length) return;
    pushUndo({ kind: 'corners', before: state.corners, after: [] });
    state.corners = [];
  } else {
    const before = state.rough.slice();
    state.rough.fill(0);
    const { width, height } = state.image;
    recordMaskChange(before, { x0: 0, y0: 0, x1: width, y1: height });
    paintLayer(0, 0, width, height);
  }
  requestFit();
}

// ---- Drawing the view ------------------------------------------------------

function resizeView() {
  const ratio = window.devicePixelRatio || 1;
  const { clientWidth, clientHeight } = view;
  view.width = Math.max(1, Math.round(clientWidth * ratio));
  view.height = Math.max(1, Math.round(clientHeight * ratio));
  draw();
}

function fitToWindow() {
  if (!state.image) return;
  const { width, height } = state.image;
  const margin = 24;
  state.scale = Math.min((view.clientWidth - 2 * margin) / width, (view.clientHeight - 2 * margin) / height, 4);
  state.x = (view.clientWidth - width * state.scale) / 2;
  state.y = (view.clientHeight - height * state.scale) / 2;
  draw();
}

function zoomAt(factor, sx, sy) {
  const scale = Math.min(64, Math.max(0.02, state.scale * factor));
  state.x = sx - ((sx - state.x) * scale) / state.scale;
  state.y = sy - ((sy - state.y) * scale) / state.scale;
  state.scale = scale;
  draw();
}

let drawQueued = false;
function draw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => {
    drawQueued = false;
    drawNow();
  });
}

function drawNow() {
  const ratio = window.devicePixelRatio || 1;
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, view.width, view.height);
  $('zoom').textContent = state.image ? `${Math.round(state.scale * 100)} %` : '';
  if (!state.image) return;
  const { width, height, bitmap } = state.image;
  const s = state.scale;
  // Where the image sits (scale, left, top in CSS pixels), for scripts that drive the page.
  document.body.dataset.view = `${s} ${state.x} ${state.y}`;
  context.setTransform(ratio * s, 0, 0, ratio * s, ratio * state.x, ratio * state.y);
  context.imageSmoothingEnabled = s < 1;
  context.shadowColor = 'rgba(0, 0, 0, 0.5)';
  context.shadowBlur = 24 / s;
  context.fillStyle = '#000';
  context.fillRect(0, 0, width, height);
  context.shadowColor = 'transparent';
  context.drawImage(bitmap, 0, 0);
  if (state.tool !== 'corners') context.drawImage(roughLayer, 0, 0);

  const result = state.result;
  if (result && result.kind === (state.tool === 'corners' ? 'corners' : 'fit')) {
    context.lineCap = 'square';
    context.strokeStyle = 'rgba(0, 0, 0, 0.75)';
    context.lineWidth = 4 / s;
    context.stroke(result.path);
    context.strokeStyle = '#3ddc84';
    context.lineWidth = 2 / s;
    context.stroke(result.path);
  }
  if (state.tool === 'corners') {
    // The clicks: numbered rings, so that the refined corner shows inside.
    for (const [i, { x, y }] of state.corners.entries()) {
      context.beginPath();
      context.arc(x, y, 7 / s, 0, 2 * Math.PI);
      context.lineWidth = 4 / s;
      context.strokeStyle = 'rgba(0, 0, 0, 0.6)';
      context.stroke();
      context.lineWidth = 2 / s;
      context.strokeStyle = '#ff4fd0';
      context.stroke();
      context.font = `600 ${13 / s}px system-ui, sans-serif`;
      context.lineWidth = 3 / s;
      context.strokeStyle = 'rgba(0, 0, 0, 0.7)';
      context.strokeText(String(i + 1), x + 10 / s, y - 10 / s);
      context.fillStyle = '#fff';
      context.fillText(String(i + 1), x + 10 / s, y - 10 / s);
    }
  }
  if (state.tool === 'corners' && result && result.kind === 'corners' && result.corners) {
    // The refined corners: a cross on each pixel.
    for (let i = 0; i < result.corners.length; i += 2) {
      const x = result.corners[i] + 0.5, y = result.corners[i + 1] + 0.5, arm = 7 / s;
      for (const [colour, width] of [['rgba(0, 0, 0, 0.75)', 4 / s], ['#3ddc84', 2 / s]]) {
        context.beginPath();
        context.moveTo(x - arm, y); context.lineTo(x + arm, y);
        context.moveTo(x, y - arm); context.lineTo(x, y + arm);
        context.strokeStyle = colour;
        context.lineWidth = width;
        context.stroke();
      }
    }
  }
  if (drag && drag.kind === 'lasso' && drag.points.length > 1) {
    context.beginPath();
    drag.points.forEach(({ x, y }, i) => (i ? context.lineTo(x, y) : context.moveTo(x, y)));
    context.closePath();
    context.fillStyle = drag.value ? 'rgba(255, 79, 208, 0.18)' : 'rgba(0, 0, 0, 0.25)';
    context.fill();
    context.setLineDash([6 / s, 4 / s]);
    context.lineWidth = 1.5 / s;
    context.strokeStyle = '#fff';
    context.stroke();
    context.setLineDash([]);
  }
  // The brush ring, in screen pixels.
  if (state.pointer && (state.tool === 'brush' || state.tool === 'eraser') && !panning()) {
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.beginPath();
    context.arc(state.pointer.x, state.pointer.y, Math.max(2, (state.brush / 2) * s), 0, 2 * Math.PI);
    context.lineWidth = 3;
    context.strokeStyle = 'rgba(0, 0, 0, 0.6)';
    context.stroke();
    context.lineWidth = 1.5;
    context.strokeStyle = state.tool === 'brush' ? '#ff4fd0' : '#fff';
    context.stroke();
  }
}

// ---- Pointers ----------------------------------------------------------------

let drag = null;              // the gesture in progress
const touches = new Map();    // touch pointers by id, for pinching
let spaceDown = false;

function panning() {
  return spaceDown || state.tool === 'pan' || (drag && drag.kind === 'pan');
}

function toImage(event) {
  const rect = view.getBoundingClientRect();
  return { x: (event.clientX - rect.left - state.x) / state.scale, y: (event.clientY - rect.top - state.y) / state.scale };
}

function toScreen(event) {
  const rect = view.getBoundingClientRect();
  return { x: event.clientX - rect.left, y: event.clientY - rect.top };
}

function pinchState() {
  const [a, b] = [...touches.values()];
  return { cx: (a.x + b.x) / 2, cy: (a.y + b.y) / 2, distance: Math.hypot(a.x - b.x, a.y - b.y) || 1 };
}

// A second finger turns the gesture into a pinch and drops the stroke begun.
function abandonStroke() {
  if (!drag) return;
  if (drag.kind === 'paint') {
    state.rough.set(drag.before);
    const { width, height } = state.image;
    paintLayer(0, 0, width, height);
  }
  drag = null;
}

view.addEventListener('pointerdown', (event) => {
  if (!state.image) return;
  view.setPointerCapture(event.pointerId);
  const screen = toScreen(event);
  if (event.pointerType === 'touch') {
    touches.set(event.pointerId, screen);
    if (touches.size === 2) {
      abandonStroke();
      drag = { kind: 'pinch', start: pinchState(), scale: state.scale, x: state.x, y: state.y };
      draw();
      return;
    }
    if (touches.size > 2) return;
  }
  if (event.button === 1 || event.button === 2 || panning()) {
    drag = { kind: 'pan', sx: screen.x, sy: screen.y, x: state.x, y: state.y };
    document.body.classList.add('panning');
    return;
  }
  if (event.button !== 0) return;
  const point = toImage(event);
  if (state.tool === 'corners') {
    const { width, height } = state.image;
    if (point.x < 0 || point.y < 0 || point.x >= width || point.y >= height) return;
    if (state.corners.length >= MAX_CORNERS) {
      showMessage(`At most ${MAX_CORNERS} corners; undo one or clear them to start again.`, true);
      return;
    }
    const before = state.corners.map((p) => ({ ...p }));
    state.corners.push(point);
    pushUndo({ kind: 'corners', before, after: state.corners.map((p) => ({ ...p })) });
    requestFit();
    draw();
    return;
  }
  cancelFit();
  if (state.tool === 'lasso') {
    drag = { kind: 'lasso', points: [point], value: event.altKey ? 0 : 1 };
  } else {
    const value = state.tool === 'eraser' || event.altKey ? 0 : 1;
    drag = { kind: 'paint', value, last: point, before: state.rough.slice(),
      box: { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity } };
    strokeSegment(point, point, value, drag.box);
  }
  draw();
});

view.addEventListener('pointermove', (event) => {
  const screen = toScreen(event);
  if (event.pointerType !== 'touch') state.pointer = screen;
  if (event.pointerType === 'touch' && touches.has(event.pointerId)) touches.set(event.pointerId, screen);
  if (!drag) {
    draw();
    return;
  }
  if (drag.kind === 'pinch') {
    if (touches.size < 2) return;
    const now = pinchState();
    const scale = Math.min(64, Math.max(0.02, (drag.scale * now.distance) / drag.start.distance));
    state.x = now.cx - ((drag.start.cx - drag.x) * scale) / drag.scale;
    state.y = now.cy - ((drag.start.cy - drag.y) * scale) / drag.scale;
    state.scale = scale;
  } else if (drag.kind === 'pan') {
    state.x = drag.x + screen.x - drag.sx;
    state.y = drag.y + screen.y - drag.sy;
  } else {
    const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [event];
    for (const each of events.length ? events : [event]) {
      const point = toImage(each);
      if (drag.kind === 'lasso') drag.points.push(point);
      else {
        strokeSegment(drag.last, point, drag.value, drag.box);
        drag.last = point;
      }
    }
  }
  draw();
});

function endGesture(event) {
  if (event.pointerType === 'touch') touches.delete(event.pointerId);
  if (!drag) return;
  if (drag.kind === 'pinch') {
    if (touches.size < 2) drag = null;
    return;
  }
  const ended = drag;
  drag = null;
  document.body.classList.remove('panning');
  if (event.type === 'pointercancel' && ended.kind !== 'pan') {
    drag = ended;
    abandonStroke();
    draw();
    return;
  }
  if (ended.kind === 'paint') {
    recordMaskChange(ended.before, ended.box);
    requestFit();
  } else if (ended.kind === 'lasso' && ended.points.length > 2) {
    const before = state.rough.slice();
    const box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
    fillPolygon(ended.points, ended.value, box);
    recordMaskChange(before, box);
    requestFit();
  }
  draw();
}

view.addEventListener('pointerup', endGesture);
view.addEventListener('pointercancel', endGesture);
view.addEventListener('pointerleave', () => { state.pointer = null; draw(); });
view.addEventListener('contextmenu', (event) => event.preventDefault());

view.addEventListener('wheel', (event) => {
  if (!state.image) return;
  event.preventDefault();
  const screen = toScreen(event);
  const delta = event.deltaMode === 1 ? event.deltaY * 16 : event.deltaY;
  if (!event.ctrlKey && (state.tool === 'brush' || state.tool === 'eraser')) {
    setBrush(Math.round(state.brush * Math.exp(-delta / 500)) + (delta < 0 ? 1 : 0));
    state.pointer = screen;
    draw();
  } else {
    zoomAt(Math.exp(-delta / (event.ctrlKey ? 100 : 400)), screen.x, screen.y);
  }
}, { passive: false });

// ---- Controls ----------------------------------------------------------------

function setBrush(size) {
  state.brush = Math.min(400, Math.max(1, size));
  $('brush').value = String(state.brush);
  $('brush-value').textContent = String(state.brush);
}

function selectTool(tool) {
  const wasCorners = state.tool === 'corners';
  state.tool = tool;
  document.body.dataset.tool = tool;
  for (const button of document.querySelectorAll('.tool')) button.setAttribute('aria-pressed', String(button.dataset.tool === tool));
  if (wasCorners !== (tool === 'corners') && state.image) {
    showMessage(tool === 'corners' ? 'Click near each corner of the card or page (up to eight).'
      : 'Paint over the object; the fitted outline appears when you lift the brush.');
    requestFit();
  }
  updateButtons();
  draw();
}

function updateButtons() {
  const open = Boolean(state.image);
  const result = state.result && state.result.kind === (state.tool === 'corners' ? 'corners' : 'fit');
  $('undo').disabled = !state.undo.length;
  $('redo').disabled = !state.redo.length;
  $('clear').disabled = !open;
  $('download-mask').disabled = !result;
  $('download-cutout').disabled = !result;
  $('download-rough').disabled = !open;
}

async function download(what) {
  if (!state.image) return;
  const { width, height, base, rgba } = state.image;
  const count = width * height;
  let blob, name;
  if (what === 'rough') {
    const marks = state.tool === 'corners' ? cornerMarks() : state.rough;
    blob = await encodePng(marks.map((v) => (v ? 255 : 0)), width, height, 1);
    name = `${base}-${state.tool === 'corners' ? 'marks' : 'rough'}.png`;
  } else {
    if ($('download-mask').disabled) return;
    const mask = state.result.mask;
    if (what === 'mask') {
      blob = await encodePng(mask.map((v) => (v ? 255 : 0)), width, height, 1);
      name = `${base}-mask.png`;
    } else {
      const cutout = new Uint8Array(4 * count);
      for (let i = 0; i < count; i++) {
        if (state.image.grey) cutout.fill(rgba[4 * i], 4 * i, 4 * i + 3);
        else cutout.set(rgba.subarray(4 * i, 4 * i + 3), 4 * i);
        cutout[4 * i + 3] = mask[i] ? 255 : 0;
      }
      blob = await encodePng(cutout, width, height, 4);
      name = `${base}-cutout.png`;
    }
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
  showMessage(`Saved ${name}.`);
}

for (const button of document.querySelectorAll('.tool')) button.addEventListener('click', () => selectTool(button.dataset.tool));
for (const input of document.querySelectorAll('input[type=file]')) {
  input.addEventListener('change', () => {
    openFile(input.files[0]);
    input.value = '';
  });
}
$('brush').addEventListener('input', () => setBrush(Number($('brush').value)));
$('undo').addEventListener('click', undo);
$('redo').addEventListener('click', redo);
$('clear').addEventListener('click', clearMask);
$('download-mask').addEventListener('click', () => download('mask'));
$('download-cutout').addEventListener('click', () => download('cutout'));
$('download-rough').addEventListener('click', () => download('rough'));
for (const id of ['method', 'band', 'size', 'mode', 'planes']) $(id).addEventListener('change', () => requestFit());
$('method').addEventListener('change', showMethodSettings);

window.addEventListener('keydown', (event) => {
  if (event.target instanceof HTMLSelectElement || event.target instanceof HTMLInputElement && event.target.type !== 'range') return;
  const key = event.key.toLowerCase();
  const command = event.ctrlKey || event.metaKey;
  if (command && key === 'z') { event.preventDefault(); event.shiftKey ? redo() : undo(); return; }
  if (command && key === 'y') { event.preventDefault(); redo(); return; }
  if (command && key === 's') { event.preventDefault(); download('mask'); return; }
  if (command && key === 'o') { event.preventDefault(); $('file').click(); return; }
  if (command || event.altKey) return;
  const tools = { b: 'brush', e: 'eraser', l: 'lasso', c: 'corners', h: 'pan' };
  if (tools[key]) selectTool(tools[key]);
  else if (key === 'd') download(event.shiftKey ? 'cutout' : 'mask');
  else if (key === '[') setBrush(Math.round(state.brush / 1.2));
  else if (key === ']') setBrush(Math.round(state.brush * 1.2) + 1);
  else if (key === '0') fitToWindow();
  else if (key === '1') zoomAt(1 / state.scale, view.clientWidth / 2, view.clientHeight / 2);
  else if (key === '+' || key === '=') zoomAt(1.25, view.clientWidth / 2, view.clientHeight / 2);
  else if (key === '-') zoomAt(0.8, view.clientWidth / 2, view.clientHeight / 2);
  else if (key === 'o') $('file').click();
  else if (key === ' ') {
    // Space pans; it must not also press the button that has the focus.
    event.preventDefault();
    if (document.activeElement instanceof HTMLButtonElement) document.activeElement.blur();
    spaceDown = true;
    document.body.classList.add('panning');
  }
  else return;
  draw();
});
window.addEventListener('keyup', (event) => {
  if (event.key === ' ') {
    spaceDown = false;
    if (!drag) document.body.classList.remove('panning');
    draw();
  }
});

// Drag and drop, and paste.
const stage = $('stage');
let dragDepth = 0;
stage.addEventListener('dragenter', (event) => { event.preventDefault(); dragDepth++; $('drop').hidden = false; });
stage.addEventListener('dragover', (event) => event.preventDefault());
stage.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('drop').hidden = true; } });
stage.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  $('drop').hidden = true;
  openFile(event.dataTransfer.files[0]);
});
window.addEventListener('paste', (event) => {
  const item = [...event.clipboardData.items].find((entry) => entry.kind === 'file');
  if (item) openFile(item.getAsFile());
});

new ResizeObserver(resizeView).observe(view);
selectTool('brush');
setBrush(state.brush);
showMethodSettings();
updateButtons();
loadModule().then(() => {
  startWorker(true);
  // Strokes painted while the module was loading.
  if (state.image && state.rough.some((value) => value)) requestFit();
  document.body.dataset.ready = 'yes';
}, (error) => showMessage(error.message, true));
