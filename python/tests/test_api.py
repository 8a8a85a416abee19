# SPDX-License-Identifier: Apache-2.0
"""One-shot, batch and streaming forms agree; copies are independent; threads change nothing."""
import copy
import threading
import time
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import g722
from conftest import speech_like


def chunks(total: int, rng: np.random.Generator):
    """Random chunk sizes in frames (0 included) that add up to total."""
    start = 0
    while start < total:
        n = min(int(rng.integers(0, 7)), total - start)
        yield start, start + n
        start += n


def test_streaming_and_batch_equal_one_shot(speech):
    rng = np.random.default_rng(11)
    pcm = speech[: len(speech) // 160 * 160]
    data = g722.encode(pcm)
    encoder = g722.Encoder()
    streamed = b"".join(encoder.encode(pcm[a * 160:b * 160]) for a, b in chunks(len(pcm) // 160, rng))
    assert streamed == data

    lost = g722.loss_mask("burst:10:3", len(data) // 80, seed=2)
    decoder = g722.Decoder(mode=56)
    out = [decoder.decode(data[a * 80:b * 80], lost=lost[a:b])
           for a, b in chunks(len(data) // 80, rng)]
    assert np.array_equal(np.concatenate(out), g722.decode(data, 56, lost))

    signals = [speech_like(0.5, seed) for seed in range(3)] + [speech[:1234]]
    signals.append(np.stack(signals[:2])[1])  # a row of a 2-D array
    coded = g722.encode_batch(signals)
    assert coded == [g722.encode(s) for s in signals]
    masks = [g722.loss_mask("random:20", g722.frame_count(c), seed=i) for i, c in enumerate(coded)]
    masks[1] = None
    expected = [g722.decode(c, 48, m) for c, m in zip(coded, masks)]
    assert all(map(np.array_equal, g722.decode_batch(coded, 48, masks), expected))
    assert all(map(np.array_equal, g722.decode_batch(coded, 48),
                   [g722.decode(c, 48) for c in coded]))


def test_batch_of_mixed_inputs_equals_one_at_a_time(speech):
    # The batch forms lay floats, strided samples and strided bytes out for the channel bank;
    # each stream must still code as it does alone, empty and single-byte streams included.
    pcm = speech[:4321]
    signals = [pcm.astype(np.float32) / 40000, pcm[::3], pcm[:0], pcm[:1], pcm]
    coded = g722.encode_batch(signals)
    assert coded == [g722.encode(s) for s in signals]
    spread = np.zeros(2 * len(coded[4]), np.uint8)
    spread[::2] = np.frombuffer(coded[4], np.uint8)
    streams = [spread[::2], memoryview(coded[1])[1:], b"", coded[4][:1], coded[0]]
    masks = [g722.loss_mask("burst:20:3", g722.frame_count(s), seed=i) for i, s in enumerate(streams)]
    expected = [g722.decode(s, 56, m) for s, m in zip(streams, masks)]
    assert all(map(np.array_equal, g722.decode_batch(streams, 56, masks), expected))


def test_concealing_forms_agree(speech):
    data = g722.encode(speech[:16000])
    head, tail = data[:4000], data[4000:4800]
    outputs = []
    for call in (lambda d: d.decode(None, frames=10), lambda d: d.decode(tail, lost=True),
                 lambda d: d.decode(tail, lost=np.ones(10, bool)),
                 lambda d: d.decode(bytes(800), frames=10, lost=[1] * 10)):
        decoder = g722.Decoder()
        decoder.decode(head)
        outputs.append(call(decoder))
    assert all(np.array_equal(outputs[0], o) for o in outputs[1:])
    assert np.array_equal(g722.decode(data, lost=True), g722.Decoder().decode(None, frames=100))


@pytest.mark.parametrize("branch", [lambda d: d.copy(), copy.copy, copy.deepcopy])
def test_decoder_copy_is_independent(speech, branch):
    data = g722.encode(speech)
    split = 8000

    def drive(decoder):  # through a loss and another mode, then on to the end
        return [decoder.decode(None, frames=5), decoder.decode(data[split + 400:split + 1600], mode=64),
                decoder.decode(data[split + 1600:])]

    original = g722.Decoder(mode=48)
    original.decode(data[:split])
    twin = branch(original)
    assert twin.mode == 48
    driven = drive(original)
    # The copy continues loss-free as if the original had never moved on ...
    assert np.array_equal(twin.decode(data[split:]), g722.decode(data, 48)[split * 2:])
    # ... and the original did what a decoder without a copy does.
    replay = g722.Decoder(mode=48)
    replay.decode(data[:split])
    assert all(map(np.array_equal, driven, drive(replay)))


def test_branching_at_a_loss(speech):
    """From one point, a concealed and a loss-free decode; each equals its one-shot decode."""
    data = g722.encode(speech)
    n, at = len(data) // 80, 50
    decoder = g722.Decoder()
    head = decoder.decode(data[:at * 80])
    clean = decoder.copy()
    concealed = np.concatenate([head, decoder.decode(None, frames=3), decoder.decode(data[(at + 3) * 80:])])
    lost = np.zeros(n, bool)
    lost[at:at + 3] = True
    assert np.array_equal(concealed, g722.decode(data, lost=lost))
    assert np.array_equal(np.concatenate([head, clean.decode(data[at * 80:])]), g722.decode(data))


def test_encoder_copy_is_independent(speech):
    pcm = speech[: len(speech) // 160 * 160]
    encoder = g722.Encoder()
    first = encoder.encode(pcm[:8000])
    twin = encoder.copy()
    encoder.encode(speech_like(1.0, seed=8))  # the original moves on with other audio
    assert first + twin.encode(pcm[8000:]) == g722.encode(pcm)
    encoder.reset()
    assert encoder.encode(pcm) == g722.encode(pcm)


def test_thread_pool_of_decoders_equals_serial():
    streams = [g722.encode(speech_like(1.5, seed)) for seed in range(8)]
    masks = [g722.loss_mask("burst:10:2", len(s) // 80, seed=s[0]) for s in streams]

    def run(i: int) -> np.ndarray:
        decoder = g722.Decoder(mode=(64, 56, 48)[i % 3])
        return np.concatenate([decoder.decode(streams[i][a:a + 800], lost=masks[i][a // 80:a // 80 + 10])
                               for a in range(0, len(streams[i]), 800)])

    serial = [run(i) for i in range(len(streams))]
    for _ in range(3):
        with ThreadPoolExecutor(max_workers=8) as pool:
            parallel = list(pool.map(run, range(len(streams))))
        assert all(map(np.array_equal, parallel, serial))


def test_one_decoder_shared_by_threads_serialises_calls():
    # Calls on one instance do not overlap: many threads decoding the same chunk through one
    # decoder get exactly the outputs of that many calls in a row, in some order.
    chunk = g722.encode(speech_like(0.4, seed=3))
    calls = 64
    serial_decoder = g722.Decoder()
    serial = sorted(serial_decoder.decode(chunk).tobytes() for _ in range(calls))
    shared = g722.Decoder()
    with ThreadPoolExecutor(max_workers=8) as pool:
        outputs = list(pool.map(lambda _: shared.decode(chunk).tobytes(), range(calls)))
    assert sorted(outputs) == serial


def test_coding_releases_the_interpreter_lock():
    data = g722.encode(speech_like(2.0, seed=6)) * 30  # a minute of audio
    window = {}

    def work():
        window["start"] = time.perf_counter()
        g722.decode(data)
        window["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    inside = [t for t in ticks if window["start"] < t < window["end"]]
    assert len(inside) > 10  # this thread ran Python code while the decode was going on


@pytest.mark.parametrize("view", [
    lambda x: x[::2], lambda x: x[::-1], lambda x: np.asarray(x, order="C")[5:],
    lambda x: np.stack([x, -x], axis=1)[:, 0],
    lambda x: np.frombuffer(b"\0" + x.tobytes(), np.int16, len(x), offset=1),  # unaligned
])
def test_strided_and_readonly_arrays(speech, view):
    pcm = view(speech)
    readonly = pcm.view()
    readonly.flags.writeable = False
    expected = g722.encode(np.ascontiguousarray(pcm))
    assert g722.encode(pcm) == g722.encode(readonly) == expected
    assert g722.encode(pcm.astype(np.float32) / 32768) == expected


@pytest.mark.parametrize("form", [
    bytes, bytearray, memoryview, lambda b: np.frombuffer(b, np.uint8),
    lambda b: np.frombuffer(b, np.int8), lambda b: np.repeat(np.frombuffer(b, np.uint8), 2)[::2],
])
def test_code_byte_containers(speech, form):
    data = g722.encode(speech)
    lost = g722.loss_mask("random:10", len(data) // 80, seed=1)
    expected = g722.decode(data, lost=lost)
    assert np.array_equal(g722.decode(form(data), lost=lost), expected)
    assert np.array_equal(g722.Decoder().decode(form(data), lost=lost), expected)


@pytest.mark.parametrize("value,want", [
    (0.5, 1), (-0.5, -1), (1.5, 2), (2.5, 3), (-2.5, -3), (0.49, 0), (32767.4, 32767),
    (32767.5, 32767), (32768, 32767), (1e9, 32767), (-32768, -32768),
    (-32768.5, -32768), (-32769, -32768),
])
def test_float_conversion(value, want):
    """Floats are scaled by 32768, rounded half away from zero and clipped."""
    frame = np.full(160, want, np.int16)
    for dtype in (np.float64, np.float32):
        floats = np.full(160, value / 32768, dtype)
        if dtype == np.float32 and float(np.float32(value / 32768)) * 32768 != value:
            continue  # not representable in float32
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            assert g722.encode(floats) == g722.encode(frame), (value, dtype)


PCM_SILENCE = np.zeros(160, np.float32)


@pytest.mark.parametrize("values,clipped", [
    ([0.5, -1.0, 1.0, 0.0], 0),
    ([1.0000001, -1.5, 0.0, 2.0], 3),
    ([1e300, -1e300, 1.0, -1.0], 2),
])
def test_clipping_beyond_full_scale_warns_once_per_call_with_the_count(values, clipped):
    """Floats beyond [-1, 1]: one RuntimeWarning per call, a batch's counts summed."""
    pcm = np.array(values * 80, np.float64)  # 320 samples, two frames
    calls = [(lambda: g722.encode(pcm), "pcm", 1), (lambda: g722.Encoder().encode(pcm), "pcm", 1),
             (lambda: g722.encode_batch([pcm, PCM_SILENCE, pcm]), "signals", 2)]
    for call, what, copies in calls:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            call()
        messages = [str(w.message) for w in caught if w.category is RuntimeWarning]
        if clipped == 0:
            assert messages == []
        else:
            assert len(messages) == 1, messages
            total = 320 * copies + (160 if copies == 2 else 0)
            assert (f"{what}: clipped {clipped * 80 * copies} of {total} float samples beyond "
                    "[-1, 1]") in messages[0]
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        if clipped:
            with pytest.raises(RuntimeWarning):
                g722.encode(pcm)


def test_lengths_and_constants(speech):
    assert g722.encode(speech[:0]) == b""
    assert len(g722.encode(speech[:161])) == 160
    assert g722.decode(b"").shape == (0,)
    assert g722.decode(g722.encode(speech)[:81]).shape == (162,)
    assert g722.decode(b"\x00" * 80).dtype == np.int16
    assert g722.loss_mask("every:2", 0).shape == (0,)
    assert g722.loss_mask("every:3", 7).tolist() == [False, False, True] * 2 + [False]
    assert g722.library_version() == "2.00"
    decoder = g722.Decoder()
    decoder.decode(b"\x00" * 80, mode=48)
    assert decoder.mode == 64
    decoder.mode = np.int64(56)
    assert decoder.mode == 56
    assert g722.loss_mask("every:2", np.uint64(4), seed=np.int8(3)).tolist() == [0, 1, 0, 1]
    assert (g722.FRAME_SAMPLES, g722.FRAME_BYTES, g722.SAMPLE_RATE) == (160, 80, 16000)


def test_loss_mask_is_seeded():
    a = g722.loss_mask("burst:5:2", 5000, seed=1)
    assert np.array_equal(a, g722.loss_mask("burst:5:2", 5000, seed=1))
    assert np.array_equal(a[:100], g722.loss_mask("burst:5:2", 100, seed=1))
    assert not np.array_equal(a, g722.loss_mask("burst:5:2", 5000, seed=2))
    assert 3.0 < a.mean() * 100 < 7.0
    assert g722.loss_mask("random:5", 10, seed=2**64 - 1).shape == (10,)
