#!/usr/bin/env node
// SPDX-License-Identifier: Apache-2.0
// Throughput of the WebAssembly module beside the native library on the same machine, in one
// run: encode, decode, and decode with 5 % of the frames concealed, one channel, over the same
// signal (the demo's, repeated). Prints microseconds per second of audio and the ratio.
//   node bench.mjs PACKAGE_DIR NATIVE_BENCH SIGNAL.raw [ROUNDS]
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [pkgDir, nativeBench, signalFile, roundsArg] = process.argv.slice(2);
if (!signalFile) {
  console.error('usage: node bench.mjs PACKAGE_DIR NATIVE_BENCH SIGNAL.raw [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsArg || 5);
const { Encoder, Decoder } = await import(pathToFileURL(resolve(pkgDir, 'index.js')).href);

const raw = readFileSync(signalFile);
const frames = Math.floor(raw.length / 320);
const pcm = new Int16Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + frames * 320));
const seconds = frames / 100;

const native = JSON.parse(execFileSync(nativeBench, [String(rounds)], { input: raw, encoding: 'utf8' }));

function best(run) {
  let t = Infinity;
  for (let r = 0; r < rounds; r++) {
    const t0 = process.hrtime.bigint();
    run();
    t = Math.min(t, Number(process.hrtime.bigint() - t0) / 1000);
  }
  return t / seconds;
}
// Frame by frame, as a live stream calls it, and in one call for the whole signal.
const coded = new Encoder().encode(pcm);
const lost = Uint8Array.from({ length: frames }, (_, f) => (f % 20 === 19 ? 1 : 0));
const wasm = {
  encode: best(() => new Encoder().encode(pcm)),
  encodePerFrame: best(() => { const e = new Encoder(); for (let f = 0; f < frames; f++) e.encode(pcm.subarray(160 * f, 160 * f + 160)); }),
  decode: best(() => new Decoder().decode(coded)),
  decodePerFrame: best(() => { const d = new Decoder(); for (let f = 0; f < frames; f++) d.decode(coded.subarray(80 * f, 80 * f + 80)); }),
  decodePerFrameInto: best(() => {
    const d = new Decoder(), out = new Int16Array(160);
    for (let f = 0; f < frames; f++) d.decode(coded.subarray(80 * f, 80 * f + 80), { out });
  }),
  decodeLoss5: best(() => new Decoder().decode(coded, { lost })),
};
const out = new Decoder().decode(coded, { lost });
let sum = 0;
for (const v of out) sum += v & 0xffff;
if (sum !== native.checksum) throw new Error(`outputs differ: checksum ${sum}, native ${native.checksum}`);

const row = (name, n, w) => console.log(`${name.padEnd(28)} ${n.toFixed(0).padStart(9)} ${w.toFixed(0).padStart(9)}   ${(n / w).toFixed(2)}`);
console.log(`node ${process.version}, ${seconds.toFixed(1)} s of audio, best of ${rounds}; microseconds per second of audio`);
console.log(`${''.padEnd(28)} ${'native'.padStart(9)} ${'wasm'.padStart(9)}   wasm speed / native`);
row('encode', native.encode_us_per_s, wasm.encode);
row('encode, frame by frame', native.encode_us_per_s, wasm.encodePerFrame);
row('decode', native.decode_us_per_s, wasm.decode);
row('decode, frame by frame', native.decode_us_per_s, wasm.decodePerFrame);
row('decode, frame by frame, out', native.decode_us_per_s, wasm.decodePerFrameInto);
row('decode, 5 % concealed', native.decode_loss5_us_per_s, wasm.decodeLoss5);
