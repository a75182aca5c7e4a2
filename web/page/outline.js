// The outline of a fitted mask, for the page to draw.
'use strict';

// Kept from call to call for the same width: its border stays background.
let outlineRows = null;
let outlineWidth = 0;

// The mask's outline as line segments x0 y0 x1 y1 along pixel edges, runs
// merged, so that the page can draw it crisply at every zoom.  The mask
// holds 0 and 1; rows are scanned four pixels at a time and a word that
// equals the word above and its left neighbour holds no edge.
function outline(mask, width, height) {
  // Background all round: a row above and below, four columns on the left
  // (the word before column 0) and at least one on the right.
  const stride = (width + 11) & ~3;
  if (!outlineRows || outlineRows.length !== stride * (height + 2) || outlineWidth !== width) {
    outlineRows = new Uint8Array(stride * (height + 2));
    outlineWidth = width;
  }
  const padded = outlineRows;
  for (let y = 0; y < height; y++) padded.set(mask.subarray(y * width, (y + 1) * width), (y + 1) * stride + 4);
  const words = new Uint32Array(padded.buffer);
  const wordsPerRow = stride >> 2;
  const lastWord = (width + 4) >> 2;  // the word that holds column width
  let segments = new Int32Array(4096);
  let used = 0;
  const push = (x0, y0, x1, y1) => {
    if (used + 4 > segments.length) {
      const grown = new Int32Array(segments.length * 2);
      grown.set(segments);
      segments = grown;
    }
    segments[used++] = x0; segments[used++] = y0; segments[used++] = x1; segments[used++] = y1;
  };
  // Per column, where the last vertical run starts in segments.
  const lastVertical = new Int32Array(width + 1).fill(-1);
  for (let y = 0; y <= height; y++) {
    const row = (y + 1) * stride, above = y * stride;
    const rowWords = (y + 1) * wordsPerRow, aboveWords = y * wordsPerRow;
    let run = -1;  // the start of the open run of edges between this row and the one above
    for (let k = 1; k <= lastWord; k++) {
      const word = words[rowWords + k];
      if (word === words[aboveWords + k] && (word === 0 || word === 0x01010101) &&
          padded[row + 4 * k - 1] === (word & 1)) {
        if (run >= 0) { push(run, y, 4 * k - 4, y); run = -1; }
        continue;
      }
      for (let x = 4 * k - 4; x < 4 * k && x <= width; x++) {
        const here = padded[row + 4 + x];
        if (x < width && here !== padded[above + 4 + x]) {
          if (run < 0) run = x;
        } else if (run >= 0) {
          push(run, y, x, y);
          run = -1;
        }
        if (y < height && here !== padded[row + 3 + x]) {
          const at = lastVertical[x];
          if (at >= 0 && segments[at + 3] === y) segments[at + 3] = y + 1;
          else { lastVertical[x] = used; push(x, y, x, y + 1); }
        }
      }
    }
    if (run >= 0) push(run, y, width, y);
  }
  return segments.slice(0, used);
}
