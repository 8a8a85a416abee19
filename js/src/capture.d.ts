// SPDX-License-Identifier: Apache-2.0
export class CaptureError extends Error {}

export interface RtpHeader {
  marker: boolean;
  payloadType: number;
  sequence: number;
  timestamp: number;
  ssrc: number;
  payload: Uint8Array;
}

export interface CapturedPacket extends RtpHeader {
  /** Capture time in microseconds. */
  timeUs: number;
}

export interface CapturedStream {
  /** "SRC:PORT > DST:PORT ssrc 0x...". */
  key: string;
  src: string;
  dst: string;
  ssrc: number;
  /** In arrival order. */
  packets: CapturedPacket[];
}

export interface Capture {
  streams: CapturedStream[];
  /** Such as a file that breaks off: the packets before the break are kept. */
  notes: string[];
  /** UDP datagrams read, and frames skipped (not UDP, IP fragments, bad lengths). */
  datagrams: number;
  skipped: number;
}

/** True when the bytes start like a pcap or pcapng file. */
export function isCapture(bytes: Uint8Array): boolean;
/** Reads a pcap or pcapng file; throws CaptureError when it is neither or is malformed. */
export function readCapture(bytes: Uint8Array): Capture;
/** Parses an RTP packet; null when it is not RTP version 2, is RTCP, or a length runs past the end. */
export function parseRtp(packet: Uint8Array): RtpHeader | null;
