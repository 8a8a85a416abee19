// SPDX-License-Identifier: Apache-2.0
/** A required pointer is null: here, a call on a freed instance. */
export const ERR_NULL: -1;
/** A size, length, mode or flag is out of range. */
export const ERR_PARAM: -2;
export const FRAME_SAMPLES: 160;
export const FRAME_BYTES: 80;
export const SAMPLE_RATE: 16000;
/** The library's version times 100 (200). */
export const version: number;

/** Decoding rate in kbit/s. */
export type Mode = 64 | 56 | 48;

/** A failed call; nothing was changed. */
export class G722Error extends Error {
  /** The library's status code: ERR_NULL or ERR_PARAM. */
  readonly status: number;
}

declare class Codec {
  /** Releases the state now (otherwise with the object); later calls throw G722Error(ERR_NULL). */
  free(): void;
  /** A copy of the state buffer, for comparing with the native library's. */
  stateBytes(): Uint8Array;
}

export class Encoder extends Codec {
  constructor();
  /**
   * A whole number of 160-sample frames of 16 kHz PCM -> 80 bytes per frame, written into
   * `out` when given (reusing one array saves an allocation per call).
   */
  encode(pcm: Int16Array, options?: { out?: Uint8Array }): Uint8Array;
}

export interface DecodeOptions {
  /** 64 (default), 56 or 48 kbit/s. */
  mode?: Mode;
  /** One 0/1 flag per frame: 1 conceals that frame instead of decoding it. */
  lost?: Uint8Array;
  /** Where to write the samples (its first 160 per frame); a new array when not given. */
  out?: Int16Array;
}

export class Decoder extends Codec {
  constructor();
  /** A whole number of 80-byte frames -> 160 samples per frame. */
  decode(bytes: Uint8Array, options?: DecodeOptions): Int16Array;
  /** `frames` lost frames, concealed from the history: 160 samples per frame. */
  conceal(frames: number, options?: { mode?: Mode; out?: Int16Array }): Int16Array;
}
