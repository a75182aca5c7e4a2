// What an image file's first bytes say before anything is decoded: its
// format, its size and whether it holds grey samples only.  Grey images fill
// all three planes with their one channel, as the command-line tool does.

function ascii(bytes, start, length) {
  return String.fromCharCode(...bytes.subarray(start, start + length));
}

function jpegHeader(bytes, view) {
  let at = 2;
  while (at + 9 < bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    if (marker === 0xff) { at += 1; continue; }
    const length = view.getUint16(at + 2);
    // Start-of-frame markers, apart from the table and arithmetic-coding ones.
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { format: 'JPEG', height: view.getUint16(at + 5), width: view.getUint16(at + 7),
        grey: bytes[at + 9] === 1 };
    }
    at += 2 + length;
  }
  return { format: 'JPEG', width: 0, height: 0, grey: false };
}

// bytes: the file's first 256 KB (or the whole file when shorter).  null
// when the bytes are no image format the page knows; width and height 0
// when the format is known but the size was not found in those bytes.
export function readImageHeader(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length >= 26 && bytes[0] === 0x89 && ascii(bytes, 1, 3) === 'PNG' && ascii(bytes, 12, 4) === 'IHDR') {
    const colourType = bytes[25];
    return { format: 'PNG', width: view.getUint32(16), height: view.getUint32(20),
      grey: colourType === 0 || colourType === 4 };
  }
  if (bytes.length >= 4 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) {
    return jpegHeader(bytes, view);
  }
  if (bytes.length >= 10 && ascii(bytes, 0, 3) === 'GIF') {
    return { format: 'GIF', width: view.getUint16(6, true), height: view.getUint16(8, true), grey: false };
  }
  if (bytes.length >= 26 && ascii(bytes, 0, 2) === 'BM') {
    return { format: 'BMP', width: Math.abs(view.getInt32(18, true)),
      height: Math.abs(view.getInt32(22, true)), grey: false };
  }
  if (bytes.length >= 16 && ascii(bytes, 0, 4) === 'RIFF' && ascii(bytes, 8, 4) === 'WEBP') {
    return { format: 'WebP', width: 0, height: 0, grey: false };
  }
  if (bytes.length >= 12 && ascii(bytes, 4, 4) === 'ftyp' && /avi[fs]/.test(ascii(bytes, 8, 4))) {
    return { format: 'AVIF', width: 0, height: 0, grey: false };
  }
  return null;
}
