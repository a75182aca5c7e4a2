// Runs a file of export calls through a WebAssembly build of the library and
// writes what each call returned and left in its buffers.
//
// node run_calls.mjs MODULE.js CALLS.json RESULTS.json
//
// A call is {"name": export, "args": [...]}, with "returns": "pointer" when
// the export returns an address (only whether it is null is reported) or
// "void", and "keep": NAME to keep the returned address for later calls.
// An argument is
//   {"int": n}                   passed as it is,
//   {"bytes": base64}            a copy in the module's memory, passed by address,
//   {"pointers": [argument...]}  an array of the arguments' 32-bit addresses,
//                                passed by address (a planes record, an image list),
//   {"null": true}               address 0,
//   {"handle": NAME}             the address an earlier call kept,
//   {"out_handle": NAME}         the address of a 32-bit slot for an address
//                                the call writes, kept as NAME; reported as one
//                                byte, 1 when the address is not null.
// The result of a call is {"status": n, "bytes": [base64...]}: every bytes
// argument after the call, in the order they appear (depth first).
// Exit status 1 when the module lacks an export or exports one no call uses.
import fs from 'node:fs';
import { createRequire } from 'node:module';

const [modulePath, callsPath, resultsPath] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const factory = require(fs.realpathSync(modulePath));
const Module = await factory({ wasmBinary: fs.readFileSync(modulePath.replace(/\.js$/, '.wasm')) });
const calls = JSON.parse(fs.readFileSync(callsPath, 'utf8'));

const exported = Object.keys(Module).filter((key) => /^_[A-Z]/.test(key));
const called = new Set(calls.map((call) => call.name));
const untested = exported.filter((key) => !called.has(key.slice(1)));
const missing = [...called].filter((name) => typeof Module[`_${name}`] !== 'function');
if (untested.length || missing.length) {
  if (untested.length) console.error(`exports without calls: ${untested.join(', ')}`);
  if (missing.length) console.error(`calls of missing exports: ${missing.join(', ')}`);
  process.exit(1);
}

const handles = new Map();

function place(argument, allocations, outputs) {
  if ('int' in argument) return argument.int;
  if ('handle' in argument) return handles.get(argument.handle);
  if ('out_handle' in argument) {
    const slot = Module._malloc(4);
    Module.HEAP32[slot >> 2] = -1;
    allocations.push(slot);
    outputs.push([slot, 4, argument.out_handle]);
    return slot;
  }
  if ('null' in argument) return 0;
  if ('bytes' in argument) {
    const bytes = Buffer.from(argument.bytes, 'base64');
    const address = Module._malloc(Math.max(bytes.length, 1));
    Module.HEAPU8.set(bytes, address);
    allocations.push(address);
    outputs.push([address, bytes.length]);
    return address;
  }
  const addresses = argument.pointers.map((inner) => place(inner, allocations, outputs));
  const table = Module._malloc(4 * Math.max(addresses.length, 1));
  allocations.push(table);
  Module.HEAP32.set(addresses, table >> 2);
  return table;
}

const results = calls.map((call) => {
  const allocations = [];
  const outputs = [];
  const values = call.args.map((argument) => place(argument, allocations, outputs));
  const value = Module[`_${call.name}`](...values);
  if (call.keep) handles.set(call.keep, value);
  const status = call.returns === 'void' ? 0 : call.returns === 'pointer' ? Number(value !== 0) : value;
  // Read through Module.HEAPU8 afresh: a grown memory replaces the view.
  const bytes = outputs.map(([address, length, handle]) => {
    if (handle === undefined) return Buffer.from(Module.HEAPU8.subarray(address, address + length)).toString('base64');
    const value = Module.HEAP32[address >> 2];
    handles.set(handle, value);
    return Buffer.from([value !== 0 ? 1 : 0]).toString('base64');
  });
  allocations.forEach((address) => Module._free(address));
  return { status, bytes };
});
fs.writeFileSync(resultsPath, JSON.stringify(results));
