# SPDX-License-Identifier: Apache-2.0
"""Time per hour of 16 kHz audio: the Python package against the command-line tool.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/time_hour.py [build/cli/g722] [HOURS]

The signal is the tool's demo signal repeated. Python times are in memory; the tool's include
reading and writing its raw files (on a tmpfs when /dev/shm is there). Every output is checked
against the other side's.
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import wave
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import g722

tool = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/cli/g722")
hours = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
tmp = pathlib.Path(tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None))


def best_of(runs: int, fn):
    """The fastest of a few runs, in seconds, and the last result."""
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def per_hour(seconds: float) -> str:
    return f"{seconds / hours:7.3f} s"


try:
    subprocess.run([tool, "demo", "-q", "--out", tmp], check=True, stdout=subprocess.DEVNULL)
    with wave.open(str(tmp / "demo-in.wav")) as w:
        demo = np.frombuffer(w.readframes(w.getnframes()), "<i2")
    n = int(hours * 3600 * 16000)
    pcm = np.resize(demo, n)
    (tmp / "in.raw").write_bytes(pcm.tobytes())
    frames = -(-n // 160)
    model, seed = "burst:5:2", 1
    rows = []

    t, data = best_of(3, lambda: g722.encode(pcm))
    rows.append(("encode", t))
    t, clean = best_of(3, lambda: g722.decode(data))
    rows.append(("decode", t))
    lost = g722.loss_mask(model, frames, seed)
    t, lossy = best_of(3, lambda: g722.decode(data, lost=lost))
    rows.append((f"decode, {model} loss", t))
    t, _ = best_of(3, lambda: g722.loss_mask(model, frames, seed))
    rows.append(("loss_mask", t))

    def streaming():
        decoder = g722.Decoder()
        view = memoryview(data)
        for f in range(0, len(data), 80):
            decoder.decode(view[f:f + 80])

    t, _ = best_of(1, streaming)
    rows.append(("Decoder.decode, one frame a call", t))

    quarters = [data[i * len(data) // 4 // 80 * 80:(i + 1) * len(data) // 4 // 80 * 80]
                for i in range(4)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        t, _ = best_of(3, lambda: list(pool.map(g722.decode, quarters)))
    rows.append(("decode, 4 streams on 4 threads", t))

    def tool_run(*args):
        return best_of(3, lambda: subprocess.run([tool, "-q", *args], check=True))[0]

    tool_rows = [
        ("encode", tool_run("encode", "--raw", tmp / "in.raw", tmp / "out.g722")),
        ("decode", tool_run("decode", "--raw", tmp / "out.g722", tmp / "clean.raw")),
        (f"decode, {model} loss", tool_run("decode", "--raw", "--loss", model, "--seed", str(seed),
                                           tmp / "out.g722", tmp / "lossy.raw")),
    ]
    assert (tmp / "out.g722").read_bytes() == data
    assert (tmp / "clean.raw").read_bytes() == clean.tobytes()
    assert (tmp / "lossy.raw").read_bytes() == lossy.tobytes()

    print(f"per hour of audio ({hours:g} h timed, best of 3), outputs identical:")
    tool_times = dict(tool_rows)
    for name, t in rows:
        other = f"   tool {per_hour(tool_times[name])}" if name in tool_times else ""
        print(f"  {name:34s} python {per_hour(t)}{other}")
finally:
    for f in tmp.iterdir():
        f.unlink()
    tmp.rmdir()
