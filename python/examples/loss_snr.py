# SPDX-License-Identifier: Apache-2.0
"""Encode a 16 kHz mono WAV, decode it with 5 % bursty loss and without, print the SNRs."""
import sys
import wave

import numpy as np

import g722

with wave.open(sys.argv[1]) as w:
    assert (w.getframerate(), w.getnchannels(), w.getsampwidth()) == (16000, 1, 2)
    pcm = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")

data = g722.encode(pcm)
lost = g722.loss_mask("burst:5:2", g722.frame_count(data), seed=1)  # the tool's default seed
clean = g722.decode(data)[: len(pcm)]
lossy = g722.decode(data, lost=lost)[: len(pcm)]

# The output lags the input by the codec delay: take the lag of best correlation, up to 160.
ref = pcm.astype(np.float64)
n = min(len(pcm) - 160, 20 * 16000)
delay = max(range(161), key=lambda d: ref[:n] @ clean[d : d + n])


def snr(out: np.ndarray) -> float:
    err = out[delay:] - ref[: len(ref) - delay]
    return 10 * np.log10((ref[: len(ref) - delay] ** 2).sum() / (err**2).sum())


print(f"{lost.sum()} of {len(lost)} frames lost, codec delay {delay} samples")
print(f"decoded vs input    {snr(lossy):6.2f} dB")
print(f"loss-free vs input  {snr(clean):6.2f} dB")
