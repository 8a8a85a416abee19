# SPDX-License-Identifier: Apache-2.0
"""The package against the C library (frame by frame through ctypes) and against the tool."""
import json
import os
import pathlib
import struct
import subprocess
import sys

import numpy as np
import pytest

import g722
from conftest import ROOT, speech_like

LOSSES = ["random:10", "burst:5:2", "burst:30:4", "every:3"]


@pytest.mark.parametrize("length", [1, 159, 160, 161, 16000 * 2 + 37])
def test_encode_equals_c_library(clib, speech, length):
    pcm = speech[:length]
    assert g722.encode(pcm) == clib.encode(pcm)


@pytest.mark.parametrize("mode", [64, 56, 48])
@pytest.mark.parametrize("spec", [None] + LOSSES)
def test_decode_equals_c_library(clib, speech, mode, spec):
    data = g722.encode(speech)[:-30]  # ends in a partial frame
    frames = g722.frame_count(data)
    lost = g722.loss_mask(spec, frames, seed=3) if spec else np.zeros(frames, bool)
    assert np.array_equal(g722.decode(data, mode, lost), clib.decode(data, [mode] * frames, lost))


def test_streaming_decoder_with_mode_changes_equals_c_library(clib, speech):
    data = g722.encode(speech)
    frames = len(data) // 80
    rng = np.random.default_rng(5)
    modes = rng.choice([64, 56, 48], frames)
    lost = g722.loss_mask("burst:20:3", frames, seed=9)
    decoder = g722.Decoder()
    out = [decoder.decode(data[f * 80:(f + 1) * 80], lost=lost[f], mode=modes[f])
           for f in range(frames)]
    assert np.array_equal(np.concatenate(out), clib.decode(data, modes, lost))


def write_raw(path: pathlib.Path, pcm: np.ndarray) -> pathlib.Path:
    path.write_bytes(pcm.astype("<i2").tobytes())
    return path


def read_raw(path: pathlib.Path) -> np.ndarray:
    return np.frombuffer(path.read_bytes(), "<i2")


def test_encode_equals_tool(tool, speech, tmp_path):
    pcm = speech[: 16000 + 37]  # the tool pads the partial last frame too
    tool("encode", "--raw", write_raw(tmp_path / "in.raw", pcm), tmp_path / "out.g722")
    assert (tmp_path / "out.g722").read_bytes() == g722.encode(pcm)


@pytest.fixture
def pattern_files(tmp_path):
    text = tmp_path / "pattern.txt"
    text.write_text("0 0 1 1 0\n1 0 0 0 0 0 1\n")
    g192 = tmp_path / "pattern.g192"
    g192.write_bytes(b"".join(struct.pack(">H", 0x6B20 if f else 0x6B21)
                              for f in [0, 1, 1, 1, 0, 0, 0, 0]))
    return {"text": text, "g192": g192}


@pytest.mark.parametrize("spec,seed,mode", [
    ("random:10", 1, 64), ("burst:5:2", 1, 64), ("burst:5:2", 12345678901234567890, 56),
    ("burst:30:4", 7, 48), ("every:4", 1, 64), ("pattern:text", 1, 56), ("pattern:g192", 1, 64),
])
def test_decode_with_loss_equals_tool(tool, speech, tmp_path, pattern_files, spec, seed, mode):
    if spec.startswith("pattern:"):
        spec = "pattern:" + str(pattern_files[spec.split(":")[1]])
    data = g722.encode(speech)[:-50]
    (tmp_path / "in.g722").write_bytes(data)
    tool("decode", "--raw", "--mode", mode, "--loss", spec, "--seed", seed,
         tmp_path / "in.g722", tmp_path / "out.raw")
    lost = g722.loss_mask(spec, g722.frame_count(data), seed)
    assert np.array_equal(read_raw(tmp_path / "out.raw"), g722.decode(data, mode, lost))


@pytest.mark.parametrize("spec,seed", [("burst:5:2", 1), ("random:15", 99)])
def test_roundtrip_equals_tool(tool, tmp_path, spec, seed):
    pcm = speech_like(2.5, seed=4)[:-77]
    report = tmp_path / "report.json"
    tool("roundtrip", "--raw", "--loss", spec, "--seed", seed, "--json", report,
         write_raw(tmp_path / "in.raw", pcm), tmp_path / "out.raw")
    data = g722.encode(pcm)
    lost = g722.loss_mask(spec, g722.frame_count(data), seed)
    decoded = g722.decode(data, lost=lost)[: len(pcm)]
    assert np.array_equal(read_raw(tmp_path / "out.raw"), decoded)
    loss = json.loads(report.read_text())["loss"]
    assert loss["frames_lost"] == lost.sum() > 0
    starts = lost & ~np.concatenate([[False], lost[:-1]])
    assert loss["bursts"] == starts.sum()


def write_float_wav(path: pathlib.Path, samples: np.ndarray) -> pathlib.Path:
    """A 16 kHz mono WAV of 32-bit IEEE floats (format tag 3)."""
    body = samples.astype("<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, 16000, 16000 * 4, 4, 32)
    path.write_bytes(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE" +
                     b"fmt " + struct.pack("<I", len(fmt)) + fmt +
                     b"data" + struct.pack("<I", len(body)) + body)
    return path


def test_float_conversion_equals_tool(tool, speech, tmp_path):
    # Half-way values, full scale and beyond: the tool and the package round and clip alike.
    edges = np.array([0.5, -0.5, 1.5, -1.5, 2.5, 32766.5, 32767.49, 32767.5, 32768, 40000,
                      -32767.5, -32768, -32768.49, -32768.5, -32769, -50000], np.float64) / 32768
    samples = np.concatenate([speech[:3000] / 32768.0 * 1.3, edges]).astype(np.float32)
    tool("encode", write_float_wav(tmp_path / "in.wav", samples), tmp_path / "out.g722")
    with pytest.warns(RuntimeWarning, match="clipped"):
        assert (tmp_path / "out.g722").read_bytes() == g722.encode(samples)


def test_readme_example_figures_equal_tool(tool, tmp_path):
    """The README's example prints the tool's figures for the same WAV and loss."""
    tool("demo", "--out", tmp_path)
    wav = tmp_path / "demo-in.wav"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    example = subprocess.run([sys.executable, str(ROOT / "python/examples/loss_snr.py"), str(wav)],
                             capture_output=True, text=True, env=env, check=True).stdout
    report = tool("roundtrip", wav, tmp_path / "out.wav", "--loss", "burst:5:2",
                  "--seed", 1).stdout

    def figure(text: str, label: str) -> str:
        line = next(line for line in text.splitlines() if line.startswith(label))
        return line[len(label):].split()[0]

    for label in ("decoded vs input", "loss-free vs input"):
        assert figure(example, label) == figure(report, label), label
    lost_line = next(line for line in report.splitlines() if line.startswith("loss "))
    lost, frames = lost_line.split(": ")[1].split(" frames")[0].split(" of ")
    assert example.startswith(f"{lost} of {frames} frames lost")
    delay = next(line for line in report.splitlines() if line.startswith("codec delay"))
    assert f"codec delay {delay.split()[2]} samples" in example

    readme = (ROOT / "README.md").read_text()
    body = (ROOT / "python/examples/loss_snr.py").read_text().split('"""', 2)[2].strip()
    assert body in readme, "the README shows python/examples/loss_snr.py"
