# SPDX-License-Identifier: Apache-2.0
"""G.722 wideband speech codec with packet-loss concealment, numpy in, numpy out.

Audio is 16 kHz mono. The encoder turns every 10 ms frame of 160 samples into 80 bytes
(64 kbit/s); the decoder turns 80 bytes back into 160 int16 samples, reading the lower band at
64, 56 or 48 kbit/s, or conceals a frame marked lost from the signal before it.

One-shot, for whole signals::

    data = g722.encode(pcm)                         # int16 (or float in [-1, 1]) -> bytes
    lost = g722.loss_mask("burst:5:2", g722.frame_count(data), seed=1)
    out = g722.decode(data, mode=64, lost=lost)     # -> int16 array, 2 samples per byte

Streaming, one object per stream::

    dec = g722.Decoder(mode=64)
    out = dec.decode(packet)                        # any whole number of frames
    out = dec.decode(None, frames=1)                # a lost frame
    branch = dec.copy()                             # same state, independent from now on

Every call codes with the interpreter lock released, so threads decoding different streams run
in parallel. Arrays are read in place (no copy), whatever their stride.
"""

from typing import Iterable, List, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import _g722

__all__ = [
    "FRAME_SAMPLES",
    "FRAME_BYTES",
    "SAMPLE_RATE",
    "MODES",
    "library_version",
    "frame_count",
    "encode",
    "decode",
    "encode_batch",
    "decode_batch",
    "loss_mask",
    "Encoder",
    "Decoder",
]

FRAME_SAMPLES: int = _g722.FRAME_SAMPLES
"""Samples in one 10 ms frame (160)."""
FRAME_BYTES: int = _g722.FRAME_BYTES
"""Code bytes in one 10 ms frame (80)."""
SAMPLE_RATE: int = 16000
"""The codec's sample rate in Hz."""
MODES = (64, 56, 48)
"""The decoding rates in kbit/s."""

__version__: str = _g722.PACKAGE_VERSION
"""The package version: the project's (CMake) version."""

BytesLike = Union[bytes, bytearray, memoryview, np.ndarray]
LostFlags = Union[None, bool, Sequence[bool], np.ndarray]


def library_version() -> str:
    """The codec library's version, e.g. "2.00"."""
    v = _g722.LIBRARY_VERSION
    return f"{v // 100}.{v % 100:02d}"


def frame_count(data: BytesLike) -> int:
    """The number of 10 ms frames in coded data: ceil(len(data) / 80).

    This is the length that a ``lost`` mask for :func:`decode` must have.
    """
    return (memoryview(data).nbytes + FRAME_BYTES - 1) // FRAME_BYTES


def encode(pcm: npt.NDArray) -> bytes:
    """Encode a whole 16 kHz mono signal into G.722 code bytes.

    Args:
        pcm: 1-D numpy array of int16 samples, or of float32/float64 samples in [-1, 1],
            which are scaled by 32768, rounded half away from zero and clipped to the 16-bit
            range (as the command-line tool converts float audio); a call that clips samples
            beyond [-1, 1] says how many in one RuntimeWarning. Any stride is read in place.

    Returns:
        80 bytes per 10 ms frame. A trailing partial frame is padded with silence, as the tool
        does, so the result has ``ceil(len(pcm) / 160) * 80`` bytes.

    Raises:
        TypeError: pcm is not a numpy array, or has another dtype (int32, int64, bool, ...).
        ValueError: pcm is not 1-D, or holds NaN or an infinity.
    """
    return _g722.encode(pcm)


def decode(data: BytesLike, mode: int = 64, lost: LostFlags = None) -> npt.NDArray[np.int16]:
    """Decode G.722 code bytes into 16 kHz int16 samples, concealing the frames marked lost.

    Args:
        data: the code bytes (bytes, bytearray, memoryview or a 1-D uint8 array), 80 per 10 ms
            frame. A partial last frame is decoded with padding, as the tool does.
        mode: decoding rate in kbit/s: 64, 56 or 48.
        lost: None (nothing lost), a bool (every frame or none), or one flag per frame
            (``frame_count(data)`` bools, or 0/1 integers); a lost frame is concealed and its
            bytes are not read. :func:`loss_mask` makes the tool's flags.

    Returns:
        A new int16 array of ``2 * len(data)`` samples.

    Raises:
        TypeError: data is not bytes-like or not made of bytes; mode is not an int; lost has a
            dtype other than bool or integer.
        ValueError: mode is not 64, 56 or 48; data or lost is not 1-D; lost has the wrong
            length or a flag other than 0/1.
    """
    return _g722.decode(data, mode, lost)


def encode_batch(signals: Iterable[npt.NDArray]) -> List[bytes]:
    """Encode many independent signals in one call (each from a fresh encoder, the signals
    coded side by side through the channel bank).

    Args:
        signals: an iterable of 1-D arrays as :func:`encode` takes (lengths may differ); the
            rows of a 2-D array are fine. Clipping beyond [-1, 1] is said in one
            RuntimeWarning for the whole call.

    Returns:
        One bytes object per signal, equal to ``encode(signal)``.
    """
    return _g722.encode_batch(signals)


def decode_batch(
    streams: Iterable[BytesLike],
    mode: int = 64,
    lost: Optional[Sequence[LostFlags]] = None,
) -> List[npt.NDArray[np.int16]]:
    """Decode many independent code streams in one call (each from a fresh decoder, the
    streams coded side by side through the channel bank).

    Args:
        streams: an iterable of code-byte objects as :func:`decode` takes (lengths may differ).
        mode: decoding rate in kbit/s for all streams: 64, 56 or 48.
        lost: None, or one entry per stream as :func:`decode` takes for ``lost``.

    Returns:
        One int16 array per stream, equal to ``decode(stream, mode, lost[i])``.
    """
    return _g722.decode_batch(streams, mode, lost)


def loss_mask(spec: str, frames: int, seed: int = 1) -> npt.NDArray[np.bool_]:
    """The loss flags of the command-line tool's loss channel, one per 10 ms frame.

    For the same ``spec`` and ``seed`` these are exactly the flags that
    ``g722 roundtrip --loss SPEC --seed N`` (and ``g722 decode``) uses: the same code makes
    them. For a signal of n samples the tool uses ``ceil(n / 160)`` frames.

    Args:
        spec: ``"random:P"`` (each frame lost with probability P %), ``"burst:P:B"``
            (Gilbert-Elliott chain: P % lost on average, in bursts of B frames on average),
            ``"every:N"`` (frames N-1, 2N-1, ...) or ``"pattern:FILE"`` (0/1 text or a G.192
            erasure pattern, repeated as needed).
        frames: the number of frames.
        seed: the generator's seed, a whole number from 0 to 2**64 - 1 (the tool's default is
            1).

    Returns:
        A bool array of ``frames`` flags, True for a lost frame.

    Raises:
        ValueError: the spec or the pattern file is malformed or cannot be read, or frames or
            seed is negative or too large.
    """
    return _g722.loss_mask(spec, frames, seed)


class Encoder:
    """A streaming encoder: one per stream, fed any whole number of 10 ms frames per call.

    Calls on one instance are serialised (another thread waits); separate instances run in
    parallel.
    """

    __slots__ = ("_core",)

    def __init__(self) -> None:
        self._core = _g722.Encoder()

    def encode(self, pcm: npt.NDArray) -> bytes:
        """Encode the next frames of the stream.

        Args:
            pcm: 1-D int16 (or float32/float64 in [-1, 1]) array of a multiple of 160
                samples; see :func:`encode` for the float conversion.

        Returns:
            80 bytes per frame.

        Raises:
            TypeError: pcm is not a numpy array of a supported dtype.
            ValueError: pcm is not 1-D, holds NaN or an infinity, or is not a whole number of frames; the
                encoder's state is then unchanged.
        """
        return self._core.encode(pcm)

    def copy(self) -> "Encoder":
        """An independent encoder in exactly this encoder's state."""
        other = Encoder.__new__(Encoder)
        other._core = self._core.copy()
        return other

    def reset(self) -> None:
        """Restart the stream from the initial state."""
        self._core.reset()

    __copy__ = copy

    def __deepcopy__(self, memo: dict) -> "Encoder":
        return self.copy()


class Decoder:
    """A streaming decoder: one per stream, fed any whole number of 10 ms frames per call.

    ``decode(None, frames=n)`` (or ``decode(data, lost=True)``) conceals n lost frames;
    ``copy()`` branches the state, e.g. to decode a loss-free and a concealed continuation
    from the same point. The mode may change from call to call.

    Calls on one instance are serialised (another thread waits); separate instances run in
    parallel.
    """

    __slots__ = ("_core",)

    def __init__(self, mode: int = 64) -> None:
        """Args:
            mode: the default decoding rate in kbit/s: 64, 56 or 48.
        """
        self._core = _g722.Decoder(mode)

    @property
    def mode(self) -> int:
        """The default decoding rate in kbit/s (64, 56 or 48); may be set between calls."""
        return self._core.mode

    @mode.setter
    def mode(self, value: int) -> None:
        self._core.mode = value

    def decode(
        self,
        data: Optional[BytesLike],
        frames: Optional[int] = None,
        lost: LostFlags = None,
        mode: Optional[int] = None,
    ) -> npt.NDArray[np.int16]:
        """Decode (or conceal) the next frames of the stream.

        Args:
            data: a multiple of 80 code bytes (bytes-like or a 1-D uint8 array), or None to
                conceal ``frames`` lost frames.
            frames: with data None, how many frames to conceal; with data, optional, and then
                it must equal ``len(data) // 80``.
            lost: None (decode every frame), True (conceal every frame: data is not read) or
                one bool per frame.
            mode: the rate for this call only (64, 56 or 48); None uses :attr:`mode`.

        Returns:
            A new int16 array of 160 samples per frame.

        Raises:
            TypeError, ValueError: as :func:`decode`, and when data is not a whole number of
                frames or frames does not match it; the decoder's state is then unchanged.
        """
        return self._core.decode(data, frames, lost, mode)

    def copy(self) -> "Decoder":
        """An independent decoder in exactly this decoder's state (and mode)."""
        other = Decoder.__new__(Decoder)
        other._core = self._core.copy()
        return other

    def reset(self) -> None:
        """Restart the stream from the initial state (the mode is kept)."""
        self._core.reset()

    __copy__ = copy

    def __deepcopy__(self, memo: dict) -> "Decoder":
        return self.copy()

