// SPDX-License-Identifier: Apache-2.0
// The capture player: opens a capture, a .g722 file or a WAV in the page and decodes it with
// the codec's WebAssembly module. Nothing leaves the page.
import { Encoder, Decoder, FRAME_SAMPLES } from './pkg/index.js';
import { RtpReceiver } from './pkg/rtp.js';
import { readCapture, isCapture } from './pkg/capture.js';

const SR = 16000, DELAY = 22;  // the codec's fixed delay in samples
const $ = (id) => document.getElementById(id);
const status = (text, error = false) => { $('status').textContent = text; $('status').className = error ? 'note error' : 'note'; };
let urls = [];

// ---- input -----------------------------------------------------------------------------

async function open(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  $('streams').hidden = true;
  $('result').hidden = true;
  try {
    if (isCapture(bytes)) openCapture(file.name, bytes);
    else if (isWav(bytes)) roundTrip(file.name, parseWav(bytes));
    else if (/\.g722$/i.test(file.name)) decodeRaw(file.name, bytes);
    else throw new Error('not a pcap, pcapng, .g722 or WAV file');
  } catch (e) {
    status(`${file.name}: ${e.message}`, true);
  }
}

function isWav(b) {
  return b.length >= 12 && String.fromCharCode(...b.subarray(0, 4)) === 'RIFF' && String.fromCharCode(...b.subarray(8, 12)) === 'WAVE';
}

// A WAV's samples as 16 kHz mono: PCM 8/16/24/32-bit or 32-bit float, any channels and rate.
function parseWav(b) {
  const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
  let fmt = null, data = null;
  for (let at = 12; at + 8 <= b.length;) {
    const id = String.fromCharCode(...b.subarray(at, at + 4)), size = v.getUint32(at + 4, true);
    const body = at + 8, end = Math.min(body + size, b.length);  // a data chunk may be cut short
    if (id === 'fmt ') {
      if (size < 16 || body + 16 > b.length) throw new Error('WAV format chunk too short');
      let format = v.getUint16(body, true);
      if (format === 0xfffe && size >= 26 && body + 26 <= b.length) format = v.getUint16(body + 24, true);
      fmt = { format, channels: v.getUint16(body + 2, true), rate: v.getUint32(body + 4, true), bits: v.getUint16(body + 14, true) };
    } else if (id === 'data') {
      data = b.subarray(body, end);
    }
    at = body + size + (size & 1);
  }
  if (!fmt || !data) throw new Error('WAV without a format or data chunk');
  const { format, channels, rate, bits } = fmt;
  const width = bits / 8;
  if (channels < 1 || rate < 1000 || rate > 384000 || !((format === 1 && [8, 16, 24, 32].includes(bits)) || (format === 3 && bits === 32)))
    throw new Error(`WAV format ${format}, ${bits} bits, ${channels} channels, ${rate} Hz is not supported`);
  const frames = Math.floor(data.length / (width * channels));
  const dv = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const mono = new Float64Array(frames);
  for (let i = 0; i < frames; i++) {
    let sum = 0;
    for (let c = 0; c < channels; c++) {
      const at = (i * channels + c) * width;
      sum += format === 3 ? dv.getFloat32(at, true) * 32768
        : bits === 8 ? (data[at] - 128) * 256
        : bits === 16 ? dv.getInt16(at, true)
        : bits === 24 ? ((dv.getInt8(at + 2) << 16) | (data[at + 1] << 8) | data[at]) / 256
        : dv.getInt32(at, true) / 65536;
    }
    mono[i] = sum / channels;
  }
  // Linear interpolation to 16 kHz (enough to listen and compare; the tool resamples properly).
  const n = Math.floor(frames * SR / rate);
  const out = new Int16Array(n);
  for (let i = 0; i < n; i++) {
    const x = i * rate / SR, k = Math.floor(x), f = x - k;
    const s = mono[k] * (1 - f) + (k + 1 < frames ? mono[k + 1] : mono[k]) * f;
    out[i] = Math.max(-32768, Math.min(32767, Math.round(s)));
  }
  return { pcm: out, note: rate === SR && channels === 1 ? '' : `${channels} channel(s) at ${rate} Hz mixed to mono and resampled to 16 kHz` };
}

// ---- loss models (seeded, frame by frame) ----------------------------------------------

function rng(seed) {
  let s = (seed >>> 0) || 0x9e3779b9;
  return () => { s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5; s >>>= 0; return s / 4294967296; };
}

function lossFlags(frames) {
  const model = $('loss').value, p = Number($('loss-p').value), b = Math.max(1, Number($('loss-b').value));
  const r = rng(Number($('seed').value));
  const flags = new Uint8Array(frames);
  let bad = false;
  for (let f = 0; f < frames; f++) {
    if (model === 'random') flags[f] = r() * 100 < p ? 1 : 0;
    else if (model === 'every') flags[f] = p >= 1 && f % Math.round(p) === Math.round(p) - 1 ? 1 : 0;
    else if (model === 'burst') {
      const q = Math.min(p, 99.9) / 100, leave = 1 / b, enter = q * leave / (1 - q);
      bad = bad ? r() >= leave : r() < enter;
      flags[f] = bad ? 1 : 0;
    }
  }
  const text = model === 'none' ? 'none' : model === 'every' ? `every:${Math.round(p)}` : model === 'random' ? `random:${p}` : `burst:${p}:${b}`;
  return { flags, text: `${text} (seed ${$('seed').value})` };
}

// ---- analysis --------------------------------------------------------------------------

function runs(flags) {
  const out = [];
  for (let f = 0; f < flags.length; f++) {
    if (!flags[f]) continue;
    if (out.length && out[out.length - 1][0] + out[out.length - 1][1] === f) out[out.length - 1][1]++;
    else out.push([f, 1]);
  }
  return out;
}

// SNR of out against ref (out lags by DELAY), over the frames chosen (all when null), in dB.
function snr(ref, out, frames = null) {
  let s = 0, e = 0;
  const n = Math.min(ref.length, out.length - DELAY);
  for (let i = 0; i < n; i++) {
    if (frames && !frames[Math.floor((i + DELAY) / FRAME_SAMPLES)]) continue;
    const d = out[i + DELAY] - ref[i];
    s += ref[i] * ref[i];
    e += d * d;
  }
  return e === 0 ? Infinity : 10 * Math.log10(s / e);
}

function segSnr(ref, out) {
  let sum = 0, count = 0;
  for (let f = 0; (f + 1) * FRAME_SAMPLES <= Math.min(ref.length, out.length - DELAY); f++) {
    let s = 0, e = 0;
    for (let i = f * FRAME_SAMPLES; i < (f + 1) * FRAME_SAMPLES; i++) {
      const d = out[i + DELAY] - ref[i];
      s += ref[i] * ref[i];
      e += d * d;
    }
    if (s < FRAME_SAMPLES * 100) continue;  // silent frames say nothing
    sum += Math.max(-10, Math.min(35, 10 * Math.log10((s + 1) / (e + 1))));
    count++;
  }
  return count ? sum / count : NaN;
}

// FNV-1a 64 of samples (as little-endian bytes) or of bytes, for checks against the native tool.
function hash(data) {
  let hi = 0xcbf29ce4, lo = 0x84222325;
  const byte = (b) => {
    const x = (lo ^ b) >>> 0, t = x * 0x1b3;
    hi = (Math.imul(hi, 0x1b3) + (x << 8) + Math.floor(t / 4294967296)) >>> 0;
    lo = t >>> 0;
  };
  if (data instanceof Uint8Array) for (const b of data) byte(b);
  else for (const w of data) { byte(w & 0xff); byte((w >> 8) & 0xff); }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}

// ---- pictures --------------------------------------------------------------------------

const WIDTH = 1200;

function shade(ctx, concealedRuns, samples, height) {
  ctx.fillStyle = 'rgba(224, 69, 69, 0.28)';
  for (const [start, length] of concealedRuns) {
    const x0 = start / samples * WIDTH, x1 = (start + length) / samples * WIDTH;
    ctx.fillRect(x0, 0, Math.max(1, x1 - x0), height);
  }
}

function wave(label, pcm, concealedRuns, colour) {
  const div = document.createElement('div');
  div.className = 'wave';
  div.dataset.signal = label;
  const c = document.createElement('canvas');
  c.width = WIDTH;
  c.height = 110;
  const ctx = c.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, WIDTH, c.height);
  shade(ctx, concealedRuns, pcm.length, c.height);
  ctx.strokeStyle = colour;
  ctx.beginPath();
  const per = Math.max(1, pcm.length / WIDTH), mid = c.height / 2, scale = mid / 32768;
  for (let x = 0; x < WIDTH && x * per < pcm.length; x++) {
    let lo = 32767, hi = -32768;
    for (let i = Math.floor(x * per); i < Math.min(pcm.length, Math.floor((x + 1) * per) || 1); i++) {
      if (pcm[i] < lo) lo = pcm[i];
      if (pcm[i] > hi) hi = pcm[i];
    }
    ctx.moveTo(x + 0.5, mid - hi * scale);
    ctx.lineTo(x + 0.5, mid - lo * scale + 1);
  }
  ctx.stroke();
  div.append(c, Object.assign(document.createElement('span'), { className: 'label', textContent: label }));
  return div;
}

// Magnitude spectrogram: 512-point FFT with a Hann window, one column per hop, 0..8 kHz.
function spectrogram(label, pcm) {
  const N = 512, bins = N / 2;
  const columns = Math.min(WIDTH, Math.max(1, Math.floor(pcm.length / 128)));
  const hop = Math.max(1, (pcm.length - N) / columns);
  const c = document.createElement('canvas');
  c.width = columns;
  c.height = bins / 2;
  const ctx = c.getContext('2d');
  const img = ctx.createImageData(columns, c.height);
  const re = new Float64Array(N), im = new Float64Array(N);
  const win = Float64Array.from({ length: N }, (_, i) => 0.5 - 0.5 * Math.cos(2 * Math.PI * i / N));
  for (let col = 0; col < columns; col++) {
    const at = Math.floor(col * hop);
    for (let i = 0; i < N; i++) { re[i] = (pcm[at + i] || 0) * win[i]; im[i] = 0; }
    fft(re, im);
    for (let y = 0; y < c.height; y++) {
      const k = 2 * (c.height - 1 - y);
      const m = Math.hypot(re[k], im[k]) + Math.hypot(re[k + 1], im[k + 1]);
      const db = 20 * Math.log10(m / (N * 32768) + 1e-9);
      const v = Math.max(0, Math.min(1, (db + 110) / 90));
      const p = 4 * (y * columns + col);
      img.data[p] = 255 * Math.min(1, 1.6 * v);
      img.data[p + 1] = 255 * Math.max(0, 1.4 * v - 0.4);
      img.data[p + 2] = 90 + 120 * Math.max(0, 0.5 - v) + 60 * Math.max(0, v - 0.8);
      img.data[p + 3] = 255;
    }
  }
  ctx.putImageData(img, 0, 0);
  c.style.width = '100%';
  c.style.height = '128px';
  const div = document.createElement('div');
  div.className = 'spectrogram';
  div.append(c, Object.assign(document.createElement('span'), { className: 'label', textContent: `${label}, 0 to 8 kHz` }));
  return div;
}

function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) { [re[i], re[j]] = [re[j], re[i]]; [im[i], im[j]] = [im[j], im[i]]; }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const a = -2 * Math.PI / len, wr = Math.cos(a), wi = Math.sin(a);
    for (let i = 0; i < n; i += len) {
      let cr = 1, ci = 0;
      for (let k = 0; k < len / 2; k++) {
        const p = i + k, q = p + len / 2;
        const tr = re[q] * cr - im[q] * ci, ti = re[q] * ci + im[q] * cr;
        re[q] = re[p] - tr; im[q] = im[p] - ti;
        re[p] += tr; im[p] += ti;
        [cr, ci] = [cr * wr - ci * wi, cr * wi + ci * wr];
      }
    }
  }
}

function histogram(burstRuns) {
  const c = $('hist'), ctx = c.getContext('2d');
  ctx.clearRect(0, 0, c.width, c.height);
  const counts = new Map();
  for (const [, n] of burstRuns) counts.set(Math.min(n, 20), (counts.get(Math.min(n, 20)) || 0) + 1);
  const top = Math.max(1, ...counts.values());
  ctx.font = '11px sans-serif';
  ctx.fillStyle = '#444';
  for (let n = 1; n <= 20; n++) {
    const x = 10 + (n - 1) * 20, h = (counts.get(n) || 0) / top * (c.height - 30);
    ctx.fillStyle = '#d9480f';
    ctx.fillRect(x, c.height - 16 - h, 16, h);
    ctx.fillStyle = '#444';
    if (n % 2 === 1 || n === 20) ctx.fillText(n === 20 ? '20+' : String(n), x, c.height - 3);
    if (counts.get(n)) ctx.fillText(String(counts.get(n)), x, c.height - 19 - h);
  }
}

function packetTimeline(events, samples) {
  const c = $('packets'), ctx = c.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, c.width, c.height);
  const colours = { played: '#2a6fdb', late: '#f0a000', lost: '#e04545' };
  const rows = { played: 8, late: 26, lost: 44 };
  for (const e of events) {
    ctx.fillStyle = colours[e.kind];
    ctx.fillRect(e.sample / Math.max(1, samples) * c.width, rows[e.kind], 1.5, 12);
  }
}

function wavBlob(pcm) {
  const b = new ArrayBuffer(44 + 2 * pcm.length), v = new DataView(b);
  const text = (at, s) => { for (let i = 0; i < s.length; i++) v.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF'); v.setUint32(4, 36 + 2 * pcm.length, true); text(8, 'WAVE'); text(12, 'fmt ');
  v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, 1, true); v.setUint32(24, SR, true);
  v.setUint32(28, 2 * SR, true); v.setUint16(32, 2, true); v.setUint16(34, 16, true); text(36, 'data');
  v.setUint32(40, 2 * pcm.length, true);
  new Int16Array(b, 44).set(pcm);
  return new Blob([b], { type: 'audio/wav' });
}

function show(title, figures, signals, concealedRuns, frameRuns, events) {
  for (const u of urls) URL.revokeObjectURL(u);
  urls = [];
  $('result-title').textContent = title;
  const tbody = $('figures').tBodies[0];
  tbody.replaceChildren(...figures.map(([k, val]) => {
    const tr = document.createElement('tr');
    tr.append(Object.assign(document.createElement('th'), { textContent: k }), Object.assign(document.createElement('td'), { textContent: val }));
    return tr;
  }));
  histogram(frameRuns);
  $('packets-view').hidden = !events;
  if (events) packetTimeline(events, signals[0].pcm.length);
  const colours = ['#4a4a4a', '#2a6fdb', '#d9480f'];
  $('waves').replaceChildren(...signals.map((s, i) => wave(s.label, s.pcm, s.shade ? concealedRuns : [], colours[(i + 3 - signals.length) % 3])));
  $('specs').replaceChildren(...signals.filter((s) => s.spectrogram).map((s) => spectrogram(s.label, s.pcm)));
  const longest = [...frameRuns].sort((a, b) => b[1] - a[1] || a[0] - b[0]).slice(0, 10);
  $('bursts').tBodies[0].replaceChildren(...longest.map(([start, n], i) => {
    const tr = document.createElement('tr');
    for (const t of [i + 1, (start * FRAME_SAMPLES / SR).toFixed(2), n]) tr.append(Object.assign(document.createElement('td'), { textContent: t }));
    return tr;
  }));
  $('players').replaceChildren(...signals.map((s) => {
    const div = document.createElement('div');
    div.className = 'player';
    const url = URL.createObjectURL(wavBlob(s.pcm));
    urls.push(url);
    const audio = Object.assign(document.createElement('audio'), { controls: true, src: url, preload: 'metadata' });
    audio.dataset.signal = s.label;
    div.append(Object.assign(document.createElement('span'), { textContent: s.label }), audio);
    return div;
  }));
  $('result').hidden = false;
}

const pct = (a, b) => (b ? (100 * a / b).toFixed(2) : '0.00') + ' %';
const db = (x) => (Number.isFinite(x) ? x.toFixed(2) + ' dB' : 'exact');
const secs = (samples) => (samples / SR).toFixed(3) + ' s';

// ---- the three inputs -------------------------------------------------------------------

function openCapture(name, bytes) {
  const capture = readCapture(bytes);
  const tbody = $('stream-table').tBodies[0];
  tbody.replaceChildren();
  capture.streams.forEach((s, i) => {
    const tr = document.createElement('tr');
    const pts = [...new Set(s.packets.map((p) => p.payloadType))].join(', ');
    const button = Object.assign(document.createElement('button'), { textContent: 'decode' });
    button.dataset.stream = String(i);
    button.addEventListener('click', () => decodeStream(name, s));
    const first = s.packets[0].timeUs, last = s.packets[s.packets.length - 1].timeUs;
    const td = document.createElement('td');
    td.append(button);
    tr.append(td);
    for (const t of [s.src, s.dst, '0x' + s.ssrc.toString(16).toUpperCase().padStart(8, '0'), pts, s.packets.length,
      new Date(first / 1000).toISOString().slice(11, 23), ((last - first) / 1e6).toFixed(3) + ' s later'])
      tr.append(Object.assign(document.createElement('td'), { textContent: t }));
    tbody.append(tr);
  });
  $('capture-notes').textContent = [`${capture.datagrams} UDP datagrams, ${capture.skipped} other frames.`, ...capture.notes].join(' ');
  $('streams').hidden = false;
  status(capture.streams.length ? `${name}: ${capture.streams.length} RTP stream(s); choose one to decode.` : `${name}: no RTP streams found.`);
  const g722 = capture.streams.filter((s) => s.packets.some((p) => p.payloadType === 9));
  if (g722.length >= 1) decodeStream(name, g722[0]);
}

function decodeStream(name, stream) {
  const jb = $('jitter').value;
  const rx = new RtpReceiver({ mode: Number($('mode').value), jitterBuffer: jb === 'none' || jb === 'adaptive' ? jb : Number(jb) });
  const events = [];
  for (const p of stream.packets) {
    const packet = new Uint8Array(12 + p.payload.length);
    const v = new DataView(packet.buffer);
    packet[0] = 0x80;
    packet[1] = (p.marker ? 0x80 : 0) | p.payloadType;
    v.setUint16(2, p.sequence);
    v.setUint32(4, p.timestamp);
    v.setUint32(8, p.ssrc);
    packet.set(p.payload, 12);
    const kind = rx.push(packet, p.timeUs / 1000);
    if (kind === 'played' || kind === 'late') events.push({ kind, ts: p.timestamp, seq: p.sequence });
  }
  const pcm = rx.flush();
  const s = rx.stats;
  // Packets on the output's timeline by timestamp (one segment; later segments follow on).
  const ts0 = Math.min(...events.filter((e) => e.kind === 'played').map((e) => e.ts));
  const placed = events.map((e) => ({ kind: e.kind, sample: 2 * (e.ts - ts0) / s.ticksPerByte }));
  // Lost packets between received ones, at the timestamps their neighbours imply.
  const got = stream.packets.filter((p) => p.payloadType === rx.payloadType).sort((a, b) => ((a.sequence - b.sequence + 0x8000) & 0xffff) - 0x8000);
  for (let i = 0; i + 1 < got.length; i++) {
    const a = got[i], gap = (got[i + 1].sequence - a.sequence) & 0xffff;
    for (let k = 1; k < gap && gap < 3000; k++)
      placed.push({ kind: 'lost', sample: 2 * ((a.timestamp - ts0) / s.ticksPerByte + k * a.payload.length) });
  }
  const concealedFrames = new Uint8Array(Math.ceil(pcm.length / FRAME_SAMPLES));
  for (const [start, length] of rx.concealed)
    for (let i = start; i < start + length; i += FRAME_SAMPLES) concealedFrames[Math.floor(i / FRAME_SAMPLES)] = 1;
  show(`${name}: ${stream.src} > ${stream.dst}, SSRC 0x${stream.ssrc.toString(16).toUpperCase()}`, [
    ['packets', String(s.packets)], ['expected', String(s.expected)], ['lost', `${s.lost} (${pct(s.lost, s.expected)})`],
    ['duplicates', String(s.duplicates)], ['reordered', String(s.reordered)], ['late at the jitter buffer', String(s.late)],
    ['jitter buffer', jb === 'none' || jb === 'adaptive' ? jb : `${jb} ms`], ['max delta', s.maxDeltaMs.toFixed(2) + ' ms'],
    ['jitter (RFC 3550)', `mean ${s.meanJitterMs.toFixed(2)} ms, max ${s.maxJitterMs.toFixed(2)} ms`], ['out of sequence', String(s.outOfSequence)],
    ['segments', String(s.segments)], ['frames', String(s.frames)], ['concealed frames', `${s.concealedFrames} (${pct(s.concealedFrames, s.frames)})`],
    ['duration', secs(s.samples)], ['silence', secs(s.silenceSamples)], ['timestamp clock', s.ticksPerByte === 2 ? '16 kHz (2 ticks per byte)' : '8 kHz'],
  ], [{ label: 'decoded', pcm, shade: true, spectrogram: true }], rx.concealed, runs(concealedFrames), placed);
  window.g722Result = { kind: 'capture', samples: pcm.length, concealedFrames: s.concealedFrames, late: s.late, lost: s.lost, hash: hash(pcm) };
  status(`${name}: decoded ${secs(pcm.length)} of ${stream.key}.`);
}

function lossyDecode(coded, flags) {
  const mode = Number($('mode').value);
  return { clean: new Decoder().decode(coded, { mode }), lossy: new Decoder().decode(coded, { mode, lost: flags }) };
}

function concealedRunsOf(flags) {
  return runs(flags).map(([f, n]) => [f * FRAME_SAMPLES, n * FRAME_SAMPLES]);
}

function roundTrip(name, { pcm, note }) {
  const frames = Math.ceil(pcm.length / FRAME_SAMPLES);
  const input = new Int16Array(frames * FRAME_SAMPLES);
  input.set(pcm);
  const coded = new Encoder().encode(input);
  const { flags, text } = lossFlags(frames);
  const { clean, lossy } = lossyDecode(coded, flags);
  const lost = flags.reduce((a, b) => a + b, 0);
  const burstRuns = runs(flags);
  show(`${name}: round trip`, [
    ['duration', secs(pcm.length)], ['frames', String(frames)], ['loss model', text],
    ['lost frames', `${lost} (${pct(lost, frames)})`], ['bursts', String(burstRuns.length)],
    ['SNR, decoded vs input', db(snr(input, lossy))], ['SNR, loss-free vs input', db(snr(input, clean))],
    ['segmental SNR, decoded', db(segSnr(input, lossy))], ['segmental SNR, loss-free', db(segSnr(input, clean))],
    ['SNR of the lost frames vs loss-free', lost ? db(snr(clean, lossy, flags.map((f) => f))) : '-'],
    ...(note ? [['input', note]] : []),
  ], [{ label: 'input', pcm: input, spectrogram: true }, { label: 'loss-free', pcm: clean }, { label: 'concealed', pcm: lossy, shade: true, spectrogram: true }],
  concealedRunsOf(flags), burstRuns, null);
  window.g722Result = { kind: 'wav', samples: input.length, lostFrames: lost, hashCoded: hash(coded), hashClean: hash(clean) };
  status(`${name}: round trip of ${secs(pcm.length)} with ${text} loss.`);
}

function decodeRaw(name, bytes) {
  const frames = Math.ceil(bytes.length / 80);
  const coded = new Uint8Array(frames * 80);
  coded.set(bytes);
  const { flags, text } = lossFlags(frames);
  const { clean, lossy } = lossyDecode(coded, flags);
  const lost = flags.reduce((a, b) => a + b, 0);
  const n = 2 * bytes.length;
  show(`${name}: decoded`, [
    ['duration', secs(n)], ['frames', String(frames)], ['loss model', text], ['lost frames', `${lost} (${pct(lost, frames)})`],
    ['SNR, decoded vs loss-free', lost ? db(snr(clean.subarray(DELAY), lossy)) : '-'],
  ], [{ label: 'loss-free', pcm: clean.subarray(0, n), spectrogram: true }, { label: 'concealed', pcm: lossy.subarray(0, n), shade: true, spectrogram: true }],
  concealedRunsOf(flags), runs(flags), null);
  window.g722Result = { kind: 'g722', samples: n, lostFrames: lost, hashClean: hash(clean.subarray(0, n)) };
  status(`${name}: decoded ${secs(n)} with ${text} loss.`);
}

// ---- wiring ------------------------------------------------------------------------------

let current = null;
$('file').addEventListener('change', (e) => { current = e.target.files[0]; if (current) open(current); });
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  current = e.dataTransfer.files[0];
  if (current) open(current);
});
for (const id of ['mode', 'jitter', 'loss', 'loss-p', 'loss-b', 'seed'])
  $(id).addEventListener('change', () => { if (current) open(current); });
status('Ready: drop or pick a file.');
document.body.dataset.ready = '1';
