# SPDX-License-Identifier: Apache-2.0
"""Bad input raises TypeError or ValueError with a message that names the fault, and a failed
streaming call leaves the instance as it was."""
import numpy as np
import pytest

import g722

PCM = np.zeros(320, np.int16)
DATA = bytes(160)

CASES = [
    # one-shot encode
    ("pcm int32", lambda: g722.encode(PCM.astype(np.int32)), TypeError, "dtype int32"),
    ("pcm int64 list", lambda: g722.encode([0, 1, 2]), TypeError, "numpy array"),
    ("pcm bool", lambda: g722.encode(PCM.astype(bool)), TypeError, "dtype bool"),
    ("pcm complex", lambda: g722.encode(PCM.astype(complex)), TypeError, "dtype complex"),
    ("pcm bytes", lambda: g722.encode(DATA), TypeError, "numpy array"),
    ("pcm 2-D", lambda: g722.encode(PCM.reshape(2, 160)), ValueError, "1-D"),
    ("pcm 0-D", lambda: g722.encode(np.int16(3)), TypeError, "numpy array"),
    ("pcm big-endian", lambda: g722.encode(PCM.astype(">i2")), TypeError, "byte order"),
    ("pcm NaN", lambda: g722.encode(np.array([0.0, np.nan])), ValueError, "pcm[1] is NaN"),
    ("pcm inf", lambda: g722.encode(np.array([0.0, 2.0, np.inf])), ValueError,
     "pcm[2] is infinite"),
    ("pcm -inf float32", lambda: g722.encode(np.array([-np.inf], np.float32)), ValueError,
     "pcm[0] is infinite"),
    ("batch inf", lambda: g722.encode_batch([PCM, np.array([0.0, -np.inf])]), ValueError,
     "signals[1][1] is infinite"),
    ("encoder inf", lambda: g722.Encoder().encode(np.full(160, np.inf)), ValueError,
     "pcm[0] is infinite"),
    # one-shot decode
    ("data str", lambda: g722.decode("abc"), TypeError, "bytes-like"),
    ("data int16", lambda: g722.decode(PCM), TypeError, "single bytes"),
    ("data None", lambda: g722.decode(None), TypeError, "bytes-like"),
    ("data 2-D", lambda: g722.decode(np.zeros((2, 80), np.uint8)), ValueError, "1-D"),
    ("mode 32", lambda: g722.decode(DATA, mode=32), ValueError, "64, 56 or 48"),
    ("mode 0", lambda: g722.decode(DATA, mode=0), ValueError, "64, 56 or 48"),
    ("mode float", lambda: g722.decode(DATA, mode=64.0), TypeError, "must be an int"),
    ("mode str", lambda: g722.decode(DATA, mode="64"), TypeError, "must be an int"),
    ("mode bool", lambda: g722.decode(DATA, mode=True), TypeError, "mode (64, 56 or 48"),
    ("mode 2**70", lambda: g722.decode(DATA, mode=2**70), ValueError, "got 1180591620717411303424"),
    ("mode numpy bool", lambda: g722.decode(DATA, mode=np.True_), TypeError, "must be an int"),
    ("lost short", lambda: g722.decode(DATA, lost=[False]), ValueError, "1 flags for 2 frames"),
    ("lost long", lambda: g722.decode(DATA[:90], lost=[0, 0, 0]), ValueError, "3 flags for 2"),
    ("lost flag 2", lambda: g722.decode(DATA, lost=[0, 2]), ValueError, "lost[1] is 2"),
    ("lost float", lambda: g722.decode(DATA, lost=[0.0, 1.0]), TypeError, "dtype float64"),
    ("lost 2-D", lambda: g722.decode(DATA, lost=[[0, 1]]), ValueError, "1-D"),
    ("lost str", lambda: g722.decode(DATA, lost="yes"), TypeError, "dtype <U3"),
    # batches
    ("batch item", lambda: g722.encode_batch([PCM, "abc"]), TypeError, "signals[1]"),
    ("batch not iterable", lambda: g722.encode_batch(5), TypeError, ""),
    ("batch stream", lambda: g722.decode_batch([DATA, PCM]), TypeError, "streams[1]"),
    ("batch masks", lambda: g722.decode_batch([DATA, DATA], lost=[None]), ValueError,
     "1 masks for 2 streams"),
    ("batch mask", lambda: g722.decode_batch([DATA], lost=[[1]]), ValueError, "lost[0] has 1"),
    ("batch mode", lambda: g722.decode_batch([DATA], mode=32), ValueError, "64, 56 or 48"),
    # streaming
    ("encoder partial", lambda: g722.Encoder().encode(PCM[:159]), ValueError, "159 samples"),
    ("decoder mode", lambda: g722.Decoder(mode=32), ValueError, "64, 56 or 48"),
    ("decoder odd", lambda: g722.Decoder().decode(DATA[:81]), ValueError, "81 bytes"),
    ("decoder call mode", lambda: g722.Decoder().decode(DATA, mode=8), ValueError, "64, 56"),
    ("conceal count", lambda: g722.Decoder().decode(None), ValueError, "frames=n"),
    ("conceal negative", lambda: g722.Decoder().decode(None, frames=-1), ValueError, "frames"),
    ("conceal float", lambda: g722.Decoder().decode(None, frames=1.0), TypeError, "frames"),
    ("conceal lost", lambda: g722.Decoder().decode(None, frames=2, lost=False), ValueError,
     "lost must be None or True"),
    ("frames mismatch", lambda: g722.Decoder().decode(DATA, frames=3), ValueError,
     "data holds 2 frames"),
    # loss models
    ("spec type", lambda: g722.loss_mask(5, 10), TypeError, "spec must be a str"),
    ("spec bytes", lambda: g722.loss_mask(b"random:5", 10), TypeError, "spec must be a str"),
    ("spec unknown", lambda: g722.loss_mask("gauss:5", 10), ValueError, "unknown loss model"),
    ("spec empty", lambda: g722.loss_mask("", 10), ValueError, "empty loss model"),
    ("spec burst", lambda: g722.loss_mask("burst:5", 10), ValueError, "two values"),
    ("spec percent", lambda: g722.loss_mask("random:101", 10), ValueError, "0 to 100"),
    ("spec burst limit", lambda: g722.loss_mask("burst:90:2", 10), ValueError, "at most"),
    ("frames negative", lambda: g722.loss_mask("random:5", -1), ValueError, "frames"),
    ("frames float", lambda: g722.loss_mask("random:5", 1.5), TypeError, "frames"),
    ("seed negative", lambda: g722.loss_mask("random:5", 5, seed=-1), ValueError, "seed"),
    ("seed 2**64", lambda: g722.loss_mask("random:5", 5, seed=2**64), ValueError, "seed"),
    ("frames 2**70", lambda: g722.loss_mask("random:5", 2**70), ValueError, "frames must be a whole"),
    ("seed numpy bool", lambda: g722.loss_mask("random:5", 5, seed=np.True_), TypeError, "seed"),
    ("pattern missing", lambda: g722.loss_mask("pattern:/nonexistent/p.txt", 5), ValueError,
     "/nonexistent/p.txt: cannot read the loss pattern: No such file"),
    ("pattern folder", lambda: g722.loss_mask("pattern:/", 5), ValueError,
     "/: cannot read the loss pattern"),
]


@pytest.mark.parametrize("name,call,error,message", CASES, ids=[c[0] for c in CASES])
def test_bad_input(name, call, error, message):
    with pytest.raises(error, match=None) as caught:
        call()
    assert message in str(caught.value)


@pytest.mark.parametrize("content,message", [
    (b"", "empty loss pattern"), (b"0 1 x", "unexpected character 'x'"),
    (b" \n", "only whitespace"), (b"\x21\x6b\x00\x00", "G.192 word 1"),
])
def test_bad_pattern_file(tmp_path, content, message):
    path = tmp_path / "pattern"
    path.write_bytes(content)
    with pytest.raises(ValueError) as caught:
        g722.loss_mask(f"pattern:{path}", 5)
    assert message in str(caught.value)


def test_failed_streaming_calls_change_nothing():
    rng = np.random.default_rng(1)
    pcm = rng.integers(-8000, 8000, 1600).astype(np.int16)
    data = g722.encode(pcm)
    encoder, decoder = g722.Encoder(), g722.Decoder()
    first = encoder.encode(pcm[:800]), decoder.decode(data[:400])
    for bad in (lambda: encoder.encode(pcm[800:801]),
                lambda: encoder.encode(np.array([0.0] * 159 + [np.nan])),
                lambda: encoder.encode(np.array([0.0] * 159 + [np.inf])),
                lambda: decoder.decode(data[400:401]), lambda: decoder.decode(data[400:], mode=1),
                lambda: decoder.decode(data[400:], lost=[True])):
        with pytest.raises((TypeError, ValueError)):
            bad()
    assert first[0] + encoder.encode(pcm[800:]) == data
    assert np.array_equal(np.concatenate([first[1], decoder.decode(data[400:])]), g722.decode(data))
