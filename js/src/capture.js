// SPDX-License-Identifier: Apache-2.0
// Reads pcap and pcapng captures in the page or in Node: the UDP datagrams, parsed as RTP, and
// the RTP streams among them. Every length is checked against the bytes that hold it; a file
// that breaks off yields the packets before the break and says so.
//
// Link types: Ethernet (802.1Q/802.1ad tags), Linux cooked v1/v2, raw IP, BSD/OpenBSD loopback;
// IPv4 and IPv6 (hop-by-hop, routing, destination-options and atomic fragment headers skipped);
// IP fragments are counted and skipped.

const LINK_ETHERNET = 1, LINK_NULL = 0, LINK_LOOP = 108, LINK_RAW = 101, LINK_IPV4 = 228,
  LINK_IPV6 = 229, LINK_SLL = 113, LINK_SLL2 = 276, LINK_RAW_OLD = 12, LINK_RAW_OLD2 = 14;

export class CaptureError extends Error {
  constructor(message) {
    super(message);
    this.name = 'CaptureError';
  }
}

/** True when the bytes start like a pcap or pcapng file. */
export function isCapture(bytes) {
  if (!(bytes instanceof Uint8Array) || bytes.length < 4) return false;
  const m = new DataView(bytes.buffer, bytes.byteOffset, 4).getUint32(0, false);
  return m === 0xa1b2c3d4 || m === 0xd4c3b2a1 || m === 0xa1b23c4d || m === 0x4d3cb2a1 || m === 0x0a0d0d0a;
}

// Frames of a pcap file: { timeUs, link, data }.
function* pcapFrames(bytes, view, notes) {
  if (bytes.length < 24) throw new CaptureError('pcap file shorter than its 24-byte header');
  const magic = view.getUint32(0, false);
  const little = magic === 0xd4c3b2a1 || magic === 0x4d3cb2a1;
  const nano = magic === 0xa1b23c4d || magic === 0x4d3cb2a1;
  const link = view.getUint32(20, little) & 0x0fffffff;
  for (let at = 24; at < bytes.length;) {
    if (at + 16 > bytes.length) { notes.push('the capture breaks off in a record header; used the packets before that'); return; }
    const sec = view.getUint32(at, little), frac = view.getUint32(at + 4, little);
    const caplen = view.getUint32(at + 8, little);
    if (caplen > bytes.length - at - 16) { notes.push('the capture breaks off in a record; used the packets before that'); return; }
    yield { timeUs: sec * 1e6 + (nano ? frac / 1000 : frac), link, data: bytes.subarray(at + 16, at + 16 + caplen) };
    at += 16 + caplen;
  }
}

// Frames of a pcapng file, by interface (link type and time resolution per interface).
function* pcapngFrames(bytes, view, notes) {
  let little = true;
  let interfaces = [];
  for (let at = 0; at < bytes.length;) {
    if (at + 12 > bytes.length) { notes.push('the capture breaks off in a block header; used the packets before that'); return; }
    let type = view.getUint32(at, little);
    if (type === 0x0a0d0d0a) {
      const bom = view.getUint32(at + 8, true);
      if (bom === 0x1a2b3c4d) little = true;
      else if (bom === 0x4d3c2b1a) little = false;
      else throw new CaptureError('pcapng section header with an unknown byte order');
      interfaces = [];
      type = 0x0a0d0d0a;
    }
    const length = view.getUint32(at + 4, little);
    if (length < 12 || length % 4 !== 0) throw new CaptureError(`pcapng block of length ${length} at byte ${at}`);
    if (length > bytes.length - at) { notes.push('the capture breaks off in a block; used the packets before that'); return; }
    const body = at + 8, end = at + length - 4;
    if (type === 1) {  // interface description
      if (body + 8 > end) throw new CaptureError('pcapng interface block too short');
      const iface = { link: view.getUint16(body, little), unitsPerSecond: 1e6 };
      // Options: if_tsresol (9).
      for (let o = body + 8; o + 4 <= end;) {
        const code = view.getUint16(o, little), len = view.getUint16(o + 2, little);
        if (code === 0 || o + 4 + len > end) break;
        if (code === 9 && len >= 1) {
          const r = bytes[o + 4];
          iface.unitsPerSecond = r & 0x80 ? 2 ** (r & 0x7f) : 10 ** (r & 0x7f);
        }
        o += 4 + ((len + 3) & ~3);
      }
      interfaces.push(iface);
    } else if (type === 6 || type === 3) {  // enhanced or simple packet
      let id = 0, time = 0, caplen, data;
      if (type === 6) {
        if (body + 20 > end) throw new CaptureError('pcapng packet block too short');
        id = view.getUint32(body, little);
        const ticks = view.getUint32(body + 4, little) * 2 ** 32 + view.getUint32(body + 8, little);
        caplen = view.getUint32(body + 12, little);
        if (caplen > end - body - 20) throw new CaptureError('pcapng packet longer than its block');
        data = body + 20;
        time = ticks;
      } else {
        if (body + 4 > end) throw new CaptureError('pcapng simple packet block too short');
        caplen = Math.min(view.getUint32(body, little), end - body - 4);
        data = body + 4;
      }
      const iface = interfaces[id];
      if (!iface) throw new CaptureError(`pcapng packet on undeclared interface ${id}`);
      yield { timeUs: time / iface.unitsPerSecond * 1e6, link: iface.link, data: bytes.subarray(data, data + caplen) };
    }
    at += length;
  }
}

// The IP packet inside a link-layer frame, or null: { version, payload offset }.
function ipOf(link, d, view) {
  let at = 0, ether = -1;
  switch (link) {
    case LINK_ETHERNET:
      if (d.length < 14) return null;
      ether = view.getUint16(12);
      at = 14;
      while (ether === 0x8100 || ether === 0x88a8) {
        if (at + 4 > d.length) return null;
        ether = view.getUint16(at + 2);
        at += 4;
      }
      break;
    case LINK_SLL:
      if (d.length < 16) return null;
      ether = view.getUint16(14);
      at = 16;
      break;
    case LINK_SLL2:
      if (d.length < 20) return null;
      ether = view.getUint16(0);
      at = 20;
      break;
    case LINK_NULL: case LINK_LOOP: {
      if (d.length < 4) return null;
      const family = link === LINK_LOOP ? view.getUint32(0, false)
        : (view.getUint32(0, true) <= 0xffff ? view.getUint32(0, true) : view.getUint32(0, false));
      ether = family === 2 ? 0x0800 : (family === 24 || family === 28 || family === 30) ? 0x86dd : -1;
      at = 4;
      break;
    }
    case LINK_RAW: case LINK_RAW_OLD: case LINK_RAW_OLD2: case LINK_IPV4: case LINK_IPV6:
      if (d.length < 1) return null;
      ether = (d[0] >> 4) === 4 ? 0x0800 : (d[0] >> 4) === 6 ? 0x86dd : -1;
      break;
    default:
      return null;
  }
  return ether === 0x0800 || ether === 0x86dd ? { v6: ether === 0x86dd, at } : null;
}

function addr4(d, at) { return `${d[at]}.${d[at + 1]}.${d[at + 2]}.${d[at + 3]}`; }
function addr6(view, at) {
  const parts = [];
  for (let i = 0; i < 8; i++) parts.push(view.getUint16(at + 2 * i).toString(16));
  return `[${parts.join(':')}]`;
}

// The UDP datagram of a frame: { src, dst, payload } or a reason string.
function udpOf(frame) {
  const d = frame.data;
  const view = new DataView(d.buffer, d.byteOffset, d.byteLength);
  const ip = ipOf(frame.link, d, view);
  if (!ip) return 'not IP';
  let at = ip.at, proto, src, dst, end;
  if (!ip.v6) {
    if (at + 20 > d.length || (d[at] >> 4) !== 4) return 'bad IPv4 header';
    const ihl = (d[at] & 15) * 4, total = view.getUint16(at + 2);
    if (ihl < 20 || total < ihl || at + total > d.length) return 'bad IPv4 length';
    if (view.getUint16(at + 6) & 0x3fff) return 'IP fragment';
    proto = d[at + 9];
    src = addr4(d, at + 12);
    dst = addr4(d, at + 16);
    end = at + total;
    at += ihl;
  } else {
    if (at + 40 > d.length || (d[at] >> 4) !== 6) return 'bad IPv6 header';
    const plen = view.getUint16(at + 4);
    if (at + 40 + plen > d.length) return 'bad IPv6 length';
    proto = d[at + 6];
    src = addr6(view, at + 8);
    dst = addr6(view, at + 24);
    end = at + 40 + plen;
    at += 40;
    while (proto === 0 || proto === 43 || proto === 60 || proto === 44) {
      if (at + 8 > end) return 'bad IPv6 extension header';
      if (proto === 44) {
        if (view.getUint16(at + 2) & 0xfff9) return 'IP fragment';
        proto = d[at];
        at += 8;
      } else {
        const len = 8 * (d[at + 1] + 1);
        if (at + len > end) return 'bad IPv6 extension header';
        proto = d[at];
        at += len;
      }
    }
  }
  if (proto !== 17) return 'not UDP';
  if (at + 8 > end) return 'bad UDP header';
  const ulen = view.getUint16(at + 4);
  if (ulen < 8 || at + ulen > end) return 'bad UDP length';
  return {
    src: `${src}:${view.getUint16(at)}`,
    dst: `${dst}:${view.getUint16(at + 2)}`,
    payload: d.subarray(at + 8, at + ulen),
  };
}

/**
 * Parses an RTP packet, checking every length against the datagram: { marker, payloadType,
 * sequence, timestamp, ssrc, payload } or null (not RTP version 2, RTCP, or a length past the
 * end).
 */
export function parseRtp(d) {
  if (d.length < 12 || (d[0] >> 6) !== 2) return null;
  if (d[1] >= 192 && d[1] <= 223) return null;  // RTCP on the same port
  const view = new DataView(d.buffer, d.byteOffset, d.byteLength);
  let header = 12 + 4 * (d[0] & 15);
  if (header > d.length) return null;
  if (d[0] & 0x10) {
    if (header + 4 > d.length) return null;
    const words = view.getUint16(header + 2);
    if (header + 4 + 4 * words > d.length) return null;
    header += 4 + 4 * words;
  }
  let size = d.length - header;
  if (d[0] & 0x20) {
    const count = d[d.length - 1];
    if (count === 0 || count > size) return null;
    size -= count;
  }
  return {
    marker: (d[1] & 0x80) !== 0,
    payloadType: d[1] & 0x7f,
    sequence: view.getUint16(2),
    timestamp: view.getUint32(4),
    ssrc: view.getUint32(8),
    payload: d.subarray(header, header + size),
  };
}

/**
 * Reads a capture: { streams, notes, datagrams }. A stream is one source, destination and
 * SSRC with its packets in arrival order ({ timeUs, marker, payloadType, sequence, timestamp,
 * payload }); it counts only once two of its packets arrive in a row with consecutive sequence
 * numbers (other UDP traffic parses as RTP now and then).
 */
export function readCapture(bytes) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError('readCapture takes a Uint8Array');
  if (!isCapture(bytes)) throw new CaptureError('not a pcap or pcapng file');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const notes = [];
  const frames = view.getUint32(0, false) === 0x0a0d0d0a ? pcapngFrames(bytes, view, notes) : pcapFrames(bytes, view, notes);
  const flows = new Map();
  let datagrams = 0, skipped = 0;
  for (const frame of frames) {
    const udp = udpOf(frame);
    if (typeof udp === 'string') { skipped++; continue; }
    datagrams++;
    const rtp = parseRtp(udp.payload);
    if (!rtp) continue;
    const key = `${udp.src} > ${udp.dst} ssrc 0x${rtp.ssrc.toString(16).padStart(8, '0')}`;
    let s = flows.get(key);
    if (!s) {
      s = { key, src: udp.src, dst: udp.dst, ssrc: rtp.ssrc, packets: [], confirmed: false };
      flows.set(key, s);
    }
    const last = s.packets[s.packets.length - 1];
    if (last && ((rtp.sequence - last.sequence) & 0xffff) === 1) s.confirmed = true;
    s.packets.push({ timeUs: frame.timeUs, ...rtp, payload: rtp.payload.slice() });
  }
  const streams = [...flows.values()].filter((s) => s.confirmed).map(({ confirmed, ...s }) => s);
  return { streams, notes, datagrams, skipped };
}
