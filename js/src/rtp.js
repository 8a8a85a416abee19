// SPDX-License-Identifier: Apache-2.0
// An RTP receiver for G.722 packets as they arrive: sequence and timestamp tracking, the
// sender's clock, a jitter buffer, and concealment of what is missing. It yields 16 kHz PCM in
// order, for an AudioWorklet or a file.
//
// Every payload byte has its place on a timeline, (timestamp - first timestamp) / ticks per
// byte: the RTP clock of G.722 runs at 8000 Hz, one tick per code byte (RFC 3551), but some
// senders run it at 16 kHz, two ticks per byte; the advance between two consecutive packets
// says which. Positions no packet covers are silence (the timestamp jumped without a sequence
// gap: zero samples, the decoder not called) or missing (packets lost or too late: the 10 ms
// frames that hold a missing byte are concealed). With k packets missing between two received
// ones, k times the earlier one's length is missing, right after it when the later one has the
// marker bit, else right before the later one; the rest of the gap is silence.
//
// Jitter buffer: a packet that arrives after the time its first byte is due to play is late,
// dropped and concealed. fixed MS: the first packet plays MS after its arrival and sets the
// clock; 'adaptive': the offset follows the smoothed delay d and its deviation v (a = 0.998002),
// starts 40 ms above the first packet's delay, moves to d + 4v at a marker bit, and a late
// packet grows it to its delay + 4v. 'none': every packet is played; output comes at flush().
// pull(now) gives the samples whose time has come; flush() the rest up to the last byte
// received. A new SSRC starts a new segment with a fresh decoder; so does a sequence jump of
// more than 3000 forwards or 100 backwards, a timestamp going back while the sequence goes
// forwards, or a timestamp jump of more than 10 minutes, once the next packet follows on from
// it (until then the packet is held; a jump that nothing follows is a stray, left out, except
// a packet far behind with an older timestamp, which is a very late one).
import { Decoder } from './index.js';
import { parseRtp } from './capture.js';

const UNSET = 0, PRESENT = 1, MISSING = 2, SILENCE = 3;
const SMOOTHING = 0.998002, ADAPTIVE_START_US = 40000, US_PER_TICK = 125;
const MAX_DROPOUT = 3000, MAX_MISORDER = 100, MAX_GAP_TICKS = 8000 * 600;

function concat(parts) {
  let n = 0;
  for (const p of parts) n += p.length;
  const out = new Int16Array(n);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

export class RtpReceiver {
  /**
   * options: payloadType (9), mode (64, 56, 48), jitterBuffer: a delay in ms, 'adaptive' or
   * 'none' (default 60).
   */
  constructor(options = {}) {
    this.payloadType = options.payloadType ?? 9;
    this.mode = options.mode ?? 64;
    const jb = options.jitterBuffer ?? 60;
    if (!(jb === 'none' || jb === 'adaptive' || (Number.isFinite(jb) && jb >= 0)))
      throw new RangeError(`jitterBuffer must be a delay in ms, 'adaptive' or 'none', got ${jb}`);
    this.jitterBuffer = jb;
    this.stats = { packets: 0, audioPackets: 0, expected: 0, lost: 0, duplicates: 0, reordered: 0, late: 0,
                   malformed: 0, outOfSequence: 0, segments: 0, frames: 0, concealedFrames: 0, samples: 0, silenceSamples: 0,
                   jitterMs: 0, meanJitterMs: 0, maxJitterMs: 0, maxDeltaMs: 0, ticksPerByte: 1 };
    this.lastArrivalUs = null;
    this.jitterSum = 0;
    this.jitterCount = 0;
    /** Runs [startSample, samples] of the output that were concealed, and of silence. */
    this.concealed = [];
    this.silences = [];
    this.seg = null;
    this.out = [];
    this.outSamples = 0;
    this.expectedDone = 0;  // expected and received of finished segments
    this.receivedDone = 0;
  }

  /**
   * Takes one RTP packet (the UDP payload) that arrived at arrivalMs (any clock, the same for
   * pull). Returns what became of it: 'played', 'late', 'duplicate', 'other' (another payload
   * type), 'malformed'.
   */
  push(packet, arrivalMs) {
    if (!(packet instanceof Uint8Array)) throw new TypeError('push takes the packet as a Uint8Array');
    if (!Number.isFinite(arrivalMs)) throw new TypeError('push takes the arrival time in ms');
    const p = parseRtp(packet);
    this.stats.packets++;
    const us = arrivalMs * 1000;
    if (this.lastArrivalUs !== null) this.stats.maxDeltaMs = Math.max(this.stats.maxDeltaMs, (us - this.lastArrivalUs) / 1000);
    this.lastArrivalUs = us;
    if (!p) { this.stats.malformed++; return 'malformed'; }
    return this.#take(p, us);
  }

  #newSegment() {
    if (this.seg) this.#finish();
    this.stats.segments++;
    this.seg = {
      ssrc: null, decoder: new Decoder(), maxSeq: null, tsAtMax: 0, seen: new Set(), held: null,
      lowSeq: Infinity, highSeq: -Infinity, received: 0,
      played: [], others: [], origin: null, emitted: 0, end: 0, scale: 0,
      first: null, d: 0, v: 0, offset: 0, haveTransit: false, prevTransit: 0, jitter: 0,
      frame: new Uint8Array(80), pcm: new Int16Array(160), frameBytes: 0, frameMissing: false, frameSilences: [],
    };
  }

  #take(p, us) {
    let s = this.seg;
    if (s && s.ssrc === p.ssrc) {
      // A jump is a new segment only when the next packet follows on from it; until then it
      // is held.
      const held = s.held;
      s.held = null;
      if (held) {
        const dseq = (p.sequence - held.p.sequence) & 0xffff, dts = (p.timestamp - held.p.timestamp) | 0;
        if (dseq === 1 && dts >= 0 && dts <= MAX_GAP_TICKS * (s.scale || 1)) {
          this.#newSegment();
          this.#place(this.seg, held.p, held.us, held.p.sequence, held.p.timestamp);
          return this.#take(p, us);
        }
        this.stats.outOfSequence++;
      }
      const dseq = ((p.sequence - (s.maxSeq & 0xffff) + 0x8000) & 0xffff) - 0x8000;
      const dts = (p.timestamp - (s.tsAtMax >>> 0)) | 0;
      const seq = s.maxSeq + dseq, ts = s.tsAtMax + dts;
      const maxGap = MAX_GAP_TICKS * (s.scale || 1);
      if (dseq > MAX_DROPOUT || dseq < -MAX_MISORDER || (dseq > 0 && dts < 0) || dts > maxGap) {
        // Far behind with an older timestamp: a very late packet, put in its place.
        if (dseq < 0 && dts <= 0 && dts >= -maxGap) return this.#place(s, p, us, seq, ts);
        s.held = { p, us };
        return 'held';
      }
      if (dts < -maxGap) { this.stats.outOfSequence++; return 'stray'; }
      return this.#place(s, p, us, seq, ts);
    }
    this.#newSegment();
    return this.#place(this.seg, p, us, p.sequence, p.timestamp);
  }

  #place(s, p, us, seq, ts) {
    if (s.ssrc === null) {
      s.ssrc = p.ssrc;
      s.maxSeq = seq;
      s.tsAtMax = ts;
    }
    if (s.seen.has(seq)) { this.stats.duplicates++; return 'duplicate'; }
    s.seen.add(seq);
    // Sequence numbers more than MAX_MISORDER behind can no longer come as duplicates (they
    // are jumps), so a long call keeps only the recent ones.
    if (s.seen.size > 4 * MAX_MISORDER + 64)
      for (const old of s.seen) if (old < s.maxSeq - MAX_MISORDER - 1) s.seen.delete(old);
    s.received++;
    if (seq < s.maxSeq) this.stats.reordered++;
    else { s.maxSeq = seq; s.tsAtMax = ts; }
    s.lowSeq = Math.min(s.lowSeq, seq);
    s.highSeq = Math.max(s.highSeq, seq);
    // RFC 3550 interarrival jitter, in timestamp units of the 8000 Hz clock.
    const transit = us / US_PER_TICK - ts / (s.scale || 1);
    if (s.haveTransit) {
      s.jitter += (Math.abs(transit - s.prevTransit) - s.jitter) / 16;
      this.stats.jitterMs = s.jitter / 8;
      this.jitterSum += s.jitter;
      this.stats.meanJitterMs = this.jitterSum / ++this.jitterCount / 8;
      this.stats.maxJitterMs = Math.max(this.stats.maxJitterMs, s.jitter / 8);
    }
    s.prevTransit = transit;
    s.haveTransit = true;

    if (p.payloadType !== this.payloadType) {
      s.others.push(seq);
      s.others.sort((a, b) => a - b);
      return 'other';
    }
    this.stats.audioPackets++;
    const pk = { seq, ts, marker: p.marker, payload: p.payload.slice(), us };
    this.#findClock(s, pk);
    if (this.#late(s, pk)) {
      this.stats.late++;
      return 'late';
    }
    if (s.origin === null || ts < s.origin) {
      if (s.emitted > 0) { this.stats.late++; return 'late'; }
      s.origin = ts;
    }
    // In sequence order; a packet arrives in order almost always.
    let i = s.played.length;
    while (i > 0 && s.played[i - 1].seq > seq) i--;
    s.played.splice(i, 0, pk);
    s.end = Math.max(s.end, this.#start(s, pk) + pk.payload.length);
    return 'played';
  }

  // Ticks per byte from the first two consecutive packets with a payload: 2 for a 16 kHz clock.
  #findClock(s, pk) {
    if (s.scale) return;
    for (const q of s.played) {
      const [a, b] = q.seq + 1 === pk.seq ? [q, pk] : pk.seq + 1 === q.seq ? [pk, q] : [null, null];
      if (a && a.payload.length > 0 && b.ts > a.ts) {
        s.scale = b.ts - a.ts === 2 * a.payload.length ? 2 : 1;
        this.stats.ticksPerByte = s.scale;
        return;
      }
    }
  }

  #start(s, pk) { return Math.floor((pk.ts - s.origin) / (s.scale || 1)); }

  // The jitter buffer's decision, from the delay of the packet's first byte.
  #late(s, pk) {
    const jb = this.jitterBuffer;
    if (jb === 'none') return false;
    const delay = pk.us - (pk.ts / (s.scale || 1)) * US_PER_TICK;
    if (s.first === null) {
      s.first = pk;
      s.d = delay;
      s.offset = jb === 'adaptive' ? delay + ADAPTIVE_START_US : delay + jb * 1000;
      if (jb !== 'adaptive') return false;
    }
    if (jb !== 'adaptive') {
      s.offset = s.first.us - (s.first.ts / (s.scale || 1)) * US_PER_TICK + jb * 1000;
      return delay > s.offset;
    }
    s.d = SMOOTHING * s.d + (1 - SMOOTHING) * delay;
    s.v = SMOOTHING * s.v + (1 - SMOOTHING) * Math.abs(s.d - delay);
    if (pk !== s.first && pk.marker) s.offset = s.d + 4 * s.v;
    if (delay > s.offset) {
      s.offset = delay + 4 * s.v;
      return true;
    }
    return false;
  }

  /**
   * The samples whose playout time has come by nowMs (the clock of push), decoded or
   * concealed; with jitterBuffer 'none', nothing until flush().
   */
  pull(nowMs) {
    const s = this.seg;
    if (s && s.origin !== null && this.jitterBuffer !== 'none') {
      const due = (nowMs * 1000 - s.offset) / US_PER_TICK - s.origin / (s.scale || 1);
      this.#emit(s, Math.min(Math.ceil(due), s.end));
    }
    return this.#take_out();
  }

  /** Everything received so far, up to its last byte; the next packet starts afresh. */
  flush() {
    if (this.seg) this.#finish();
    return this.#take_out();
  }

  #take_out() {
    const out = concat(this.out);
    this.out = [];
    return out;
  }

  #finish() {
    const s = this.seg;
    if (s.held) this.stats.outOfSequence++;  // a jump that nothing followed
    if (s.origin !== null) this.#emit(s, s.end);
    if (s.frameBytes > 0) this.#decodeFrame(s, true);
    this.receivedDone += s.received;
    this.expectedDone += s.highSeq - s.lowSeq + 1;
    s.decoder.free();
    this.seg = null;
    this.#updateLoss();
  }

  #updateLoss() {
    const s = this.seg;
    this.stats.expected = this.expectedDone + (s ? s.highSeq - s.lowSeq + 1 : 0);
    this.stats.lost = this.stats.expected - this.receivedDone - (s ? s.received : 0);
  }

  // Classifies and plays the ticks [emitted, to).
  #emit(s, to) {
    const from = s.emitted;
    this.#updateLoss();
    if (to <= from) return;
    const n = to - from;
    const cls = new Uint8Array(n), bytes = new Uint8Array(n);
    const set = (a, b, what) => {
      for (let t = Math.max(a, from); t < Math.min(b, to); t++) if (cls[t - from] === UNSET) cls[t - from] = what;
    };
    for (const pk of s.played) {
      const at = this.#start(s, pk), len = pk.payload.length;
      for (let t = Math.max(at, from); t < Math.min(at + len, to); t++) {
        if (cls[t - from] !== UNSET) continue;  // overlap: the earlier packet's bytes stay
        cls[t - from] = PRESENT;
        bytes[t - from] = pk.payload[t - at];
      }
    }
    let covered = -Infinity;
    for (let k = 0; k + 1 < s.played.length; k++) {
      const a = s.played[k], b = s.played[k + 1];
      covered = Math.max(covered, this.#start(s, a) + a.payload.length);
      const next = this.#start(s, b);
      if (next <= covered || next <= from || covered >= to) continue;
      let present = 0;
      for (const o of s.others) if (o > a.seq && o < b.seq) present++;
      const missingPackets = b.seq - a.seq - 1 - present;
      if (missingPackets <= 0) { set(covered, next, SILENCE); continue; }
      const length = a.payload.length || b.payload.length;
      const gap = next - covered;
      const missing = length === 0 ? gap : Math.min(gap, missingPackets * length);
      if (b.marker) {
        set(covered, covered + missing, MISSING);
        set(covered + missing, next, SILENCE);
      } else {
        set(covered, next - missing, SILENCE);
        set(next - missing, next, MISSING);
      }
    }
    for (let i = 0; i < n; i++) this.#play(s, cls[i], bytes[i]);
    s.emitted = to;
    // Packets wholly played are no longer needed, but the last of them bounds the next gap.
    let keep = 0;
    while (keep + 1 < s.played.length && this.#start(s, s.played[keep + 1]) + s.played[keep + 1].payload.length <= to &&
           this.#start(s, s.played[keep]) + s.played[keep].payload.length <= to) keep++;
    if (keep > 0) {
      s.played.splice(0, keep);
      const low = s.played[0].seq;
      s.others = s.others.filter((o) => o > low);
    }
  }

  #play(s, what, byte) {
    if (what === SILENCE) {
      if (s.frameBytes === 0) this.#output(new Int16Array(2), false, true);
      else {
        const last = s.frameSilences[s.frameSilences.length - 1];
        if (last && last[0] === s.frameBytes) last[1]++;
        else s.frameSilences.push([s.frameBytes, 1]);
      }
      return;
    }
    s.frame[s.frameBytes++] = byte;
    if (what !== PRESENT) s.frameMissing = true;
    if (s.frameBytes === 80) this.#decodeFrame(s, false);
  }

  // Decodes or conceals the pending frame (a short last one padded and cut back to its bytes),
  // with the silences that fell inside it.
  #decodeFrame(s, last) {
    const count = s.frameBytes;
    if (last) s.frame.fill(0, count);
    const options = { mode: this.mode, out: s.pcm };
    const pcm = s.frameMissing ? s.decoder.conceal(1, options) : s.decoder.decode(s.frame, options);
    this.stats.frames++;
    if (s.frameMissing) this.stats.concealedFrames++;
    let at = 0;
    for (const [before, length] of s.frameSilences) {
      this.#output(pcm.subarray(2 * at, 2 * before), s.frameMissing, false);
      this.#output(new Int16Array(2 * length), false, true);
      at = before;
    }
    this.#output(pcm.subarray(2 * at, 2 * count), s.frameMissing, false);
    s.frameBytes = 0;
    s.frameMissing = false;
    s.frameSilences = [];
  }

  #output(pcm, concealed, silence) {
    if (pcm.length === 0) return;
    const runs = concealed ? this.concealed : silence ? this.silences : null;
    if (runs) {
      const last = runs[runs.length - 1];
      if (last && last[0] + last[1] === this.outSamples) last[1] += pcm.length;
      else runs.push([this.outSamples, pcm.length]);
    }
    if (silence) this.stats.silenceSamples += pcm.length;
    this.out.push(pcm.slice());
    this.outSamples += pcm.length;
    this.stats.samples = this.outSamples;
  }
}

/** 16-bit samples as floats in [-1, 1), for Web Audio. */
export function toFloat32(pcm) {
  const out = new Float32Array(pcm.length);
  for (let i = 0; i < pcm.length; i++) out[i] = pcm[i] / 32768;
  return out;
}
