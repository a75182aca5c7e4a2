// The page's order of the refined corners: clockwise on screen from the
// top-most, as the tool prints them, whatever order the marks came in.
import fs from 'node:fs';
import vm from 'node:vm';

const context = {};
vm.runInNewContext(`${fs.readFileSync(new URL('../page/corner_order.js', import.meta.url), 'utf8')};
  this.polygonOrder = polygonOrder;`, context);

const cases = [
  ['one corner stays', [5, 7], [5, 7]],
  ['a card in reading order', [92, 64, 318, 88, 74, 210, 300, 236], [92, 64, 318, 88, 300, 236, 74, 210]],
  ['counter-clockwise clicks', [10, 10, 10, 50, 50, 50, 50, 10], [10, 10, 50, 10, 50, 50, 10, 50]],
  ['a tie for top-most goes to the left-most', [60, 0, 0, 0, 30, 40], [0, 0, 60, 0, 30, 40]],
  ['corners along the top edge go left to right', [0, 0, 40, 0, 20, 0, 20, 30], [0, 0, 20, 0, 40, 0, 20, 30]],
  ['the largest coordinates', [2147483647, 0, 0, 2147483647, 2147483646, 2147483647],
    [2147483647, 0, 2147483646, 2147483647, 0, 2147483647]],
];
let failed = 0;
for (const [name, given, expected] of cases) {
  const got = context.polygonOrder(given);
  if (JSON.stringify(got) !== JSON.stringify(expected)) {
    console.error(`${name}: got ${got}, expected ${expected}`);
    failed++;
  }
}
if (failed) process.exit(1);
console.log('corner order: every case as expected');
