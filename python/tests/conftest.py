# SPDX-License-Identifier: Apache-2.0
"""Fixtures: test signals, the C library driven frame by frame through ctypes, the tool."""
import ctypes
import os
import pathlib
import subprocess

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FRAME = 160
FRAME_BYTES = 80
MODE_VALUE = {64: 0, 56: 1, 48: 2}


def speech_like(seconds: float, seed: int) -> np.ndarray:
    """Voiced-like pulses through two resonances, with noise bursts and a syllable envelope."""
    rng = np.random.default_rng(seed)
    n = int(seconds * 16000)
    t = np.arange(n)
    pitch = 100 + 40 * np.sin(2 * np.pi * t / 16000 * 0.7)
    phase = np.cumsum(pitch / 16000)
    excitation = (np.diff(np.floor(phase), prepend=0) > 0) * 1.0 + 0.05 * rng.standard_normal(n)
    y = np.zeros(n)
    for freq, r in ((700.0, 0.97), (2300.0, 0.9)):
        a1, a2 = 2 * r * np.cos(2 * np.pi * freq / 16000), -r * r
        y1 = y2 = 0.0
        out = np.empty(n)
        for i, x in enumerate(excitation):
            y0 = x + a1 * y1 + a2 * y2
            out[i], y2, y1 = y0, y1, y0
        y += out
    envelope = 0.5 + 0.5 * np.sin(2 * np.pi * t / 16000 * 3.1) ** 2
    y *= envelope / np.abs(y).max() * 20000
    return np.clip(np.round(y), -32768, 32767).astype(np.int16)


@pytest.fixture(scope="session")
def speech() -> np.ndarray:
    return speech_like(3.0, seed=1)


class _EncoderParam(ctypes.Structure):
    _fields_ = [("state", ctypes.c_void_p), ("stateSize", ctypes.c_int16),
                ("paramSize", ctypes.c_int16)]


class _DecoderParam(ctypes.Structure):
    _fields_ = [("state", ctypes.c_void_p), ("stateSize", ctypes.c_int16),
                ("paramSize", ctypes.c_int16), ("mode", ctypes.c_ubyte),
                ("frameErased", ctypes.c_ubyte)]


class CLibrary:
    """The shared library through its five functions, one frame per call, as a C host uses it."""

    def __init__(self, path: pathlib.Path):
        self.lib = ctypes.CDLL(str(path))
        for name in ("G722_Encoder_Init", "G722_Decoder_Init", "G722_Encoder_Proc",
                     "G722_Decoder_Proc", "G722_GetVer"):
            getattr(self.lib, name).restype = ctypes.c_int16

    def encode(self, pcm: np.ndarray) -> bytes:
        state = (ctypes.c_uint64 * 32)()
        param = _EncoderParam(ctypes.addressof(state), 256, 8)
        assert self.lib.G722_Encoder_Init(ctypes.byref(param)) == 0
        frames = -(-len(pcm) // FRAME)
        padded = np.zeros(frames * FRAME, np.int16)
        padded[: len(pcm)] = pcm
        out = bytearray()
        code = (ctypes.c_ubyte * FRAME_BYTES)()
        for f in range(frames):
            frame = np.ascontiguousarray(padded[f * FRAME:(f + 1) * FRAME])
            out_len = ctypes.c_int16(FRAME_BYTES)
            assert self.lib.G722_Encoder_Proc(
                frame.ctypes.data_as(ctypes.c_void_p), ctypes.c_int16(FRAME), code,
                ctypes.byref(out_len), ctypes.byref(param)) == 0
            out += bytes(code)
        return bytes(out)

    def decode(self, data: bytes, modes, lost) -> np.ndarray:
        """modes and lost: one entry per frame (a partial last frame is zero-padded)."""
        state = (ctypes.c_uint64 * 288)()
        param = _DecoderParam(ctypes.addressof(state), 2304, 12, 0, 0)
        assert self.lib.G722_Decoder_Init(ctypes.byref(param)) == 0
        frames = -(-len(data) // FRAME_BYTES)
        padded = bytes(data) + bytes(frames * FRAME_BYTES - len(data))
        pcm = (ctypes.c_int16 * FRAME)()
        out = []
        for f in range(frames):
            code = (ctypes.c_ubyte * FRAME_BYTES).from_buffer_copy(
                padded[f * FRAME_BYTES:(f + 1) * FRAME_BYTES])
            param.mode = MODE_VALUE[modes[f]]
            param.frameErased = int(bool(lost[f]))
            out_len = ctypes.c_int16(FRAME)
            assert self.lib.G722_Decoder_Proc(code, ctypes.c_int16(FRAME_BYTES), pcm,
                                              ctypes.byref(out_len), ctypes.byref(param)) == 0
            out.append(np.frombuffer(bytes(pcm), np.int16))
        return np.concatenate(out)[: 2 * len(data)] if out else np.zeros(0, np.int16)


def _artifact(env: str, default: pathlib.Path) -> pathlib.Path:
    """A build artifact named by the environment (CTest sets it; then it must exist), or the
    default build tree's; skips when neither is there."""
    if os.environ.get(env):
        path = pathlib.Path(os.environ[env]).resolve()
        assert path.exists(), f"{env}={path} does not exist"
        return path
    if not default.exists():
        pytest.skip(f"{default} not built (or set {env})")
    return default


@pytest.fixture(scope="session")
def clib() -> CLibrary:
    return CLibrary(_artifact("G722_SHARED_LIB", ROOT / "build" / "libg722.so"))


class Tool:
    def __init__(self, path: pathlib.Path):
        self.path = path

    def __call__(self, *args) -> subprocess.CompletedProcess:
        result = subprocess.run([str(self.path), "-q", *map(str, args)], capture_output=True,
                                text=True, timeout=120)
        assert result.returncode == 0, result.stderr
        return result


@pytest.fixture(scope="session")
def tool() -> Tool:
    return Tool(_artifact("G722_TOOL", ROOT / "build" / "cli" / "g722"))
