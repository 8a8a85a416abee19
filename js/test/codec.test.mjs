// SPDX-License-Identifier: Apache-2.0
// The codec through the WebAssembly module: the pinned whole-codec rows bit for bit, the
// classes against the native tool's output, and bad input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Encoder, Decoder, G722Error, ERR_NULL, ERR_PARAM, version } from 'g722-wasm';

const golden = process.env.G722_GOLDEN, fixtures = process.env.G722_FIXTURES;
const read = (dir, name) => new Uint8Array(readFileSync(join(dir, name)));
const pcm = (dir, name) => {
  const b = read(dir, name);
  return new Int16Array(b.buffer, b.byteOffset, b.length >> 1);
};

// FNV-1a, 64 bits, in two 32-bit halves: prime 2^40 + 0x1b3.
class Hash {
  hi = 0xcbf29ce4;
  lo = 0x84222325;
  byte(b) {
    const x = (this.lo ^ b) >>> 0;
    const t = x * 0x1b3;
    const lo = t >>> 0;
    this.hi = (Math.imul(this.hi, 0x1b3) + (x << 8) + Math.floor(t / 4294967296)) >>> 0;
    this.lo = lo;
  }
  bytes(b) { for (let i = 0; i < b.length; i++) this.byte(b[i]); return this; }
  words(w) { for (let i = 0; i < w.length; i++) { this.byte(w[i] & 0xff); this.byte((w[i] >> 8) & 0xff); } return this; }
  hex() { return this.hi.toString(16).padStart(8, '0') + this.lo.toString(16).padStart(8, '0'); }
}

test('hash: FNV-1a 64 of "a" and of the empty input', () => {
  assert.equal(new Hash().hex(), 'cbf29ce484222325');
  assert.equal(new Hash().bytes([0x61]).hex(), 'af63dc4c8601ec8c');
});

test('golden rows through the module', async (t) => {
  const manifest = JSON.parse(readFileSync(join(golden, 'manifest.json'), 'utf8'));
  const stateHash = (codec, words) => new Hash().bytes(codec.stateBytes().subarray(0, 2 * words)).hex();
  await t.test('encoder rows', () => {
    for (const row of manifest.encoder) {
      const enc = new Encoder();
      const out = enc.encode(pcm(golden, row.pcm));
      assert.equal(new Hash().bytes(out).hex(), row.out, `${row.name}: coded bytes`);
      assert.equal(stateHash(enc, manifest.encoderWords), row.state, `${row.name}: final state`);
      enc.free();
    }
  });
  await t.test('decoder rows (per-frame modes and losses)', () => {
    for (const row of manifest.decoder) {
      const coded = read(golden, row.coded), modes = read(golden, row.modes), lost = read(golden, row.lost);
      const dec = new Decoder();
      const h = new Hash();
      for (let f = 0; f < modes.length; f++) {
        const mode = [64, 56, 48][modes[f]];
        h.words(lost[f] ? dec.conceal(1, { mode }) : dec.decode(coded.subarray(80 * f, 80 * f + 80), { mode }));
      }
      assert.equal(h.hex(), row.out, `${row.name}: output`);
      assert.equal(stateHash(dec, manifest.decoderWords), row.state, `${row.name}: final state`);
      dec.free();
    }
  });
});

test('classes against the native tool on the demo signal', async (t) => {
  const input = pcm(fixtures, 'demo.raw');
  const whole = input.subarray(0, input.length - (input.length % 160));
  const native = read(fixtures, 'demo.g722');
  await t.test('encode in one call and in uneven pieces', () => {
    assert.deepEqual(new Encoder().encode(whole), native.subarray(0, whole.length / 2));
    const enc = new Encoder(), parts = [];
    for (let at = 0, n = 1; at < whole.length; at += 160 * n, n = n % 7 + 1)
      parts.push(enc.encode(whole.subarray(at, Math.min(at + 160 * n, whole.length))));
    assert.deepEqual(Buffer.concat(parts), Buffer.from(native.subarray(0, whole.length / 2)));
  });
  const coded = native.subarray(0, native.length - (native.length % 80));
  for (const [mode, file] of [[64, 'demo-64.raw'], [56, 'demo-56.raw']]) {
    await t.test(`decode at ${mode} kbit/s`, () => {
      assert.deepEqual(new Decoder().decode(coded, { mode }), pcm(fixtures, file).subarray(0, 2 * coded.length));
    });
  }
  await t.test('the lost flags and conceal() give the tool\'s concealment', () => {
    const pattern = readFileSync(join(fixtures, 'pattern.txt'), 'utf8');
    const frames = coded.length / 80;
    const lost = Uint8Array.from({ length: frames }, (_, f) => Number(pattern[f % pattern.length]));
    const expected = pcm(fixtures, 'demo-lossy.raw').subarray(0, 160 * frames);
    assert.deepEqual(new Decoder().decode(coded, { mode: 48, lost }), expected);
    // The same frame by frame, a lost frame through conceal().
    const dec = new Decoder(), parts = [];
    for (let f = 0; f < frames; f++)
      parts.push(lost[f] ? dec.conceal(1, { mode: 48 }) : dec.decode(coded.subarray(80 * f, 80 * f + 80), { mode: 48 }));
    assert.deepEqual(Int16Array.from(parts.flatMap((p) => [...p])), expected);
  });
});

test('bad input raises a clear error and changes nothing', async (t) => {
  const frame = new Uint8Array(80), samples = new Int16Array(160);
  const cases = [
    ['encode: a plain array', () => new Encoder().encode([1, 2, 3]), TypeError, /Int16Array/],
    ['encode: a Float32Array', () => new Encoder().encode(new Float32Array(160)), TypeError, /Int16Array/],
    ['encode: 161 samples', () => new Encoder().encode(new Int16Array(161)), ERR_PARAM, /multiple of 160 samples\), got 161/],
    ['encode: 159 samples', () => new Encoder().encode(new Int16Array(159)), ERR_PARAM, /got 159/],
    ['decode: an ArrayBuffer', () => new Decoder().decode(new ArrayBuffer(80)), TypeError, /Uint8Array/],
    ['decode: an Int16Array', () => new Decoder().decode(new Int16Array(80)), TypeError, /Uint8Array/],
    ['decode: 81 bytes', () => new Decoder().decode(new Uint8Array(81)), ERR_PARAM, /multiple of 80 bytes\), got 81/],
    ['decode: mode 32', () => new Decoder().decode(frame, { mode: 32 }), ERR_PARAM, /64, 56 or 48.*got 32/],
    ['decode: mode 1 (the library code, not a rate)', () => new Decoder().decode(frame, { mode: 1 }), ERR_PARAM, /got 1/],
    ['decode: mode "64"', () => new Decoder().decode(frame, { mode: '64' }), ERR_PARAM, /got 64/],
    ['decode: lost flags short', () => new Decoder().decode(new Uint8Array(160), { lost: new Uint8Array(1) }), ERR_PARAM, /1 flags for 2 frames/],
    ['decode: lost flag 2', () => new Decoder().decode(frame, { lost: Uint8Array.of(2) }), ERR_PARAM, /0 or 1/],
    ['decode: lost as an array', () => new Decoder().decode(frame, { lost: [0] }), TypeError, /lost/],
    ['conceal: -1 frames', () => new Decoder().conceal(-1), ERR_PARAM, /whole number of frames, got -1/],
    ['conceal: 1.5 frames', () => new Decoder().conceal(1.5), ERR_PARAM, /got 1.5/],
    ['conceal: "2" frames', () => new Decoder().conceal('2'), ERR_PARAM, /got 2/],
    ['conceal: mode 0', () => new Decoder().conceal(1, { mode: 0 }), ERR_PARAM, /got 0/],
    ['encode: out of the wrong type', () => new Encoder().encode(samples, { out: new Int16Array(80) }), TypeError, /out must be a Uint8Array/],
    ['encode: out too short', () => new Encoder().encode(samples, { out: new Uint8Array(79) }), ERR_PARAM, /out holds 79 bytes, the call gives 80/],
    ['decode: out too short', () => new Decoder().decode(new Uint8Array(160), { out: new Int16Array(319) }), ERR_PARAM, /out holds 319 samples, the call gives 320/],
    ['conceal: out as a plain array', () => new Decoder().conceal(1, { out: [] }), TypeError, /out must be an? Int16Array/],
  ];
  for (const [name, call, kind, message] of cases) {
    await t.test(name, () => {
      assert.throws(call, (e) => {
        if (typeof kind === 'number') {
          assert.ok(e instanceof G722Error, `${e}`);
          assert.equal(e.status, kind);
        } else {
          assert.ok(e instanceof kind, `${e}`);
        }
        assert.match(e.message, message);
        return true;
      });
    });
  }
  await t.test('a failed call leaves the state as it was', () => {
    const dec = new Decoder(), twin = new Decoder();
    const data = new Encoder().encode(Int16Array.from({ length: 320 }, (_, i) => (i * 997) % 20000 - 10000));
    dec.decode(data.subarray(0, 80));
    twin.decode(data.subarray(0, 80));
    assert.throws(() => dec.decode(data.subarray(80, 160), { mode: 40 }));
    assert.throws(() => dec.decode(data.subarray(0, 79)));
    assert.deepEqual(dec.stateBytes(), twin.stateBytes());
    assert.deepEqual(dec.decode(data.subarray(80)), twin.decode(data.subarray(80)));
  });
  await t.test('a freed instance throws with ERR_NULL', () => {
    const enc = new Encoder(), dec = new Decoder();
    enc.free();
    dec.free();
    dec.free();
    assert.throws(() => enc.encode(samples), (e) => e instanceof G722Error && e.status === ERR_NULL);
    assert.throws(() => dec.conceal(1), (e) => e instanceof G722Error && e.status === ERR_NULL);
  });
  await t.test('out: the caller\'s array is written and returned, longer ones cut to the output', () => {
    const data = new Encoder().encode(Int16Array.from({ length: 480 }, (_, i) => (i * 311) % 9000 - 4500));
    const into = new Uint8Array(240);
    assert.equal(new Encoder().encode(Int16Array.from({ length: 480 }, (_, i) => (i * 311) % 9000 - 4500), { out: into }), into);
    assert.deepEqual(into, data);
    const dec = new Decoder(), ref = new Decoder(), pcm = new Int16Array(400).fill(7);
    const a = dec.decode(data.subarray(0, 160), { out: pcm, mode: 56 });
    assert.equal(a.buffer, pcm.buffer);
    assert.deepEqual([a.length, pcm[320]], [320, 7]);
    assert.deepEqual(a, ref.decode(data.subarray(0, 160), { mode: 56 }));
    assert.deepEqual(dec.conceal(1, { out: pcm }).slice(), ref.conceal(1));
  });
  await t.test('zero frames give empty arrays', () => {
    assert.equal(new Encoder().encode(new Int16Array(0)).length, 0);
    assert.equal(new Decoder().decode(new Uint8Array(0)).length, 0);
    assert.equal(new Decoder().conceal(0).length, 0);
  });
  assert.equal(version, 200);
});
