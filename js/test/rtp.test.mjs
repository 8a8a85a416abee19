// SPDX-License-Identifier: Apache-2.0
// The capture reader and the RTP receiver: captures written by the g722 tool decoded as the
// tool decodes them, the timeline rules on small built packet runs, and broken captures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join as joinPath } from 'node:path';
import { Encoder, Decoder } from 'g722-wasm';
import { RtpReceiver } from 'g722-wasm/rtp';
import { readCapture, parseRtp, CaptureError } from 'g722-wasm/capture';

const fixtures = process.env.G722_FIXTURES;
const read = (name) => new Uint8Array(readFileSync(joinPath(fixtures, name)));
const pcm = (name) => {
  const b = read(name);
  return new Int16Array(b.buffer, b.byteOffset, b.length >> 1);
};

// An RTP packet as the network carries it.
function rtp({ seq, ts, payload, marker = false, pt = 9, ssrc = 0x1234 }) {
  const p = new Uint8Array(12 + payload.length);
  const v = new DataView(p.buffer);
  p[0] = 0x80;
  p[1] = (marker ? 0x80 : 0) | pt;
  v.setUint16(2, seq & 0xffff);
  v.setUint32(4, ts >>> 0);
  v.setUint32(8, ssrc);
  p.set(payload, 12);
  return p;
}

function concat(parts) {
  const out = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

// Speech-like enough: two tones and a slow envelope, coded by the module.
const coded = new Encoder().encode(Int16Array.from({ length: 160 * 30 },
  (_, i) => Math.round(8000 * Math.sin(i / 7) * Math.sin(i / 900) + 3000 * Math.sin(i / 2.3))));

test('captures made by the tool decode as the tool decodes them', async (t) => {
  const cases = [
    ['20 ms packets, 5 % lost, a 20 ms buffer', 'call20.pcap', 20, 'call20-jb20'],
    ['25 ms packets (not whole frames), bursty loss, reordered, adaptive buffer', 'call25.pcap', 'adaptive', 'call25-adaptive'],
    ['25 ms packets, no buffer: every packet played', 'call25.pcap', 'none', 'call25-none'],
  ];
  for (const [name, file, jitterBuffer, expected] of cases) {
    await t.test(name, () => {
      const capture = readCapture(read(file));
      assert.equal(capture.streams.length, 1);
      const report = JSON.parse(readFileSync(joinPath(fixtures, `${expected}.json`), 'utf8')).streams[0];
      const stream = capture.streams[0];
      assert.equal(stream.src, report.source);
      assert.equal(`0x${stream.ssrc.toString(16).toUpperCase().padStart(8, '0')}`, report.ssrc);
      // As it arrives: pulled at every arrival, then flushed.
      const rx = new RtpReceiver({ jitterBuffer });
      const parts = [];
      for (const p of stream.packets) {
        parts.push(rx.pull(p.timeUs / 1000));
        rx.push(rtp({ seq: p.sequence, ts: p.timestamp, payload: p.payload, marker: p.marker, ssrc: p.ssrc }), p.timeUs / 1000);
      }
      parts.push(rx.flush());
      assert.deepEqual(concat(parts), pcm(`${expected}.raw`));
      const s = rx.stats;
      assert.deepEqual(
        [s.packets, s.expected, s.lost, s.reordered, s.late, s.frames, s.concealedFrames, s.samples],
        [report.packets, report.expected, report.lost, report.reordered, report.late, report.frames,
         report.concealed_frames, report.samples]);
      for (const [mine, tool] of [[s.maxJitterMs, report.max_jitter_ms], [s.meanJitterMs, report.mean_jitter_ms], [s.maxDeltaMs, report.max_delta_ms]])
        assert.ok(Math.abs(mine - tool) < 0.001, `${mine} vs ${tool}`);
      if (jitterBuffer === 20) assert.ok(s.late > 0, 'the buffer is meant to drop some packets');
    });
  }
});

// The reference for the built runs: the module's decoder over the bytes the rules say.
function frames(from, count) { return coded.subarray(80 * from, 80 * (from + count)); }

test('timeline rules on built packet runs', async (t) => {
  // 20 ms packets of the coded signal: packet k holds frames 2k and 2k+1.
  const packet = (k, extra = {}) => ({ seq: 100 + k, ts: 5000 + 160 * k, payload: frames(2 * k, 2), ...extra });
  const run = (packets, options = { jitterBuffer: 'none' }) => {
    const rx = new RtpReceiver(options);
    packets.forEach((p, i) => rx.push(rtp(p), i * 20));
    return [rx.flush(), rx];
  };
  await t.test('a timestamp jump without a sequence gap is silence, the decoder carried over', () => {
    const [out, rx] = run([packet(0), packet(1), { ...packet(2), seq: 102, ts: 5000 + 160 * 2 + 400 }, { ...packet(3), seq: 103, ts: 5000 + 160 * 3 + 400 }]);
    const dec = new Decoder();
    assert.deepEqual(out, concat([dec.decode(frames(0, 4)), new Int16Array(800), dec.decode(frames(4, 4))]));
    assert.deepEqual(rx.silences, [[640, 800]]);
    assert.equal(rx.stats.silenceSamples, 800);
  });
  await t.test('a gap filled by packets of another payload type (telephone events) is silence', () => {
    const event = { seq: 101, ts: 5000 + 160, payload: Uint8Array.of(1, 0x80, 0, 160), pt: 101 };
    const [out, rx] = run([packet(0), event, packet(2)]);
    const dec = new Decoder();
    assert.deepEqual(out, concat([dec.decode(frames(0, 2)), new Int16Array(320), dec.decode(frames(4, 2))]));
    assert.deepEqual([rx.stats.lost, rx.stats.concealedFrames, rx.stats.silenceSamples], [0, 0, 320]);
  });
  await t.test('silence of an odd length falls inside a decoder frame', () => {
    const [out] = run([{ seq: 1, ts: 0, payload: frames(0, 1).subarray(0, 50) }, { seq: 2, ts: 70, payload: frames(0, 2).subarray(50, 160) }]);
    const pcm = new Decoder().decode(frames(0, 2));
    assert.deepEqual(out, concat([pcm.subarray(0, 100), new Int16Array(40), pcm.subarray(100)]));
  });
  await t.test('lost packets are concealed frames; with a marker the loss sits before the pause', () => {
    // Packet 1 lost and a pause of 30 ticks before packet 2 (marker): missing 160 right after 0.
    const [out, rx] = run([packet(0), { ...packet(2), ts: 5000 + 160 * 2 + 30, marker: true }]);
    const dec = new Decoder();
    assert.deepEqual(out, concat([dec.decode(frames(0, 2)), dec.conceal(2), new Int16Array(60), dec.decode(frames(4, 2))]));
    assert.deepEqual(rx.concealed, [[320, 320]]);
    assert.deepEqual([rx.stats.expected, rx.stats.lost, rx.stats.concealedFrames], [3, 1, 2]);
    // Without the marker the missing bytes sit right before packet 2, the pause before them.
    const [out2] = run([packet(0), { ...packet(2), ts: 5000 + 160 * 2 + 30 }]);
    const dec2 = new Decoder();
    const pcm0 = dec2.decode(frames(0, 2));
    // 30 ticks of silence, then 160 missing bytes: frames of 80 over 190 bytes... the silence
    // lies between decoder bytes 160 and 160, so it comes before the concealed frames.
    assert.deepEqual(out2, concat([pcm0, new Int16Array(60), dec2.conceal(2), dec2.decode(frames(4, 2))]));
  });
  await t.test('a sender with a 16 kHz timestamp clock: two ticks per byte, the same output', () => {
    const eight = [packet(0), packet(1), { ...packet(3), seq: 103 }, packet(4)];
    const sixteen = eight.map((p) => ({ ...p, ts: 2 * p.ts }));
    const [a, ra] = run(eight, { jitterBuffer: 40 });
    const [b, rb] = run(sixteen, { jitterBuffer: 40 });
    assert.deepEqual(b, a);
    assert.deepEqual([ra.stats.ticksPerByte, rb.stats.ticksPerByte], [1, 2]);
    assert.deepEqual([rb.stats.concealedFrames, rb.stats.late], [2, 0]);
  });
  await t.test('duplicates are dropped; a new SSRC starts a fresh decoder', () => {
    const [out, rx] = run([packet(0), packet(0), packet(1), { ...packet(0), ssrc: 99 }]);
    const fresh = new Decoder().decode(frames(0, 2));
    assert.deepEqual(out, concat([new Decoder().decode(frames(0, 4)), fresh]));
    assert.deepEqual([rx.stats.duplicates, rx.stats.segments], [1, 2]);
  });
  await t.test('a sequence jump confirmed by the next packet starts afresh; a lone one is a stray', () => {
    const far = (k) => ({ ...packet(k), seq: 9000 + k, ts: 900000 + 160 * k });
    const [out, rx] = run([packet(0), packet(1), far(5), far(6)]);
    assert.deepEqual(out, concat([new Decoder().decode(frames(0, 4)), new Decoder().decode(frames(10, 4))]));
    assert.deepEqual([rx.stats.segments, rx.stats.outOfSequence], [2, 0]);
    const [lone, rx2] = run([packet(0), far(5), packet(1), packet(2)]);
    assert.deepEqual(lone, new Decoder().decode(frames(0, 6)));
    assert.deepEqual([rx2.stats.segments, rx2.stats.outOfSequence], [1, 1]);
  });
  await t.test('a late packet is concealed, the playout clock from the first packet', () => {
    const rx = new RtpReceiver({ jitterBuffer: 30 });
    rx.push(rtp(packet(0)), 0);
    assert.equal(rx.push(rtp(packet(1)), 20 + 30), 'played');     // due at 50: on time
    assert.equal(rx.push(rtp(packet(2)), 40 + 30.5), 'late');      // due at 70
    assert.equal(rx.push(rtp(packet(3)), 60), 'played');
    const dec = new Decoder();
    assert.deepEqual(concat([rx.pull(1000), rx.flush()]),
      concat([dec.decode(frames(0, 4)), dec.conceal(2), dec.decode(frames(6, 2))]));
  });
  await t.test('bad options and input', () => {
    assert.throws(() => new RtpReceiver({ jitterBuffer: -1 }), RangeError);
    assert.throws(() => new RtpReceiver({ jitterBuffer: 'fast' }), RangeError);
    const rx = new RtpReceiver();
    assert.throws(() => rx.push([1, 2, 3], 0), TypeError);
    assert.throws(() => rx.push(rtp(packet(0)), undefined), TypeError);
    assert.equal(rx.push(new Uint8Array(11), 0), 'malformed');
  });
});

test('RTP header lengths are checked against the packet', () => {
  const base = rtp({ seq: 1, ts: 2, payload: new Uint8Array(8) });
  const variant = (edit) => { const p = base.slice(); edit(p); return p; };
  const cases = [
    ['11 bytes', base.subarray(0, 11), null],
    ['version 1', variant((p) => { p[0] = 0x40; }), null],
    ['RTCP sender report', variant((p) => { p[1] = 200; }), null],
    ['15 CSRCs past the end', variant((p) => { p[0] |= 15; }), null],
    ['extension past the end', variant((p) => { p[0] |= 0x10; p[14] = 0; p[15] = 9; }), null],
    ['padding count 0', variant((p) => { p[0] |= 0x20; p[p.length - 1] = 0; }), null],
    ['padding past the payload', variant((p) => { p[0] |= 0x20; p[p.length - 1] = 9; }), null],
    ['padding of 3', variant((p) => { p[0] |= 0x20; p[p.length - 1] = 3; }), 5],
    ['extension of one word', variant((p) => { p[0] |= 0x10; p[14] = 0; p[15] = 1; }), 0],
    ['plain', base, 8],
  ];
  for (const [name, packet, payload] of cases) {
    const r = parseRtp(packet);
    assert.equal(r === null ? null : r.payload.length, payload, name);
  }
});

test('broken captures', async (t) => {
  const good = read('call20.pcap');
  const packets = readCapture(good).streams[0].packets.length;
  await t.test('a file that breaks off keeps the packets before the break', () => {
    const cut = readCapture(good.subarray(0, good.length - 30));
    assert.equal(cut.streams[0].packets.length, packets - 1);
    assert.match(cut.notes[0], /breaks off/);
  });
  await t.test('a record longer than the file', () => {
    const bad = good.slice(0, 24 + 16 + 100);
    new DataView(bad.buffer).setUint32(24 + 8, 1e9, true);
    const r = readCapture(bad);
    assert.equal(r.streams.length, 0);
    assert.match(r.notes[0], /breaks off/);
  });
  await t.test('not a capture, or too short for its header', () => {
    assert.throws(() => readCapture(new Uint8Array(100)), CaptureError);
    assert.throws(() => readCapture(good.subarray(0, 20)), CaptureError);
  });
  await t.test('pcapng: the same packets as the pcap', () => {
    const ng = toPcapng(good);
    const a = readCapture(good).streams[0], b = readCapture(ng).streams[0];
    assert.deepEqual(b.packets.map((p) => [p.sequence, p.timeUs]), a.packets.map((p) => [p.sequence, p.timeUs]));
    // A block length that runs past the file.
    const bad = ng.slice();
    new DataView(bad.buffer).setUint32(28 + 20 + 4, 1e6, true);
    assert.match(readCapture(bad).notes[0], /breaks off/);
  });
});

// A pcap (little-endian, microseconds) of the given link type holding the frames.
function pcapOf(link, frames) {
  const size = 24 + frames.reduce((n, f) => n + 16 + f.length, 0);
  const out = new Uint8Array(size), v = new DataView(out.buffer);
  v.setUint32(0, 0xa1b2c3d4, true);
  v.setUint16(4, 2, true);
  v.setUint16(6, 4, true);
  v.setUint32(16, 65535, true);
  v.setUint32(20, link, true);
  let at = 24;
  frames.forEach((f, i) => {
    v.setUint32(at, 1000 + i, true);
    v.setUint32(at + 8, f.length, true);
    v.setUint32(at + 12, f.length, true);
    out.set(f, at + 16);
    at += 16 + f.length;
  });
  return out;
}

const join = (...parts) => Uint8Array.from(parts.flatMap((p) => [...p]));
function udp(payload, src = 5004, dst = 6004) {
  const h = new Uint8Array(8), v = new DataView(h.buffer);
  v.setUint16(0, src);
  v.setUint16(2, dst);
  v.setUint16(4, 8 + payload.length);
  return join(h, payload);
}
function ipv4(body, { fragment = 0, src = [10, 0, 0, 1], dst = [10, 0, 0, 2] } = {}) {
  const h = new Uint8Array(20), v = new DataView(h.buffer);
  h[0] = 0x45;
  v.setUint16(2, 20 + body.length);
  v.setUint16(6, fragment);
  h[8] = 64;
  h[9] = 17;
  h.set(src, 12);
  h.set(dst, 16);
  return join(h, body);
}
function ipv6(body, { hopByHop = false } = {}) {
  const ext = hopByHop ? Uint8Array.of(17, 0, 1, 4, 0, 0, 0, 0) : new Uint8Array(0);
  const h = new Uint8Array(40), v = new DataView(h.buffer);
  h[0] = 0x60;
  v.setUint16(4, ext.length + body.length);
  h[6] = hopByHop ? 0 : 17;
  h[7] = 64;
  h[23] = 1;
  h[39] = 2;
  return join(h, ext, body);
}
const ether = (type, ip, tags = 0) => join(new Uint8Array(12), ...Array.from({ length: tags }, () => Uint8Array.of(0x81, 0, 0, 5)),
  Uint8Array.of(type >> 8, type & 0xff), ip);

test('capture link layers and IP versions; every length checked', async (t) => {
  const rtps = [0, 1, 2].map((k) => rtp({ seq: 7 + k, ts: 160 * k, payload: new Uint8Array(160).fill(k + 1) }));
  const cases = [
    ['Ethernet, IPv4', 1, (r) => ether(0x0800, ipv4(udp(r))), 3],
    ['Ethernet, two 802.1Q tags, IPv6', 1, (r) => ether(0x86dd, ipv6(udp(r)), 2), 3],
    ['Linux cooked v1, IPv6 with a hop-by-hop header', 113, (r) => join(new Uint8Array(14), Uint8Array.of(0x86, 0xdd), ipv6(udp(r), { hopByHop: true })), 3],
    ['Linux cooked v2, IPv4', 276, (r) => join(Uint8Array.of(0x08, 0), new Uint8Array(18), ipv4(udp(r))), 3],
    ['raw IPv4', 101, (r) => ipv4(udp(r)), 3],
    ['BSD loopback, IPv4', 0, (r) => join(Uint8Array.of(2, 0, 0, 0), ipv4(udp(r))), 3],
    ['IP fragments skipped', 101, (r) => ipv4(udp(r), { fragment: 0x2000 }), 0],
    ['UDP length past the IP packet', 101, (r) => { const p = ipv4(udp(r)); p[24] = 0xff; return p; }, 0],
    ['IPv4 total length past the frame', 101, (r) => { const p = ipv4(udp(r)); p[2] = 0xff; return p; }, 0],
    ['IPv6 payload length past the frame', 101, (r) => { const p = ipv6(udp(r)); p[4] = 0xff; return p; }, 0],
    ['Ethernet frame cut in its tag', 1, () => Uint8Array.of(...new Array(12).fill(0), 0x81, 0, 0), 0],
    ['unknown link type', 147, (r) => ipv4(udp(r)), 0],
  ];
  for (const [name, link, frame, packets] of cases) {
    await t.test(name, () => {
      const capture = readCapture(pcapOf(link, rtps.map(frame)));
      assert.equal(capture.streams.length, packets ? 1 : 0);
      if (packets) {
        assert.deepEqual(capture.streams[0].packets.map((p) => [p.sequence, p.payload[0], p.payload.length]), [[7, 1, 160], [8, 2, 160], [9, 3, 160]]);
        assert.equal(capture.skipped, 0);
      } else {
        assert.equal(capture.skipped + capture.datagrams, 3);
      }
    });
  }
  await t.test('both directions of a call are two streams; a lone stray datagram is none', () => {
    const back = [0, 1].map((k) => rtp({ seq: 500 + k, ts: 0, payload: new Uint8Array(80), ssrc: 0xbeef }));
    const capture = readCapture(pcapOf(101, [
      ipv4(udp(rtps[0])), ipv4(udp(back[0], 6004, 5004), { src: [10, 0, 0, 2], dst: [10, 0, 0, 1] }), ipv4(udp(rtps[1])),
      ipv4(udp(back[1], 6004, 5004), { src: [10, 0, 0, 2], dst: [10, 0, 0, 1] }), ipv4(udp(rtp({ seq: 1, ts: 0, payload: new Uint8Array(4), ssrc: 9 }), 53, 53)),
    ]));
    assert.deepEqual(capture.streams.map((s) => [s.src, s.dst, s.packets.length]),
      [['10.0.0.1:5004', '10.0.0.2:6004', 2], ['10.0.0.2:6004', '10.0.0.1:5004', 2]]);
  });
});

// The records of a little-endian microsecond pcap as a pcapng file (SHB, IDB, EPBs).
function toPcapng(pcap) {
  const v = new DataView(pcap.buffer, pcap.byteOffset, pcap.byteLength);
  const blocks = [];
  const block = (type, body) => {
    const len = 12 + ((body.length + 3) & ~3);
    const b = new Uint8Array(len);
    const d = new DataView(b.buffer);
    d.setUint32(0, type, true);
    d.setUint32(4, len, true);
    b.set(body, 8);
    d.setUint32(len - 4, len, true);
    blocks.push(b);
  };
  const shb = new Uint8Array(16);
  new DataView(shb.buffer).setUint32(0, 0x1a2b3c4d, true);
  new DataView(shb.buffer).setUint16(4, 1, true);
  new DataView(shb.buffer).setBigInt64(8, -1n, true);
  block(0x0a0d0d0a, shb);
  const idb = new Uint8Array(8);
  new DataView(idb.buffer).setUint16(0, v.getUint32(20, true), true);
  block(1, idb);
  for (let at = 24; at + 16 <= pcap.length;) {
    const us = BigInt(v.getUint32(at, true)) * 1000000n + BigInt(v.getUint32(at + 4, true));
    const caplen = v.getUint32(at + 8, true);
    const body = new Uint8Array(20 + caplen);
    const d = new DataView(body.buffer);
    d.setUint32(4, Number(us >> 32n), true);
    d.setUint32(8, Number(us & 0xffffffffn), true);
    d.setUint32(12, caplen, true);
    d.setUint32(16, caplen, true);
    body.set(pcap.subarray(at + 16, at + 16 + caplen), 20);
    block(6, body);
    at += 16 + caplen;
  }
  const out = new Uint8Array(blocks.reduce((n, b) => n + b.length, 0));
  let at = 0;
  for (const b of blocks) { out.set(b, at); at += b.length; }
  return out;
}
