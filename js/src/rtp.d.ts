// SPDX-License-Identifier: Apache-2.0
import type { Mode } from './index.js';

export interface RtpReceiverOptions {
  /** RTP payload type of the G.722 packets (9). */
  payloadType?: number;
  /** Decoding rate in kbit/s (64). */
  mode?: Mode;
  /** Fixed delay in ms (60), 'adaptive', or 'none' (every packet played; output at flush()). */
  jitterBuffer?: number | 'adaptive' | 'none';
}

export interface RtpReceiverStats {
  packets: number; audioPackets: number; expected: number; lost: number; duplicates: number;
  reordered: number; late: number; malformed: number; outOfSequence: number; segments: number; frames: number;
  concealedFrames: number; samples: number; silenceSamples: number;
  /** RFC 3550 interarrival jitter: the latest estimate, its mean and maximum, in ms. */
  jitterMs: number; meanJitterMs: number; maxJitterMs: number;
  /** The largest gap between two arrivals, in ms. */
  maxDeltaMs: number;
  ticksPerByte: 1 | 2;
}

/** 'held': a sequence or timestamp jump, kept until the next packet says whether it starts a new
 * segment; 'stray': a packet far off the sequence, left out. */
export type PushResult = 'played' | 'late' | 'duplicate' | 'other' | 'malformed' | 'held' | 'stray';

export class RtpReceiver {
  constructor(options?: RtpReceiverOptions);
  readonly stats: RtpReceiverStats;
  /** Runs [startSample, samples] of the output that were concealed. */
  readonly concealed: Array<[number, number]>;
  /** Runs [startSample, samples] of the output that are silence (the sender sent nothing). */
  readonly silences: Array<[number, number]>;
  /** One RTP packet (UDP payload) and its arrival time in ms. */
  push(packet: Uint8Array, arrivalMs: number): PushResult;
  /** The 16 kHz samples whose playout time has come by nowMs (same clock as push). */
  pull(nowMs: number): Int16Array;
  /** The rest, up to the last byte received; the next packet starts a new segment. */
  flush(): Int16Array;
}

/** 16-bit samples as floats in [-1, 1), for Web Audio. */
export function toFloat32(pcm: Int16Array): Float32Array;
