// The refined corners in the polygon's order, as the tool lists them.
'use strict';

// Orders a flat list x0 y0 x1 y1 ... of corners clockwise on screen around
// their mean, starting at the top-most (the left-most of several); points
// at the same angle go nearest first.  Offsets from the mean are scaled by
// the count so that they stay integers, and BigInt keeps the cross products
// exact for any image size.
function polygonOrder(corners) {
  const count = corners.length / 2;
  if (count < 2) return corners.slice();
  const points = [];
  let sumX = 0n, sumY = 0n;
  for (let k = 0; k < count; k++) {
    points.push({ x: corners[2 * k], y: corners[2 * k + 1] });
    sumX += BigInt(corners[2 * k]);
    sumY += BigInt(corners[2 * k + 1]);
  }
  const n = BigInt(count);
  for (const p of points) {
    p.dx = BigInt(p.x) * n - sumX;
    p.dy = BigInt(p.y) * n - sumY;
  }
  // 0 from the +x axis towards +y (0 inclusive, a half turn exclusive), 1
  // for the other half; the centre itself counts as angle 0.
  const half = (p) => (p.dy < 0n || (p.dy === 0n && p.dx < 0n) ? 1 : 0);
  const before = (a, b) => {
    if (half(a) !== half(b)) return half(a) < half(b);
    return a.dx * b.dy - a.dy * b.dx > 0n;
  };
  const distance = (p) => p.dx * p.dx + p.dy * p.dy;
  // Array sort is stable, so equal points keep the fitting's order.
  points.sort((a, b) => {
    if (before(a, b)) return -1;
    if (before(b, a)) return 1;
    const da = distance(a), db = distance(b);
    return da < db ? -1 : da > db ? 1 : 0;
  });
  let top = 0;
  for (let k = 1; k < count; k++) {
    const p = points[k], t = points[top];
    if (p.y < t.y || (p.y === t.y && p.x < t.x)) top = k;
  }
  const ordered = [];
  for (let k = 0; k < count; k++) {
    const p = points[(top + k) % count];
    ordered.push(p.x, p.y);
  }
  return ordered;
}
