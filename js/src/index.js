// SPDX-License-Identifier: Apache-2.0
// G.722 wideband speech codec with packet-loss concealment, as a WebAssembly module: the
// native library's code, bit for bit. Encoder and Decoder take and give typed arrays of any
// whole number of 10 ms frames (160 samples <-> 80 bytes); a failed call throws before it
// changes anything.
import { G722Error, ERR_NULL, ERR_PARAM, check, modeCode } from './errors.js';

export { G722Error, ERR_NULL, ERR_PARAM };
export const FRAME_SAMPLES = 160;
export const FRAME_BYTES = 80;
export const SAMPLE_RATE = 16000;

async function moduleBytes() {
  const url = new URL('./g722.wasm', import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`g722: cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

const { instance } = await WebAssembly.instantiate(await moduleBytes(), {
  env: { emscripten_notify_memory_growth() {} },
});
const wasm = instance.exports;
wasm._initialize();

/** The library's version times 100 (200). */
export const version = wasm.g722js_version();

// Views on the module's memory, made anew when it has grown (growing detaches the old ones).
let heapBuffer = null, heapU8 = null, heap16 = null;
function heap() {
  if (wasm.memory.buffer !== heapBuffer) {
    heapBuffer = wasm.memory.buffer;
    heapU8 = new Uint8Array(heapBuffer);
    heap16 = new Int16Array(heapBuffer);
  }
}

// One scratch area for the I/O of a call, grown as needed.
let scratchPtr = 0, scratchBytes = 0;
function scratch(bytes) {
  if (bytes > scratchBytes) {
    if (scratchPtr) wasm.g722js_free(scratchPtr);
    scratchBytes = Math.max(bytes, 2 * scratchBytes, 65536);
    scratchPtr = wasm.g722js_alloc(scratchBytes);
    if (!scratchPtr) {
      scratchBytes = 0;
      throw new RangeError('g722: out of WebAssembly memory');
    }
  }
  return scratchPtr;
}

function allocState(bytes) {
  const p = wasm.g722js_alloc(bytes);
  if (!p) throw new RangeError('g722: out of WebAssembly memory');
  new Uint8Array(wasm.memory.buffer, p, bytes).fill(0);
  return p;
}

const NO_OPTIONS = Object.freeze({});

// The caller's output array (its first n elements), or a new one. Reusing one saves the
// allocation per call, which costs as much as decoding a frame.
function output(out, type, n, what) {
  if (out === undefined) return new type(n);
  if (!(out instanceof type)) throw new TypeError(`g722: out must be ${type === Int16Array ? "an" : "a"} ${type.name}`);
  if (out.length < n) throw new G722Error(ERR_PARAM, `g722: out holds ${out.length} ${what}, the call gives ${n}`);
  return out.length === n ? out : out.subarray(0, n);
}
const released = typeof FinalizationRegistry === 'function'
  ? new FinalizationRegistry((p) => wasm.g722js_free(p)) : null;

class Codec {
  #state;
  #bytes;
  constructor(bytes, init) {
    this.#bytes = bytes;
    this.#state = allocState(bytes);
    const status = init(this.#state);
    if (status !== 0) {
      wasm.g722js_free(this.#state);
      check(status, 'init');
    }
    released?.register(this, this.#state, this);
  }
  _state(call) {
    if (!this.#state) throw new G722Error(ERR_NULL, `g722: ${call} on a freed instance`);
    return this.#state;
  }
  /** Releases the state now (it is released with the object otherwise); later calls throw. */
  free() {
    if (!this.#state) return;
    released?.unregister(this);
    wasm.g722js_free(this.#state);
    this.#state = 0;
  }
  /** A copy of the state buffer's bytes, for comparing with the native library's. */
  stateBytes() {
    return new Uint8Array(wasm.memory.buffer, this._state('stateBytes'), this.#bytes).slice();
  }
}

/** One outgoing stream: 16-bit PCM at 16 kHz in, G.722 bytes out. */
export class Encoder extends Codec {
  constructor() {
    super(wasm.g722js_encoder_bytes(), wasm.g722js_encoder_init);
  }
  /**
   * Encodes an Int16Array of a whole number of 160-sample frames; returns 1 byte per 2 samples,
   * written into options.out (a Uint8Array at least that long) when given.
   */
  encode(pcm, options = NO_OPTIONS) {
    if (!(pcm instanceof Int16Array)) throw new TypeError('g722: encode takes an Int16Array of 16 kHz samples');
    if (pcm.length % FRAME_SAMPLES !== 0)
      throw new G722Error(ERR_PARAM, `g722: encode takes whole 10 ms frames (a multiple of 160 samples), got ${pcm.length}`);
    const frames = pcm.length / FRAME_SAMPLES;
    const n = frames * FRAME_BYTES;
    const out = options.out === undefined ? null : output(options.out, Uint8Array, n, 'bytes');
    const state = this._state('encode');
    if (frames === 0) return out ?? new Uint8Array(0);
    const p = scratch(pcm.byteLength + n);
    heap();
    heap16.set(pcm, p >> 1);
    check(wasm.g722js_encode(state, p, p + pcm.byteLength, frames), 'encode');
    const at = p + pcm.byteLength;
    if (!out) return heapU8.slice(at, at + n);  // as in Decoder: cheaper than a new array and a copy
    out.set(heapU8.subarray(at, at + n));
    return out;
  }
}

/** One incoming stream: G.722 bytes in, 16-bit PCM at 16 kHz out, lost frames concealed. */
export class Decoder extends Codec {
  constructor() {
    super(wasm.g722js_decoder_bytes(), wasm.g722js_decoder_init);
  }
  /**
   * Decodes a Uint8Array of a whole number of 80-byte frames at options.mode kbit/s (64, 56 or
   * 48; 64 by default); options.lost, a Uint8Array with a flag per frame, conceals the frames
   * flagged 1 instead. Returns 2 samples per byte, written into options.out (an Int16Array at
   * least that long) when given.
   */
  decode(bytes, options = NO_OPTIONS) {
    if (!(bytes instanceof Uint8Array)) throw new TypeError('g722: decode takes a Uint8Array of G.722 bytes');
    if (bytes.length % FRAME_BYTES !== 0)
      throw new G722Error(ERR_PARAM, `g722: decode takes whole 10 ms frames (a multiple of 80 bytes), got ${bytes.length}`);
    const mode = modeCode(options.mode);
    const frames = bytes.length / FRAME_BYTES;
    const lost = options.lost;
    if (lost !== undefined) {
      if (!(lost instanceof Uint8Array)) throw new TypeError('g722: lost must be a Uint8Array of 0/1 flags');
      if (lost.length !== frames)
        throw new G722Error(ERR_PARAM, `g722: lost has ${lost.length} flags for ${frames} frames`);
      if (lost.some((v) => v > 1)) throw new G722Error(ERR_PARAM, 'g722: lost flags must be 0 or 1');
    }
    return this.#run('decode', bytes, frames, mode, 0, lost, options.out);
  }
  /**
   * Conceals `frames` lost frames (a whole number, 0 or more); returns 160 samples per frame,
   * written into options.out when given.
   */
  conceal(frames, options = NO_OPTIONS) {
    if (typeof frames !== 'number' || !Number.isInteger(frames) || frames < 0)
      throw new G722Error(ERR_PARAM, `g722: conceal takes a whole number of frames, got ${frames}`);
    const mode = modeCode(options.mode);
    return this.#run('conceal', null, frames, mode, 1, undefined, options.out);
  }
  #run(call, bytes, frames, mode, erased, lost, into) {
    const n = frames * FRAME_SAMPLES;
    // Without `out` the result is sliced from the module's memory: a copy into a new array, at
    // less than half the cost of a new zero-filled array and a copy into it.
    const out = into === undefined ? null : output(into, Int16Array, n, 'samples');
    const state = this._state(call);
    if (frames === 0) return out ?? new Int16Array(0);
    const inBytes = bytes ? bytes.length : 0, lostBytes = lost ? frames : 0;
    const outAt = (inBytes + lostBytes + 1) & ~1;
    const p = scratch(outAt + 2 * n);
    heap();
    if (bytes) heapU8.set(bytes, p);
    if (lost) heapU8.set(lost, p + inBytes);
    check(wasm.g722js_decode(state, bytes ? p : 0, p + outAt, frames, mode, erased, lost ? p + inBytes : 0), call);
    const at = (p + outAt) >> 1;
    if (!out) return heap16.slice(at, at + n);
    out.set(heap16.subarray(at, at + n));
    return out;
  }
}
