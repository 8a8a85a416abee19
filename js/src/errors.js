// SPDX-License-Identifier: Apache-2.0
// The library's status codes as exceptions.

/** A required pointer is null: here, a call on a freed instance. */
export const ERR_NULL = -1;
/** A size, length, mode or flag is out of range. */
export const ERR_PARAM = -2;

/** A failed call; `status` is the library's status code (ERR_NULL or ERR_PARAM). */
export class G722Error extends Error {
  constructor(status, message) {
    super(message);
    this.name = 'G722Error';
    this.status = status;
  }
}

export function check(status, call) {
  if (status !== 0) throw new G722Error(status, `g722: ${call} failed with status ${status}`);
}

const MODES = new Map([[64, 0], [56, 1], [48, 2]]);

/** The library's mode for a rate in kbit/s (64, 56, 48; undefined = 64). */
export function modeCode(mode) {
  if (mode === undefined) return 0;
  const code = MODES.get(mode);
  if (code === undefined) throw new G722Error(ERR_PARAM, `g722: mode must be 64, 56 or 48 (kbit/s), got ${mode}`);
  return code;
}
