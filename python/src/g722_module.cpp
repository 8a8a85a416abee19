// SPDX-License-Identifier: Apache-2.0
// The extension module g722._g722: the codec and the tool's loss models over numpy arrays and
// bytes. It checks every argument while it holds the interpreter lock, then codes with the lock
// released; the Python layer (g722/__init__.py) adds the documentation and type hints.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>  // std::optional arguments

#include <g722.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "loss_model.h"

namespace py = pybind11;

namespace {

constexpr size_t kFrameSamples = g722::kFrameSamples;
constexpr size_t kFrameBytes = g722::kFrameBytes;

size_t frames_of_bytes(size_t bytes) { return g722::frames_for_bytes(bytes); }
size_t frames_of_samples(size_t samples) { return g722::frames_for_samples(samples); }

std::string type_name(py::handle obj) {
    return py::str(py::type::handle_of(obj).attr("__name__")).cast<std::string>();
}

bool is_bool(py::handle obj) {
    return py::isinstance<py::bool_>(obj) ||
           py::isinstance(obj, py::module_::import("numpy").attr("bool_"));
}

// An integer argument as a Python int: ints and numpy integers (anything with __index__), but
// not bools or floats, which pybind11's own int conversion would take.
py::int_ integer(py::handle obj, const char *what) {
    if (py::isinstance<py::int_>(obj) && !py::isinstance<py::bool_>(obj))
        return py::reinterpret_borrow<py::int_>(obj);
    if (is_bool(obj) || !py::hasattr(obj, "__index__"))
        throw py::type_error(std::string(what) + " must be an int, got " + type_name(obj));
    return py::module_::import("operator").attr("index")(obj);
}

// An int's value when it fits in T; nothing for one beyond T's range.
template <class T>
std::optional<T> value_in_range(const py::int_ &number) {
    try {
        return number.cast<T>();
    } catch (const py::cast_error &) {
        return std::nullopt;
    }
}

// The argument `mode`: the decoding mode for a rate in kbit/s.
g722::Mode mode_argument(py::handle kbps) {
    const py::int_ value = integer(kbps, "mode (64, 56 or 48 kbit/s)");
    const std::optional<long long> rate = value_in_range<long long>(value);
    const std::optional<g722::Mode> mode = rate ? g722::mode_for_kbps(*rate) : std::nullopt;
    if (!mode)
        throw py::value_error("mode must be 64, 56 or 48 (kbit/s), got " +
                              py::repr(value).cast<std::string>());
    return *mode;
}

// A whole number in [0, limit].
uint64_t whole_number(py::handle obj, const char *what, uint64_t limit) {
    const py::int_ number = integer(obj, what);
    const std::optional<uint64_t> value = value_in_range<uint64_t>(number);  // not negative
    if (!value || *value > limit)
        throw py::value_error(std::string(what) + " must be a whole number from 0 to " +
                              std::to_string(limit) + ", got " +
                              py::repr(number).cast<std::string>());
    return *value;
}

// The module's typed arguments: each converts and checks one Python argument in from(),
// raising TypeError or ValueError with a message that names the argument, as the package
// documents. pybind11's own conversions would refuse with a generic message, take bools for
// ints, or copy arrays; these casters (below) let the functions take the checked values.
struct Argument {};

// A count or seed: a whole number from 0 to Limit, named Name in messages.
template <const char *Name, uint64_t Limit>
struct Whole : Argument {
    static constexpr auto kPyType = py::detail::const_name("int");
    static Whole from(py::handle obj) { return Whole{{}, whole_number(obj, Name, Limit)}; }
    uint64_t value = 0;
};
constexpr char kFrames[] = "frames";
constexpr char kSeed[] = "seed";
using ConcealFrames = Whole<kFrames, 1ULL << 40>;
using MaskFrames = Whole<kFrames, static_cast<uint64_t>(PY_SSIZE_T_MAX)>;
using Seed = Whole<kSeed, UINT64_MAX>;

// A loss model's text, such as "burst:5:2" (a str only, not bytes).
struct LossModelText : Argument {
    static constexpr auto kPyType = py::detail::const_name("str");
    static LossModelText from(py::handle obj) {
        if (!py::isinstance<py::str>(obj))
            throw py::type_error("spec must be a str such as 'burst:5:2', got " + type_name(obj));
        return LossModelText{{}, obj.cast<std::string>()};
    }
    std::string text;
};

}  // namespace

namespace pybind11::detail {

template <class T>
struct type_caster<T, enable_if_t<std::is_base_of<Argument, T>::value>> {
    PYBIND11_TYPE_CASTER(T, T::kPyType);
    bool load(handle src, bool) {
        value = T::from(src);
        return true;
    }
};

template <>
struct type_caster<g722::Mode> {
    PYBIND11_TYPE_CASTER(g722::Mode, const_name("int"));
    bool load(handle src, bool) {
        value = mode_argument(src);
        return true;
    }
};

}  // namespace pybind11::detail

namespace {

// A 1-D numpy array of 16-bit or floating-point samples, read in place (any stride): checked
// here rather than by py::array_t, which would copy a strided or float array and convert
// other dtypes (int32, bool) silently.
class PcmView : public Argument {
public:
    enum class Kind { Int16, Float32, Float64 };
    static constexpr auto kPyType = py::detail::const_name("numpy.ndarray");

    PcmView() = default;
    PcmView(py::handle obj, const char *what) {
        if (!py::isinstance<py::array>(obj))
            throw py::type_error(std::string(what) +
                                 " must be a numpy array of int16, float32 or float64 samples, "
                                 "got " + type_name(obj));
        array_ = py::reinterpret_borrow<py::array>(obj);
        py::dtype dtype = array_.dtype();
        const char kind = dtype.kind();
        const auto itemsize = dtype.itemsize();
        if (kind == 'i' && itemsize == 2)
            kind_ = Kind::Int16;
        else if (kind == 'f' && itemsize == 4)
            kind_ = Kind::Float32;
        else if (kind == 'f' && itemsize == 8)
            kind_ = Kind::Float64;
        else
            throw py::type_error(std::string(what) +
                                 " must hold int16 samples or floats in [-1, 1] (float32, "
                                 "float64), got dtype " +
                                 py::str(dtype).cast<std::string>());
        if (!native_order(dtype))
            throw py::type_error(std::string(what) + " has non-native byte order (dtype " +
                                 py::str(dtype).cast<std::string>() +
                                 "); convert it with .astype(its native dtype)");
        if (array_.ndim() != 1)
            throw py::value_error(std::string(what) + " must be 1-D (one channel), got shape " +
                                  py::str(py::tuple(array_.attr("shape"))).cast<std::string>());
        data_ = static_cast<const char *>(array_.data());
        count_ = static_cast<size_t>(array_.shape(0));
        stride_ = array_.strides(0);
    }

    // The argument `pcm`.
    static PcmView from(py::handle obj) { return PcmView(obj, "pcm"); }

    size_t size() const { return count_; }

    // Contiguous, aligned int16 samples can go to the encoder without a copy; an unaligned
    // buffer (e.g. frombuffer at an odd offset) is read sample by sample instead.
    const Word16 *direct() const {
        const bool aligned = reinterpret_cast<uintptr_t>(data_) % alignof(Word16) == 0;
        return kind_ == Kind::Int16 && aligned &&
                       stride_ == static_cast<py::ssize_t>(sizeof(Word16))
                   ? reinterpret_cast<const Word16 *>(data_)
                   : nullptr;
    }

    // The index of the first NaN or infinity (size() when there is none), and how many of
    // the samples before it lie beyond [-1, 1]. Runs without the lock.
    size_t first_not_finite(size_t *beyond) const {
        *beyond = 0;
        if (kind_ == Kind::Int16) return count_;
        for (size_t i = 0; i < count_; ++i) {
            const double v = real(i);
            if (!std::isfinite(v)) return i;
            if (v > 1.0 || v < -1.0) ++*beyond;
        }
        return count_;
    }

    // Samples [start, start + count) as 16-bit values; floats are scaled by 32768, rounded
    // half away from zero and clipped to the 16-bit range, as the tool converts float audio.
    void read(size_t start, size_t count, Word16 *out) const {
        for (size_t i = 0; i < count; ++i) {
            if (kind_ == Kind::Int16) {
                std::memcpy(&out[i], data_ + static_cast<py::ssize_t>(start + i) * stride_,
                            sizeof(Word16));
            } else {
                out[i] = to_pcm16(real(start + i));
            }
        }
    }

    bool is_nan(size_t i) const { return std::isnan(real(i)); }

private:
    static bool native_order(const py::dtype &dtype) {
        return dtype.attr("isnative").cast<bool>();
    }

    double real(size_t i) const {
        const char *at = data_ + static_cast<py::ssize_t>(i) * stride_;
        if (kind_ == Kind::Float32) {
            float v;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        double v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }

    static Word16 to_pcm16(double value) {
        double scaled = value * 32768.0;
        if (!(scaled < 32768.0)) return 32767;
        if (scaled < -32768.5) return -32768;
        return static_cast<Word16>(std::clamp(std::round(scaled), -32768.0, 32767.0));
    }

    py::array array_;
    Kind kind_ = Kind::Int16;
    const char *data_ = nullptr;
    size_t count_ = 0;
    py::ssize_t stride_ = 0;
};

// Code bytes from any 1-D buffer of single bytes (bytes, bytearray, memoryview, uint8 array),
// read in place, whatever its stride.
class ByteView : public Argument {
public:
    static constexpr auto kPyType = py::detail::const_name("Buffer");

    ByteView() = default;
    ByteView(py::handle obj, const char *what) {
        if (!py::isinstance<py::buffer>(obj))
            throw py::type_error(std::string(what) +
                                 " must be bytes-like (bytes, bytearray, memoryview or a uint8 "
                                 "array), got " + type_name(obj));
        buffer_ = std::make_unique<py::buffer_info>(
            py::reinterpret_borrow<py::buffer>(obj).request());
        const std::string &format = buffer_->format;
        bool byteFormat = format == "B" || format == "b" || format == "c";
        if (buffer_->itemsize != 1 || !byteFormat)
            throw py::type_error(std::string(what) + " must hold single bytes (uint8), got " +
                                 (py::isinstance<py::array>(obj)
                                      ? "dtype " + py::str(obj.attr("dtype")).cast<std::string>()
                                      : "buffer format '" + format + "'"));
        if (buffer_->ndim != 1)
            throw py::value_error(std::string(what) + " must be 1-D, got " +
                                  std::to_string(buffer_->ndim) + " dimensions");
        data_ = static_cast<const unsigned char *>(buffer_->ptr);
        count_ = static_cast<size_t>(buffer_->shape[0]);
        stride_ = buffer_->strides[0];
    }

    // The argument `data`.
    static ByteView from(py::handle obj) { return ByteView(obj, "data"); }

    size_t size() const { return count_; }

    const unsigned char *direct() const { return stride_ == 1 ? data_ : nullptr; }

    void read(size_t start, size_t count, unsigned char *out) const {
        for (size_t i = 0; i < count; ++i)
            out[i] = data_[static_cast<py::ssize_t>(start + i) * stride_];
    }

private:
    std::unique_ptr<py::buffer_info> buffer_;
    const unsigned char *data_ = nullptr;
    size_t count_ = 0;
    py::ssize_t stride_ = 1;
};

// One loss flag per frame from None (none lost), a bool (all or none) or a 1-D array of bools
// (or of 0/1 integers) with exactly `frames` entries.
// These stay a plain object argument: their length is checked against the data's frames, and
// a batch names each stream's mask.
std::vector<uint8_t> loss_flags_of(py::handle lost, size_t frames, const char *what) {
    std::vector<uint8_t> flags(frames, 0);
    if (lost.is_none()) return flags;
    if (is_bool(lost)) {
        std::fill(flags.begin(), flags.end(), lost.cast<bool>() ? 1 : 0);
        return flags;
    }
    py::array mask = py::array::ensure(lost);
    if (!mask)
        throw py::type_error(std::string(what) + " must be None, a bool or a 1-D array of bools");
    char kind = mask.dtype().kind();
    if (kind != 'b' && kind != 'i' && kind != 'u')
        throw py::type_error(std::string(what) + " must hold bools (or 0/1), got dtype " +
                             py::str(mask.dtype()).cast<std::string>());
    if (mask.ndim() != 1)
        throw py::value_error(std::string(what) + " must be 1-D, one flag per frame, got shape " +
                              py::str(py::tuple(mask.attr("shape"))).cast<std::string>());
    if (static_cast<size_t>(mask.shape(0)) != frames)
        throw py::value_error(std::string(what) + " has " + std::to_string(mask.shape(0)) +
                              " flags for " + std::to_string(frames) +
                              " frames (one flag per 10 ms frame)");
    auto values = py::array_t<int64_t, py::array::forcecast>::ensure(mask);
    auto v = values.unchecked<1>();
    for (size_t f = 0; f < frames; ++f) {
        int64_t flag = v(static_cast<py::ssize_t>(f));
        if (flag != 0 && flag != 1)
            throw py::value_error(std::string(what) + "[" + std::to_string(f) + "] is " +
                                  std::to_string(flag) + ", a loss flag must be 0 or 1");
        flags[f] = static_cast<uint8_t>(flag);
    }
    return flags;
}

// A view's values as one contiguous run for the codec: the buffer itself when it already is
// one, otherwise a copy (samples: floats scaled and clipped; both: strided values gathered).
template <class T, class View>
class Contiguous {
public:
    Contiguous(const Contiguous &) = delete;
    Contiguous(Contiguous &&) = default;  // the copy's buffer moves with it
    explicit Contiguous(const View &view) : data_(view.direct()) {
        if (data_ || view.size() == 0) return;
        copy_.resize(view.size());
        view.read(0, view.size(), copy_.data());
        data_ = copy_.data();
    }
    const T *data() const { return data_; }

private:
    const T *data_;
    std::vector<T> copy_;
};

// Encodes all of pcm (a partial last frame padded with silence) into out, which holds
// frames_of_samples(pcm.size()) * 80 bytes; returns the library's status.
int encode_all(g722::Encoder &encoder, const PcmView &pcm, unsigned char *out) {
    if (const int16_t *direct = pcm.direct())
        return encoder.try_encode_stream(direct, pcm.size(), out, frames_of_samples(pcm.size()) *
                                                                      kFrameBytes).status;
    int16_t frame[kFrameSamples];
    for (size_t start = 0; start < pcm.size(); start += kFrameSamples) {
        const size_t count = std::min(kFrameSamples, pcm.size() - start);
        pcm.read(start, count, frame);
        const g722::Result result =
            encoder.try_encode_frame(frame, count, out + start / 2, kFrameBytes);
        if (!result) return result.status;
    }
    return G722_OK;
}

// Decodes or conceals frames_of_bytes(code->size()) frames of code into 2 samples per byte, or,
// when code is null, conceals `frames` frames of 160 samples; lost holds one flag per frame.
int decode_all(g722::Decoder &decoder, const ByteView *code, size_t frames, g722::Mode mode,
               const std::vector<uint8_t> &lost, int16_t *out) {
    if (!code)
        return decoder.try_decode_stream(nullptr, frames * kFrameBytes, lost.data(), frames, out,
                                         frames * kFrameSamples, mode).status;
    if (const unsigned char *direct = code->direct())
        return decoder.try_decode_stream(direct, code->size(), lost.data(), frames, out,
                                         code->size() * 2, mode).status;
    unsigned char bytes[kFrameBytes] = {};
    for (size_t f = 0; f < frames; ++f) {
        const size_t start = f * kFrameBytes;
        const size_t count = std::min(kFrameBytes, code->size() - start);
        if (!lost[f]) code->read(start, count, bytes);
        const g722::Result result = decoder.try_decode_frame(bytes, count, lost[f] != 0,
                                                             out + start * 2, count * 2, mode);
        if (!result) return result.status;
    }
    return G722_OK;
}

void check_status(int status, const char *call) {
    if (status != G722_OK)
        throw std::runtime_error(std::string(call) + " failed with status " +
                                 std::to_string(status));
}

// A new bytes object of `size` bytes for the encoder to fill in place, with the interpreter
// lock released: pybind11 makes bytes only as a copy of a finished buffer.
py::bytes new_bytes(size_t size, unsigned char **data) {
    PyObject *obj = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (!obj) throw py::error_already_set();
    *data = reinterpret_cast<unsigned char *>(PyBytes_AS_STRING(obj));
    return py::reinterpret_steal<py::bytes>(obj);
}

// Refuses NaN and infinities; returns how many float samples lie beyond [-1, 1] (they are
// clipped to full scale).
size_t check_finite(const PcmView &pcm, const char *what) {
    size_t at, beyond;
    {
        py::gil_scoped_release release;
        at = pcm.first_not_finite(&beyond);
    }
    if (at != pcm.size())
        throw py::value_error(std::string(what) + "[" + std::to_string(at) + "] is " +
                              (pcm.is_nan(at) ? "NaN" : "infinite") +
                              "; samples must be finite numbers");
    return beyond;
}

// One RuntimeWarning per call that clips, with the count; raises when warnings are errors
// (pybind11 of Debian 12 has no call for warnings).
void warn_clipped(size_t beyond, size_t total, const char *what) {
    if (beyond == 0) return;
    const std::string text = std::string(what) + ": clipped " + std::to_string(beyond) + " of " +
                             std::to_string(total) + " float samples beyond [-1, 1] to full scale";
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw py::error_already_set();
}

py::bytes encode(const PcmView &pcm) {
    warn_clipped(check_finite(pcm, "pcm"), pcm.size(), "pcm");
    unsigned char *out;
    py::bytes result = new_bytes(frames_of_samples(pcm.size()) * kFrameBytes, &out);
    int status;
    {
        py::gil_scoped_release release;
        g722::Encoder encoder;
        status = encode_all(encoder, pcm, out);
    }
    check_status(status, "G722_Encoder_Proc");
    return result;
}

py::array_t<int16_t> decode(const ByteView &code, g722::Mode mode, py::object lostObj) {
    const size_t frames = frames_of_bytes(code.size());
    std::vector<uint8_t> lost = loss_flags_of(lostObj, frames, "lost");
    py::array_t<int16_t> out(static_cast<py::ssize_t>(code.size() * 2));
    int16_t *samples = out.mutable_data();
    int status;
    {
        py::gil_scoped_release release;
        g722::Decoder decoder;
        status = decode_all(decoder, &code, frames, mode, lost, samples);
    }
    check_status(status, "G722_Decoder_Proc");
    return out;
}

py::list encode_batch(const py::iterable &signals) {
    std::vector<PcmView> views;
    size_t beyond = 0, total = 0;
    for (py::handle item : signals) {
        const std::string what = "signals[" + std::to_string(views.size()) + "]";
        views.emplace_back(item, what.c_str());
        beyond += check_finite(views.back(), what.c_str());
        total += views.back().size();
    }
    warn_clipped(beyond, total, "signals");
    py::list results;
    std::vector<unsigned char *> outs;
    for (const PcmView &pcm : views) {
        unsigned char *out;
        results.append(new_bytes(frames_of_samples(pcm.size()) * kFrameBytes, &out));
        outs.push_back(out);
    }
    int status = G722_OK;
    {
        py::gil_scoped_release release;
#ifdef G722_HPP_BANK
        // Side by side through the channel bank: the same bytes as one encoder per signal.
        std::vector<Contiguous<int16_t, PcmView>> samples(views.begin(), views.end());
        std::vector<g722::EncodeStream> jobs(views.size());
        for (size_t i = 0; i < views.size(); ++i)
            jobs[i] = g722::EncodeStream{samples[i].data(), views[i].size(), outs[i],
                                         frames_of_samples(views[i].size()) * kFrameBytes};
        if (g722::encode_streams(jobs.data(), jobs.size()) != 0)
            for (const g722::EncodeStream &job : jobs)
                if (job.status != G722_OK && status == G722_OK) status = job.status;
#else
        for (size_t i = 0; i < views.size() && status == G722_OK; ++i) {
            g722::Encoder encoder;
            status = encode_all(encoder, views[i], outs[i]);
        }
#endif
    }
    check_status(status, "G722_Encoder_Proc");
    return results;
}

py::list decode_batch(const py::iterable &streams, g722::Mode mode, py::object lostObj) {
    std::vector<ByteView> views;
    for (py::handle item : streams) {
        const std::string what = "streams[" + std::to_string(views.size()) + "]";
        views.emplace_back(item, what.c_str());
    }
    std::vector<std::vector<uint8_t>> lost(views.size());
    if (!lostObj.is_none()) {
        if (py::isinstance<py::bool_>(lostObj) || !py::isinstance<py::iterable>(lostObj))
            throw py::type_error("lost must be None or one mask (or None) per stream");
        size_t i = 0;
        for (py::handle mask : lostObj) {
            if (i == views.size())
                throw py::value_error("lost has more masks than there are streams (" +
                                      std::to_string(views.size()) + ")");
            const std::string what = "lost[" + std::to_string(i) + "]";
            lost[i] = loss_flags_of(mask, frames_of_bytes(views[i].size()), what.c_str());
            ++i;
        }
        if (i != views.size())
            throw py::value_error("lost has " + std::to_string(i) + " masks for " +
                                  std::to_string(views.size()) + " streams");
    } else {
        for (size_t i = 0; i < views.size(); ++i)
            lost[i].assign(frames_of_bytes(views[i].size()), 0);
    }
    py::list results;
    std::vector<int16_t *> outs;
    for (const ByteView &code : views) {
        py::array_t<int16_t> out(static_cast<py::ssize_t>(code.size() * 2));
        outs.push_back(out.mutable_data());
        results.append(out);
    }
    int status = G722_OK;
    {
        py::gil_scoped_release release;
#ifdef G722_HPP_BANK
        // Side by side through the channel bank: the same samples as one decoder per stream.
        std::vector<Contiguous<unsigned char, ByteView>> code(views.begin(), views.end());
        std::vector<g722::DecodeStream> jobs(views.size());
        for (size_t i = 0; i < views.size(); ++i)
            jobs[i] = g722::DecodeStream{code[i].data(), views[i].size(), lost[i].data(),
                                         lost[i].size(), outs[i], views[i].size() * 2, mode};
        if (g722::decode_streams(jobs.data(), jobs.size()) != 0)
            for (const g722::DecodeStream &job : jobs)
                if (job.status != G722_OK && status == G722_OK) status = job.status;
#else
        for (size_t i = 0; i < views.size() && status == G722_OK; ++i) {
            g722::Decoder decoder;
            status = decode_all(decoder, &views[i], lost[i].size(), mode, lost[i], outs[i]);
        }
#endif
    }
    check_status(status, "G722_Decoder_Proc");
    return results;
}

std::vector<uint8_t> read_pattern_file(const std::string &path) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw py::value_error(path + ": cannot read the loss pattern: " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (std::ferror(file.get()))
        throw py::value_error(path + ": cannot read the loss pattern: " + std::strerror(errno));
    if (bytes.empty()) throw py::value_error(path + ": empty loss pattern (0 bytes)");
    return bytes;
}

py::array_t<bool> loss_mask(const LossModelText &model, MaskFrames count, Seed seedArg) {
    const std::string &text = model.text;
    const size_t frames = count.value;
    const uint64_t seed = seedArg.value;
    g722loss::LossSpec spec;
    std::string error;
    if (!g722loss::parse_loss_spec(text, &spec, &error))
        throw py::value_error("loss model '" + text + "': " + error);
    std::vector<uint8_t> pattern;
    if (spec.kind == g722loss::LossKind::Pattern) {
        std::vector<uint8_t> bytes = read_pattern_file(spec.patternFile);
        if (!g722loss::parse_loss_pattern(bytes.data(), bytes.size(), &pattern, &error))
            throw py::value_error(spec.patternFile + ": bad loss pattern: " + error);
    }
    py::array_t<bool> mask(static_cast<py::ssize_t>(frames));
    bool *out = mask.mutable_data();
    {
        py::gil_scoped_release release;
        std::vector<uint8_t> flags = g722loss::loss_flags(spec, seed, pattern, frames);
        for (size_t f = 0; f < frames; ++f) out[f] = flags[f] != 0;
    }
    return mask;
}

// The streaming objects. Calls on one instance are serialised by its lock, taken with the
// interpreter lock released, so threads sharing an instance wait instead of racing.
class Encoder {
public:
    Encoder() = default;
    Encoder(const Encoder &other) : core_(locked_clone(other)) {}

    py::bytes encode(const PcmView &pcm) {
        if (pcm.size() % kFrameSamples != 0)
            throw py::value_error("pcm has " + std::to_string(pcm.size()) +
                                  " samples; a streaming encoder takes whole 10 ms frames of "
                                  "160 samples (g722.encode pads a partial last frame)");
        warn_clipped(check_finite(pcm, "pcm"), pcm.size(), "pcm");
        unsigned char *out;
        py::bytes result = new_bytes(pcm.size() / 2, &out);
        int status;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(mutex_);
            status = encode_all(core_, pcm, out);
        }
        check_status(status, "G722_Encoder_Proc");
        return result;
    }

    void reset() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex_);
        core_.reset();
    }

private:
    static g722::Encoder locked_clone(const Encoder &other) {
        std::lock_guard<std::mutex> lock(other.mutex_);
        return other.core_.clone();
    }

    mutable std::mutex mutex_;
    g722::Encoder core_;
};

class Decoder {
public:
    explicit Decoder(g722::Mode mode) : mode_(mode) {}
    Decoder(const Decoder &other) : Decoder(locked_copy(other)) {}

    int mode_kbps() const { return g722::kbps(mode_); }
    void set_mode(g722::Mode mode) { mode_ = mode; }

    py::array_t<int16_t> decode(const std::optional<ByteView> &code,
                                std::optional<ConcealFrames> framesArg, py::object lostObj,
                                std::optional<g722::Mode> modeArg) {
        const g722::Mode mode = modeArg.value_or(mode_);
        size_t frames;
        if (!code) {
            if (!framesArg)
                throw py::value_error("decode(None) conceals: say how many frames with frames=n");
            if (!lostObj.is_none() && !(is_bool(lostObj) && lostObj.cast<bool>()))
                throw py::value_error("decode(None) conceals every frame; lost must be None or "
                                      "True");
            frames = framesArg->value;
        } else {
            if (code->size() % kFrameBytes != 0)
                throw py::value_error("data has " + std::to_string(code->size()) +
                                      " bytes; a streaming decoder takes whole 10 ms frames of "
                                      "80 bytes (g722.decode accepts a partial last frame)");
            frames = code->size() / kFrameBytes;
            if (framesArg && framesArg->value != frames)
                throw py::value_error("frames=" + std::to_string(framesArg->value) +
                                      " but data holds " + std::to_string(frames) + " frames");
        }
        std::vector<uint8_t> lost =
            loss_flags_of(code ? lostObj : py::bool_(true), frames, "lost");
        py::array_t<int16_t> out(static_cast<py::ssize_t>(frames * kFrameSamples));
        int16_t *samples = out.mutable_data();
        int status;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(mutex_);
            status = decode_all(core_, code ? &*code : nullptr, frames, mode, lost, samples);
        }
        check_status(status, "G722_Decoder_Proc");
        return out;
    }

    void reset() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(mutex_);
        core_.reset();
    }

private:
    struct Copy {
        g722::Decoder core;
        g722::Mode mode;
    };
    explicit Decoder(Copy copy) : core_(std::move(copy.core)), mode_(copy.mode) {}
    static Copy locked_copy(const Decoder &other) {
        std::lock_guard<std::mutex> lock(other.mutex_);
        return Copy{other.core_.clone(), other.mode_};
    }

    mutable std::mutex mutex_;
    g722::Decoder core_;
    g722::Mode mode_ = g722::Mode::k64;
};

}  // namespace

PYBIND11_MODULE(_g722, m) {
    m.doc() = "G.722 codec core; use the g722 package, which documents it.";
    m.attr("FRAME_SAMPLES") = kFrameSamples;
    m.attr("FRAME_BYTES") = kFrameBytes;
    m.attr("LIBRARY_VERSION") = G722_GetVer();
    m.attr("PACKAGE_VERSION") = G722_PACKAGE_VERSION;

    m.def("encode", &encode, py::arg("pcm"));
    m.def("decode", &decode, py::arg("data"), py::arg("mode") = 64, py::arg("lost") = py::none());
    m.def("encode_batch", &encode_batch, py::arg("signals"));
    m.def("decode_batch", &decode_batch, py::arg("streams"), py::arg("mode") = 64,
          py::arg("lost") = py::none());
    m.def("loss_mask", &loss_mask, py::arg("spec"), py::arg("frames"), py::arg("seed") = 1);

    py::class_<Encoder>(m, "Encoder")
        .def(py::init<>())
        .def("encode", &Encoder::encode, py::arg("pcm"))
        .def("copy", [](const Encoder &self) { return Encoder(self); })
        .def("reset", &Encoder::reset);

    py::class_<Decoder>(m, "Decoder")
        .def(py::init<g722::Mode>(), py::arg("mode") = 64)
        .def_property("mode", &Decoder::mode_kbps, &Decoder::set_mode)
        .def("decode", &Decoder::decode, py::arg("data"), py::arg("frames") = py::none(),
             py::arg("lost") = py::none(), py::arg("mode") = py::none())
        .def("copy", [](const Decoder &self) { return Decoder(self); })
        .def("reset", &Decoder::reset);
}
