// SPDX-License-Identifier: Apache-2.0
/// \file g722.hpp
/// G.722 wideband speech codec: the C++ interface, header-only over g722_api.h.
///
/// g722::Encoder and g722::Decoder own their aligned state (on the heap, so that moving them is
/// cheap and never moves the state), are movable, not copyable, and have a deliberate clone().
/// Every call takes or gives any whole number of 10 ms frames: 160 samples <-> 80 bytes per
/// frame, so a 20 ms packet is 320 samples <-> 160 bytes. The decoding rate is chosen per call.
///
/// Errors are exceptions of type g722::Error, which carries the library's status code:
/// G722_ERR_PARAM for a length that is not a whole number of frames, an output too small or a
/// mode out of range; G722_ERR_NULL for an object that was moved from. Every check comes before
/// the first frame is processed, so a call that throws changes neither the state nor the output.
/// Otherwise only allocation throws (std::bad_alloc): in the constructors, clone() and the calls
/// that return a std::vector. The pointer and span calls allocate nothing.
///
/// Each pointer call also has a try_ form that returns a g722::Result (status, count written,
/// reason) instead of throwing. The header compiles with exceptions off (-fno-exceptions); the
/// throwing forms then stop the program (std::abort) where they would throw, as the standard
/// library does, so such builds use the try_ forms.
///
/// Host-side driving is here too, so that hosts do not each write it: streams of any length (a
/// partial last frame is padded for the codec and only its own samples or bytes are kept), one
/// loss flag per frame, kbit/s to mode and back, and g722::Bank for many channels at once.
///
/// One state per stream: a codec's state is the history of the one signal it has coded, so each
/// call, each direction of a call and each channel needs an encoder or decoder of its own.
/// Feeding two streams through one decoder mixes their histories and garbles both.
///
/// \code
///   #include <g722.hpp>
///
///   g722::Encoder encoder;                        // one per outgoing stream
///   g722::Decoder decoder;                        // one per incoming stream
///   std::vector<int16_t> pcm(320);                // 20 ms at 16 kHz
///   std::vector<uint8_t> packet = encoder.encode(pcm);           // 160 bytes
///   std::vector<int16_t> heard = decoder.decode(packet);         // 320 samples, 64 kbit/s
///   std::vector<int16_t> lost = decoder.conceal(2);              // 20 ms of lost time
///   heard = decoder.decode(packet, g722::Mode::k56);             // the rate per call
/// \endcode
///
/// C++17 or later; with C++20 the calls also take std::span.
#ifndef G722_HPP
#define G722_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#if __cplusplus >= 202002L && __has_include(<span>)
#include <span>
#define G722_HPP_SPAN 1
#endif

#include "g722_api.h"

#if __has_include("g722_bank.h") && !defined(G722_HPP_NO_BANK)
#include "g722_bank.h"
/// Defined when the channel bank's header (g722_bank.h) is found, unless G722_HPP_NO_BANK is:
/// g722::Bank, decode_streams() and encode_streams() are then declared (using them needs the
/// g722bank library).
#define G722_HPP_BANK 1
#endif

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
/// Defined when exceptions are on: the throwing forms throw g722::Error, else they abort.
#define G722_HPP_EXCEPTIONS 1
#endif

namespace g722 {

constexpr std::size_t kFrameSamples = G722_FRAME_SAMPLES;  ///< samples per 10 ms frame (16 kHz)
constexpr std::size_t kFrameBytes = G722_FRAME_BYTES;      ///< code bytes per 10 ms frame

/// Decoding rate: 6, 5 or 4 bits of each lower-band code are used.
enum class Mode : unsigned char {
    k64 = G722_MODE_64K,  ///< 64 kbit/s
    k56 = G722_MODE_56K,  ///< 56 kbit/s
    k48 = G722_MODE_48K,  ///< 48 kbit/s
};

/// True for the three modes (a Mode made from another number is refused by every call).
/// \param mode the value to check
/// \return true for Mode::k64, Mode::k56 or Mode::k48
constexpr bool valid(Mode mode) noexcept {
    return mode == Mode::k64 || mode == Mode::k56 || mode == Mode::k48;
}

/// The modes, fastest rate first, for hosts that list or loop over them.
constexpr Mode kModes[] = {Mode::k64, Mode::k56, Mode::k48};

/// The rate of a mode in kbit/s.
/// \param mode the decoding rate
/// \return 64, 56 or 48; 0 for a value that is not a mode
constexpr int kbps(Mode mode) noexcept {
    return mode == Mode::k64 ? 64 : mode == Mode::k56 ? 56 : mode == Mode::k48 ? 48 : 0;
}

/// The mode for a rate in kbit/s.
/// \param rate the rate in kbit/s: 64, 56 or 48
/// \return the mode of that rate; nothing for any other number
constexpr std::optional<Mode> mode_for_kbps(long long rate) noexcept {
    if (rate == 64) return Mode::k64;
    if (rate == 56) return Mode::k56;
    if (rate == 48) return Mode::k48;
    return std::nullopt;
}

/// The mode's name as reports show it.
/// \param mode the decoding rate
/// \return "64 kbit/s", "56 kbit/s" or "48 kbit/s" (a static string); "" for a value that is
///         not a mode
constexpr const char *mode_name(Mode mode) noexcept {
    return mode == Mode::k64   ? "64 kbit/s"
           : mode == Mode::k56 ? "56 kbit/s"
           : mode == Mode::k48 ? "48 kbit/s"
                               : "";
}

/// Frames that `bytes` code bytes take, a partial last frame counted.
/// \param bytes the number of code bytes
/// \return ceil(bytes / 80)
constexpr std::size_t frames_for_bytes(std::size_t bytes) noexcept {
    return bytes / G722_FRAME_BYTES + (bytes % G722_FRAME_BYTES != 0);
}

/// Frames that `samples` samples take, a partial last frame counted.
/// \param samples the number of samples
/// \return ceil(samples / 160)
constexpr std::size_t frames_for_samples(std::size_t samples) noexcept {
    return samples / G722_FRAME_SAMPLES + (samples % G722_FRAME_SAMPLES != 0);
}

/// What a try_ call did. On failure nothing was written and no state changed.
struct Result {
    int status = G722_OK;       ///< G722_OK, G722_ERR_NULL or G722_ERR_PARAM
    std::size_t count = 0;      ///< samples or bytes written (0 on failure)
    const char *what = nullptr; ///< on failure, what was wrong (a static string)
    /// Whether the call succeeded.
    /// \return true when status is G722_OK
    constexpr bool ok() const noexcept { return status == G722_OK; }
    /// Same as ok().
    /// \return true when status is G722_OK
    constexpr explicit operator bool() const noexcept { return ok(); }
};

/// A failed call: the library's status (G722_ERR_NULL or G722_ERR_PARAM) and what was wrong.
class Error : public std::runtime_error {
public:
    /// \param status the library's status code
    /// \param what the message
    Error(int status, const std::string &what) : std::runtime_error(what), status_(status) {}
    /// \return the library's status code: G722_ERR_NULL or G722_ERR_PARAM
    int status() const noexcept { return status_; }

private:
    int status_;
};

/// Library version times 100.
/// \return 200
inline int version() noexcept { return G722_GetVer(); }

namespace detail {

inline void check(Word16 status, const char *call) {
    if (status != G722_OK) {
#ifdef G722_HPP_EXCEPTIONS
        throw Error(status, std::string("g722: ") + call + " failed with status " +
                                std::to_string(status));
#else
        (void)call;
        std::abort();
#endif
    }
}

inline void require(bool ok, int status, const char *what) {
    if (!ok) {
#ifdef G722_HPP_EXCEPTIONS
        throw Error(status, std::string("g722: ") + what);
#else
        (void)status;
        (void)what;
        std::abort();
#endif
    }
}

// The count of a try_ call's result, or its failure thrown (aborted without exceptions).
inline std::size_t value(const Result &result) {
    require(result.ok(), result.status, result.what);
    return result.count;
}

constexpr Result fail(int status, const char *what) noexcept { return Result{status, 0, what}; }

// The checks of a stream to decode (Decoder::decode_stream and decode_streams): G722_OK or
// what is wrong. lostCount 0 means no loss flags.
inline Result check_decode_stream(const uint8_t *bytes, std::size_t count, const uint8_t *lost,
                                  std::size_t lostCount, const int16_t *out,
                                  std::size_t capacity, Mode mode) noexcept {
    const std::size_t frames = frames_for_bytes(count);
    if (lostCount != 0 && lostCount != frames)
        return fail(G722_ERR_PARAM, "decode_stream: not one loss flag per frame");
    if (lostCount != 0 && !lost) return fail(G722_ERR_NULL, "decode_stream: null loss flags");
    if (capacity / 2 < count) return fail(G722_ERR_PARAM, "decode: the output is too small");
    if (!valid(mode)) return fail(G722_ERR_PARAM, "decode: mode out of range");
    if (count != 0 && !out) return fail(G722_ERR_NULL, "decode: null buffer");
    for (std::size_t f = 0; f < frames && !bytes; ++f)
        if (!(lostCount != 0 && lost[f])) return fail(G722_ERR_NULL, "decode: null buffer");
    return Result{};
}

// The checks of a stream to encode (Encoder::encode_stream and encode_streams).
inline Result check_encode_stream(const int16_t *samples, std::size_t count, const uint8_t *out,
                                  std::size_t capacity) noexcept {
    if (capacity < frames_for_samples(count) * G722_FRAME_BYTES)
        return fail(G722_ERR_PARAM, "encode_stream: the output is too small");
    if (count != 0 && !(samples && out)) return fail(G722_ERR_NULL, "encode_stream: null buffer");
    return Result{};
}

struct alignas(8) EncoderBuffer {
    unsigned char bytes[G722_ENCODER_STATE_BYTES];
};
struct alignas(8) DecoderBuffer {
    unsigned char bytes[G722_DECODER_STATE_BYTES];
};

}  // namespace detail

/// An encoder for one stream; owns its state.
class Encoder {
public:
    /// A new encoder in its initial state (allocates the state).
    Encoder() : state_(new detail::EncoderBuffer) { reset(); }
    /// Takes over the state of another encoder, which is left moved-from.
    Encoder(Encoder &&) noexcept = default;
    /// Takes over the state of another encoder, which is left moved-from.
    /// \return this encoder
    Encoder &operator=(Encoder &&) noexcept = default;
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    /// An independent encoder in the same state: both continue alike from here.
    /// \return the copy
    Encoder clone() const {
        detail::require(state_ != nullptr, G722_ERR_NULL, "clone of a moved-from encoder");
        return Encoder(*state_);
    }

    /// Back to the initial state, as if newly made.
    void reset() {
        G722_Encoder_Param param = make_param();
        detail::check(G722_Encoder_Init(&param), "G722_Encoder_Init");
    }

    /// reset() returning its status instead of throwing.
    /// \return G722_OK, or G722_ERR_NULL for a moved-from encoder
    int try_reset() noexcept {
        G722_Encoder_Param param = make_param();
        return G722_Encoder_Init(&param);
    }

    /// Whether the encoder holds a state; a moved-from encoder refuses every call.
    /// \return false for a moved-from encoder
    bool valid() const noexcept { return state_ != nullptr; }

    /// Encodes `count` samples (a multiple of 160) into count / 2 bytes at `out`.
    /// \param samples the samples, 16-bit at 16 kHz
    /// \param count the number of samples, a multiple of 160
    /// \param out where the code bytes go
    /// \param capacity the bytes available at out, at least count / 2
    /// \return the number of bytes written
    std::size_t encode(const int16_t *samples, std::size_t count, uint8_t *out,
                       std::size_t capacity) {
        return detail::value(try_encode(samples, count, out, capacity));
    }

    /// encode() returning its status instead of throwing; nothing is written on failure.
    /// \param samples the samples, 16-bit at 16 kHz
    /// \param count the number of samples, a multiple of 160
    /// \param out where the code bytes go
    /// \param capacity the bytes available at out, at least count / 2
    /// \return the status, and the count of bytes written (count / 2)
    Result try_encode(const int16_t *samples, std::size_t count, uint8_t *out,
                      std::size_t capacity) noexcept {
        if (!state_) return detail::fail(G722_ERR_NULL, "encode on a moved-from encoder");
        if (count % kFrameSamples != 0)
            return detail::fail(G722_ERR_PARAM,
                                "encode: the samples are not a whole number of 160-sample frames");
        if (capacity < count / 2)
            return detail::fail(G722_ERR_PARAM, "encode: the output is too small");
        if (count != 0 && !(samples && out))
            return detail::fail(G722_ERR_NULL, "encode: null buffer");
        G722_Encoder_Param param = make_param();
        for (std::size_t f = 0; f < count / kFrameSamples; ++f) {
            Word16 outLen = G722_FRAME_BYTES;
            const Word16 status = G722_Encoder_Proc(samples + f * kFrameSamples, G722_FRAME_SAMPLES,
                                                    out + f * kFrameBytes, &outLen, &param);
            if (status != G722_OK) return detail::fail(status, "G722_Encoder_Proc failed");
        }
        return Result{G722_OK, count / 2, nullptr};
    }

    /// Encodes one frame of `count` samples (1 to 160) into 80 bytes at `out`. A partial
    /// frame, the end of a stream, is padded with silence.
    /// \param samples the samples, 16-bit at 16 kHz
    /// \param count the number of samples, 1 to 160
    /// \param out where the 80 code bytes go
    /// \param capacity the bytes available at out, at least 80
    /// \return the number of bytes written: 80
    std::size_t encode_frame(const int16_t *samples, std::size_t count, uint8_t *out,
                             std::size_t capacity) {
        return detail::value(try_encode_frame(samples, count, out, capacity));
    }

    /// encode_frame() returning its status instead of throwing; nothing is written on failure.
    /// \param samples the samples, 16-bit at 16 kHz
    /// \param count the number of samples, 1 to 160
    /// \param out where the 80 code bytes go
    /// \param capacity the bytes available at out, at least 80
    /// \return the status, and the count of bytes written (80)
    Result try_encode_frame(const int16_t *samples, std::size_t count, uint8_t *out,
                            std::size_t capacity) noexcept {
        if (!state_) return detail::fail(G722_ERR_NULL, "encode on a moved-from encoder");
        if (count == 0 || count > kFrameSamples)
            return detail::fail(G722_ERR_PARAM, "encode_frame: not 1 to 160 samples");
        if (capacity < kFrameBytes)
            return detail::fail(G722_ERR_PARAM, "encode_frame: the output is too small");
        if (!samples || !out) return detail::fail(G722_ERR_NULL, "encode_frame: null buffer");
        int16_t padded[kFrameSamples] = {};
        if (count < kFrameSamples) {
            std::memcpy(padded, samples, count * sizeof(int16_t));
            samples = padded;
        }
        return try_encode(samples, kFrameSamples, out, kFrameBytes);
    }

    /// Encodes a stream of any `count` samples into frames_for_samples(count) * 80 bytes at
    /// `out`: a partial last frame is padded with silence, so the last frame's code covers
    /// frames * 160 - count samples that were not in the input.
    /// \param samples the samples, 16-bit at 16 kHz
    /// \param count the number of samples, any number
    /// \param out where the code bytes go
    /// \param capacity the bytes available at out, at least frames_for_samples(count) * 80
    /// \return the number of bytes written: frames_for_samples(count) * 80
    std::size_t encode_stream(const int16_t *samples, std::size_t count, uint8_t *out,
                              std::size_t capacity) {
        return detail::value(try_encode_stream(samples, count, out, capacity));
    }

    /// encode_stream() returning its status instead of throwing; nothing is written on failure.
    /// \param samples the samples, 16-bit at 16 kHz
    /// \param count the number of samples, any number
    /// \param out where the code bytes go
    /// \param capacity the bytes available at out, at least frames_for_samples(count) * 80
    /// \return the status, and the count of bytes written (frames_for_samples(count) * 80)
    Result try_encode_stream(const int16_t *samples, std::size_t count, uint8_t *out,
                             std::size_t capacity) noexcept {
        const std::size_t whole = count - count % kFrameSamples;
        const std::size_t bytes = frames_for_samples(count) * kFrameBytes;
        if (!state_) return detail::fail(G722_ERR_NULL, "encode on a moved-from encoder");
        Result result = detail::check_encode_stream(samples, count, out, capacity);
        if (!result) return result;
        result = try_encode(samples, whole, out, capacity);
        if (result.ok() && whole < count) {
            result = try_encode_frame(samples + whole, count - whole, out + whole / 2,
                                      capacity - whole / 2);
            result.count = bytes;
        }
        return result;
    }

    /// encode_stream() into a new vector.
    /// \param samples the samples, any number
    /// \return the code bytes, frames_for_samples(samples.size()) * 80 of them
    std::vector<uint8_t> encode_stream(const std::vector<int16_t> &samples) {
        std::vector<uint8_t> out(frames_for_samples(samples.size()) * kFrameBytes);
        encode_stream(samples.data(), samples.size(), out.data(), out.size());
        return out;
    }

    /// Encodes whole frames.
    /// \param samples the samples, a multiple of 160
    /// \return the code bytes, half as many as samples
    std::vector<uint8_t> encode(const std::vector<int16_t> &samples) {
        std::vector<uint8_t> out(samples.size() / 2);
        encode(samples.data(), samples.size(), out.data(), out.size());
        return out;
    }

#ifdef G722_HPP_SPAN
    /// Encodes whole frames into a span (C++20).
    /// \param samples the samples, a multiple of 160
    /// \param out where the code bytes go, at least half as many as samples
    /// \return the number of bytes written
    std::size_t encode(std::span<const int16_t> samples, std::span<uint8_t> out) {
        return encode(samples.data(), samples.size(), out.data(), out.size());
    }
    /// encode_stream() over spans (C++20).
    /// \param samples the samples, any number
    /// \param out where the code bytes go, at least frames_for_samples(samples.size()) * 80
    /// \return the number of bytes written
    std::size_t encode_stream(std::span<const int16_t> samples, std::span<uint8_t> out) {
        return encode_stream(samples.data(), samples.size(), out.data(), out.size());
    }
#endif

private:
    explicit Encoder(const detail::EncoderBuffer &from) : state_(new detail::EncoderBuffer(from)) {}

    G722_Encoder_Param make_param() const {
        return G722_Encoder_Param{state_.get(), G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
    }

    std::unique_ptr<detail::EncoderBuffer> state_;
};

/// A decoder for one stream, with packet-loss concealment; owns its state.
class Decoder {
public:
    /// A new decoder in its initial state (allocates the state).
    Decoder() : state_(new detail::DecoderBuffer) { reset(); }
    /// Takes over the state of another decoder, which is left moved-from.
    Decoder(Decoder &&) noexcept = default;
    /// Takes over the state of another decoder, which is left moved-from.
    /// \return this decoder
    Decoder &operator=(Decoder &&) noexcept = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    /// An independent decoder in the same state (concealment history included).
    /// \return the copy
    Decoder clone() const {
        detail::require(state_ != nullptr, G722_ERR_NULL, "clone of a moved-from decoder");
        return Decoder(*state_);
    }

    /// Back to the initial state, as if newly made.
    void reset() {
        G722_Decoder_Param param = make_param(Mode::k64, 0);
        detail::check(G722_Decoder_Init(&param), "G722_Decoder_Init");
    }

    /// reset() returning its status instead of throwing.
    /// \return G722_OK, or G722_ERR_NULL for a moved-from decoder
    int try_reset() noexcept {
        G722_Decoder_Param param = make_param(Mode::k64, 0);
        return G722_Decoder_Init(&param);
    }

    /// Whether the decoder holds a state; a moved-from decoder refuses every call.
    /// \return false for a moved-from decoder
    bool valid() const noexcept { return state_ != nullptr; }

    /// Decodes `count` bytes (a multiple of 80) into count * 2 samples at `out`.
    /// \param bytes the code bytes
    /// \param count the number of bytes, a multiple of 80
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least count * 2
    /// \param mode the decoding rate for these frames
    /// \return the number of samples written
    std::size_t decode(const uint8_t *bytes, std::size_t count, int16_t *out,
                       std::size_t capacity, Mode mode = Mode::k64) {
        return detail::value(try_decode(bytes, count, out, capacity, mode));
    }

    /// decode() returning its status instead of throwing; nothing is written on failure.
    /// \param bytes the code bytes
    /// \param count the number of bytes, a multiple of 80
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least count * 2
    /// \param mode the decoding rate for these frames
    /// \return the status, and the count of samples written (count * 2)
    Result try_decode(const uint8_t *bytes, std::size_t count, int16_t *out, std::size_t capacity,
                      Mode mode = Mode::k64) noexcept {
        return run(bytes, count, nullptr, 0, out, capacity, mode, true);
    }

    /// Decodes one frame of `count` code bytes (1 to 80), or conceals it when `lost`, into
    /// count * 2 samples at `out`. A partial frame, the end of a stream, is decoded from its
    /// bytes padded with zeros and only its own samples are written.
    /// \param bytes the code bytes; not read, and may be null, when lost
    /// \param count the number of bytes, 1 to 80
    /// \param lost true to conceal the frame instead of decoding it
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least count * 2
    /// \param mode the decoding rate for this frame
    /// \return the number of samples written: count * 2
    std::size_t decode_frame(const uint8_t *bytes, std::size_t count, bool lost, int16_t *out,
                             std::size_t capacity, Mode mode = Mode::k64) {
        return detail::value(try_decode_frame(bytes, count, lost, out, capacity, mode));
    }

    /// decode_frame() returning its status instead of throwing; nothing is written on failure.
    /// \param bytes the code bytes; not read, and may be null, when lost
    /// \param count the number of bytes, 1 to 80
    /// \param lost true to conceal the frame instead of decoding it
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least count * 2
    /// \param mode the decoding rate for this frame
    /// \return the status, and the count of samples written (count * 2)
    Result try_decode_frame(const uint8_t *bytes, std::size_t count, bool lost, int16_t *out,
                            std::size_t capacity, Mode mode = Mode::k64) noexcept {
        if (!state_) return detail::fail(G722_ERR_NULL, "decode on a moved-from decoder");
        if (count == 0 || count > kFrameBytes)
            return detail::fail(G722_ERR_PARAM, "decode_frame: not 1 to 80 bytes");
        const unsigned char flag = lost ? 1 : 0;
        return run(bytes, count, &flag, 1, out, capacity, mode, false);
    }

    /// Decodes a stream of any `count` code bytes into count * 2 samples at `out`:
    /// frames_for_bytes(count) frames, a partial last frame decoded from its bytes padded with
    /// zeros and only its own samples written. A frame whose loss flag is not 0 is concealed
    /// and its bytes are not read.
    /// \param bytes the code bytes; may be null when every frame is lost
    /// \param count the number of bytes, any number
    /// \param lost the loss flags, one per frame; not read when lostCount is 0
    /// \param lostCount 0 (none lost) or exactly frames_for_bytes(count)
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least count * 2
    /// \param mode the decoding rate of the whole stream
    /// \return the number of samples written: count * 2
    std::size_t decode_stream(const uint8_t *bytes, std::size_t count, const uint8_t *lost,
                              std::size_t lostCount, int16_t *out, std::size_t capacity,
                              Mode mode = Mode::k64) {
        return detail::value(try_decode_stream(bytes, count, lost, lostCount, out, capacity, mode));
    }

    /// decode_stream() returning its status instead of throwing; nothing is written on failure.
    /// \param bytes the code bytes; may be null when every frame is lost
    /// \param count the number of bytes, any number
    /// \param lost the loss flags, one per frame; not read when lostCount is 0
    /// \param lostCount 0 (none lost) or exactly frames_for_bytes(count)
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least count * 2
    /// \param mode the decoding rate of the whole stream
    /// \return the status, and the count of samples written (count * 2)
    Result try_decode_stream(const uint8_t *bytes, std::size_t count, const uint8_t *lost,
                             std::size_t lostCount, int16_t *out, std::size_t capacity,
                             Mode mode = Mode::k64) noexcept {
        return run(bytes, count, lost, lostCount, out, capacity, mode, false);
    }

    /// decode_stream() into a new vector.
    /// \param bytes the code bytes, any number
    /// \param mode the decoding rate of the whole stream
    /// \param lost empty (none lost) or one flag per frame, frames_for_bytes(bytes.size())
    /// \return the samples, bytes.size() * 2 of them
    std::vector<int16_t> decode_stream(const std::vector<uint8_t> &bytes, Mode mode = Mode::k64,
                                       const std::vector<uint8_t> &lost = {}) {
        std::vector<int16_t> out(bytes.size() * 2);
        decode_stream(bytes.data(), bytes.size(), lost.data(), lost.size(), out.data(), out.size(),
                      mode);
        return out;
    }

    /// Conceals `frames` lost frames: 160 samples each at `out`.
    /// \param frames the number of lost frames
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least frames * 160
    /// \return the number of samples written
    std::size_t conceal(std::size_t frames, int16_t *out, std::size_t capacity) {
        return detail::value(try_conceal(frames, out, capacity));
    }

    /// conceal() returning its status instead of throwing; nothing is written on failure.
    /// \param frames the number of lost frames
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least frames * 160
    /// \return the status, and the count of samples written (frames * 160)
    Result try_conceal(std::size_t frames, int16_t *out, std::size_t capacity) noexcept {
        if (!state_) return detail::fail(G722_ERR_NULL, "conceal on a moved-from decoder");
        if (capacity / kFrameSamples < frames)
            return detail::fail(G722_ERR_PARAM, "conceal: the output is too small");
        if (frames != 0 && !out) return detail::fail(G722_ERR_NULL, "conceal: null buffer");
        G722_Decoder_Param param = make_param(Mode::k64, 1);
        const unsigned char unread[G722_FRAME_BYTES] = {};  // an erased frame's bytes are not read
        for (std::size_t f = 0; f < frames; ++f) {
            Word16 outLen = G722_FRAME_SAMPLES;
            const Word16 status = G722_Decoder_Proc(unread, G722_FRAME_BYTES,
                                                    out + f * kFrameSamples, &outLen, &param);
            if (status != G722_OK) return detail::fail(status, "G722_Decoder_Proc failed");
        }
        return Result{G722_OK, frames * kFrameSamples, nullptr};
    }

    /// Decodes whole frames.
    /// \param bytes the code bytes, a multiple of 80
    /// \param mode the decoding rate for these frames
    /// \return the samples, twice as many as bytes
    std::vector<int16_t> decode(const std::vector<uint8_t> &bytes, Mode mode = Mode::k64) {
        std::vector<int16_t> out(bytes.size() * 2);
        decode(bytes.data(), bytes.size(), out.data(), out.size(), mode);
        return out;
    }

    /// Conceals lost frames.
    /// \param frames the number of lost frames
    /// \return 160 samples per frame
    std::vector<int16_t> conceal(std::size_t frames) {
        std::vector<int16_t> out(frames * kFrameSamples);
        conceal(frames, out.data(), out.size());
        return out;
    }

#ifdef G722_HPP_SPAN
    /// Decodes whole frames into a span (C++20).
    /// \param bytes the code bytes, a multiple of 80
    /// \param out where the samples go, at least twice as many as bytes
    /// \param mode the decoding rate for these frames
    /// \return the number of samples written
    std::size_t decode(std::span<const uint8_t> bytes, std::span<int16_t> out,
                       Mode mode = Mode::k64) {
        return decode(bytes.data(), bytes.size(), out.data(), out.size(), mode);
    }
    /// Conceals lost frames into a span (C++20).
    /// \param frames the number of lost frames
    /// \param out where the samples go, at least frames * 160
    /// \return the number of samples written
    std::size_t conceal(std::size_t frames, std::span<int16_t> out) {
        return conceal(frames, out.data(), out.size());
    }
    /// decode_stream() over spans (C++20).
    /// \param bytes the code bytes, any number
    /// \param lost empty (none lost) or one flag per frame, frames_for_bytes(bytes.size())
    /// \param out where the samples go, at least bytes.size() * 2
    /// \param mode the decoding rate of the whole stream
    /// \return the number of samples written
    std::size_t decode_stream(std::span<const uint8_t> bytes, std::span<const uint8_t> lost,
                              std::span<int16_t> out, Mode mode = Mode::k64) {
        return decode_stream(bytes.data(), bytes.size(), lost.data(), lost.size(), out.data(),
                             out.size(), mode);
    }
#endif

private:
    explicit Decoder(const detail::DecoderBuffer &from) : state_(new detail::DecoderBuffer(from)) {}

    static bool valid(Mode mode) { return g722::valid(mode); }

    // Decodes the frames of `count` bytes (the last may be partial unless `whole`), frame f
    // concealed when lostCount != 0 and lost[f] != 0. Every check comes before the first frame.
    Result run(const uint8_t *bytes, std::size_t count, const uint8_t *lost,
               std::size_t lostCount, int16_t *out, std::size_t capacity, Mode mode,
               bool whole) noexcept {
        if (!state_) return detail::fail(G722_ERR_NULL, "decode on a moved-from decoder");
        if (whole && count % kFrameBytes != 0)
            return detail::fail(G722_ERR_PARAM,
                                "decode: the bytes are not a whole number of 80-byte frames");
        const Result checked =
            detail::check_decode_stream(bytes, count, lost, lostCount, out, capacity, mode);
        if (!checked) return checked;
        const std::size_t frames = frames_for_bytes(count);
        G722_Decoder_Param param = make_param(mode, 0);
        const unsigned char unread[G722_FRAME_BYTES] = {};  // an erased frame's bytes are not read
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t start = f * kFrameBytes;
            const std::size_t n = count - start < kFrameBytes ? count - start : kFrameBytes;
            param.frameErased = lostCount != 0 && lost[f] ? 1 : 0;
            const unsigned char *in = param.frameErased ? unread : bytes + start;
            unsigned char padded[G722_FRAME_BYTES];
            int16_t pcm[G722_FRAME_SAMPLES];
            if (n < kFrameBytes && !param.frameErased) {
                // A short last frame is padded; its padding only affects output that is dropped.
                std::memcpy(padded, in, n);
                std::memset(padded + n, 0, kFrameBytes - n);
                in = padded;
            }
            int16_t *target = n < kFrameBytes ? pcm : out + start * 2;
            Word16 outLen = G722_FRAME_SAMPLES;
            const Word16 status = G722_Decoder_Proc(in, G722_FRAME_BYTES, target, &outLen, &param);
            if (status != G722_OK) return detail::fail(status, "G722_Decoder_Proc failed");
            if (target == pcm) std::memcpy(out + start * 2, pcm, n * 2 * sizeof(int16_t));
        }
        return Result{G722_OK, count * 2, nullptr};
    }

    G722_Decoder_Param make_param(Mode mode, unsigned char erased) const {
        return G722_Decoder_Param{state_.get(), G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE,
                                  static_cast<unsigned char>(mode), erased};
    }

    std::unique_ptr<detail::DecoderBuffer> state_;
};

#ifdef G722_HPP_BANK
/// Many independent channels coded side by side by the channel bank (g722_bank.h), one frame
/// of each per call: the same bits as an Encoder and a Decoder per channel. Each channel holds
/// an encoder and a decoder, both as newly made when the channel is added; channels are added
/// and removed at any frame, by handle. Frames may be partial (the end of a stream) and lost,
/// as with Encoder::encode_frame() and Decoder::decode_frame().
///
/// Every frame of a call gets its own status, checked before anything is coded: a failed
/// frame changes nothing of its channel or output, the others proceed. Only add() allocates;
/// encode() and decode() allocate nothing. Movable, not copyable; one thread at a time.
///
///   g722::Bank bank;
///   std::vector<g722::Bank::Channel> calls;  // one per stream
///   for (int i = 0; i < 200; ++i) calls.push_back(bank.add());
///   std::vector<g722::Bank::DecodeFrame> frames;
///   for (size_t i = 0; i < calls.size(); ++i)  // each 10 ms
///       frames.push_back({calls[i], code[i], 80, pcm[i], lost[i], g722::Mode::k64});
///   if (bank.decode(frames.data(), frames.size()) != 0) ...  // see frames[i].status
class Bank {
public:
    /// A channel's handle, from add(). A removed channel's handle is refused from then on, also
    /// once its place is reused.
    struct Channel {
        std::uint32_t index = UINT32_MAX;  ///< place in the bank
        std::uint32_t generation = 0;      ///< which use of that place
        /// Same channel.
        /// \param a one handle
        /// \param b the other handle
        /// \return true when both name the same use of the same place
        friend bool operator==(Channel a, Channel b) noexcept {
            return a.index == b.index && a.generation == b.generation;
        }
        /// Different channels.
        /// \param a one handle
        /// \param b the other handle
        /// \return true when they name different channels
        friend bool operator!=(Channel a, Channel b) noexcept { return !(a == b); }
    };

    /// One channel's frame to encode: `count` samples (1 to 160; fewer than 160 are padded
    /// with silence) into 80 bytes at `out`.
    struct EncodeFrame {
        Channel channel;                    ///< the channel coding it
        const int16_t *samples = nullptr;   ///< `count` samples
        std::size_t count = kFrameSamples;  ///< 1 to 160
        uint8_t *out = nullptr;             ///< 80 bytes
        int status = G722_OK;               ///< written by encode()
    };

    /// One channel's frame to decode: `count` code bytes (1 to 80; fewer are padded with zeros
    /// and only their own samples written) into count * 2 samples at `out`, or concealed when
    /// `lost` (bytes then not read, may be null).
    struct DecodeFrame {
        Channel channel;                  ///< the channel decoding it
        const uint8_t *bytes = nullptr;   ///< `count` bytes
        std::size_t count = kFrameBytes;  ///< 1 to 80
        int16_t *out = nullptr;           ///< count * 2 samples
        bool lost = false;                ///< conceal the frame
        Mode mode = Mode::k64;            ///< decoding rate of this frame
        int status = G722_OK;             ///< written by decode()
    };

    /// An empty bank.
    Bank() = default;
    /// Takes the other bank's channels (their handles stay valid, for this bank).
    Bank(Bank &&) noexcept = default;
    /// Drops this bank's channels and takes the other's.
    /// \return this bank
    Bank &operator=(Bank &&) noexcept = default;
    /// Not copyable: a channel's state is one stream's history.
    Bank(const Bank &) = delete;
    /// Not copyable.
    Bank &operator=(const Bank &) = delete;

    /// Adds a channel with a new encoder and a new decoder (allocates; on failure the bank is
    /// unchanged).
    /// \return the new channel's handle
    Channel add() {
        // Room first, so that a failed allocation changes nothing, and so that the coding calls
        // and remove() never allocate.
        std::unique_ptr<Slot> fresh(free_.empty() ? new Slot : nullptr);
        const std::size_t places = slots_.size() + (fresh ? 1 : 0);
        slots_.reserve(places);
        free_.reserve(places);
        encodeJobs_.reserve(live_ + 1);
        decodeJobs_.reserve(live_ + 1);
        jobSlots_.reserve(live_ + 1);
        std::uint32_t index;
        if (fresh) {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back(std::move(fresh));
        } else {
            index = free_.back();
            free_.pop_back();
        }
        Slot &slot = *slots_[index];
        slot.live = true;
        ++live_;
        reset_slot(slot);
        return Channel{index, slot.generation};
    }

    /// Removes a channel; its handle is refused from then on.
    /// \param channel the channel's handle
    /// \return true when removed; false (nothing done) for a handle that is not in the bank
    bool remove(Channel channel) noexcept {
        Slot *slot = find(channel);
        if (!slot) return false;
        slot->live = false;
        ++slot->generation;
        --live_;
        free_.push_back(channel.index);
        return true;
    }

    /// Whether a channel is in the bank.
    /// \param channel the channel's handle
    /// \return true while the channel is in the bank
    bool contains(Channel channel) const noexcept { return find(channel) != nullptr; }

    /// Channels in the bank.
    /// \return the number of channels added and not removed
    std::size_t size() const noexcept { return live_; }

    /// Starts a channel's encoder and decoder afresh.
    /// \param channel the channel's handle
    /// \return G722_OK, or G722_ERR_PARAM (nothing done) for a handle that is not in the bank
    int reset(Channel channel) noexcept {
        Slot *slot = find(channel);
        if (!slot) return G722_ERR_PARAM;
        reset_slot(*slot);
        return G722_OK;
    }

    /// Encodes the n frames, each on its own channel. Each frame's status: G722_ERR_PARAM for a
    /// channel not in the bank, a channel named twice in the call (the later frames) or a count
    /// out of range; G722_ERR_NULL for a null buffer.
    /// \param frames the frames; each one's status is written
    /// \param n the number of frames
    /// \return the number of frames that failed (0 when all succeeded), or -1 when frames is
    ///         null and n is not 0
    int encode(EncodeFrame *frames, std::size_t n) noexcept {
        if (n != 0 && !frames) return -1;
        const std::uint64_t stamp = ++stamp_;
        encodeJobs_.clear();
        jobSlots_.clear();
        int failed = 0;
        for (std::size_t i = 0; i < n; ++i) {
            EncodeFrame &frame = frames[i];
            Slot *slot = claim(frame.channel, stamp);
            frame.status = !slot ? G722_ERR_PARAM
                           : frame.count == 0 || frame.count > kFrameSamples ? G722_ERR_PARAM
                           : !frame.samples || !frame.out                   ? G722_ERR_NULL
                                                                            : G722_OK;
            if (frame.status != G722_OK) {
                ++failed;
                continue;
            }
            const int16_t *in = frame.samples;
            if (frame.count < kFrameSamples) {
                std::memset(slot->samples, 0, sizeof slot->samples);
                std::memcpy(slot->samples, frame.samples, frame.count * sizeof(int16_t));
                in = slot->samples;
            }
            slot->outLen = G722_FRAME_BYTES;
            slot->frame = i;
            jobSlots_.push_back(slot);
            encodeJobs_.push_back(G722_Bank_Encode_Job{&slot->encoder, in, G722_FRAME_SAMPLES,
                                                       frame.out, &slot->outLen, G722_OK});
        }
        if (!encodeJobs_.empty())
            G722_Bank_Encode(encodeJobs_.data(), static_cast<int>(encodeJobs_.size()));
        for (std::size_t j = 0; j < encodeJobs_.size(); ++j) {
            const int status = encodeJobs_[j].status;
            frames[jobSlots_[j]->frame].status = status;
            failed += status != G722_OK;
        }
        return failed;
    }

    /// Decodes or conceals the n frames, each on its own channel. Each frame's status:
    /// G722_ERR_PARAM for a channel not in the bank, a channel named twice in the call (the
    /// later frames), a count or mode out of range; G722_ERR_NULL for a null output, or null
    /// bytes of a frame that is not lost.
    /// \param frames the frames; each one's status is written
    /// \param n the number of frames
    /// \return the number of frames that failed (0 when all succeeded), or -1 when frames is
    ///         null and n is not 0
    int decode(DecodeFrame *frames, std::size_t n) noexcept {
        if (n != 0 && !frames) return -1;
        const std::uint64_t stamp = ++stamp_;
        decodeJobs_.clear();
        jobSlots_.clear();
        int failed = 0;
        for (std::size_t i = 0; i < n; ++i) {
            DecodeFrame &frame = frames[i];
            Slot *slot = claim(frame.channel, stamp);
            frame.status = !slot ? G722_ERR_PARAM
                           : frame.count == 0 || frame.count > kFrameBytes ? G722_ERR_PARAM
                           : !valid(frame.mode)                          ? G722_ERR_PARAM
                           : !frame.out || (!frame.bytes && !frame.lost) ? G722_ERR_NULL
                                                                         : G722_OK;
            if (frame.status != G722_OK) {
                ++failed;
                continue;
            }
            const uint8_t *in = frame.bytes;
            if (frame.lost) {
                in = slot->bytes;  // not read, but must be valid
            } else if (frame.count < kFrameBytes) {
                // A short last frame is padded; its padding only affects output that is dropped.
                std::memset(slot->bytes, 0, sizeof slot->bytes);
                std::memcpy(slot->bytes, frame.bytes, frame.count);
                in = slot->bytes;
            }
            slot->decoder.mode = static_cast<unsigned char>(frame.mode);
            slot->decoder.frameErased = frame.lost ? 1 : 0;
            slot->outLen = G722_FRAME_SAMPLES;
            slot->frame = i;
            jobSlots_.push_back(slot);
            decodeJobs_.push_back(G722_Bank_Decode_Job{
                &slot->decoder, in, G722_FRAME_BYTES,
                frame.count < kFrameBytes ? slot->pcm : frame.out, &slot->outLen, G722_OK});
        }
        if (!decodeJobs_.empty())
            G722_Bank_Decode(decodeJobs_.data(), static_cast<int>(decodeJobs_.size()));
        for (std::size_t j = 0; j < decodeJobs_.size(); ++j) {
            const Slot &slot = *jobSlots_[j];
            DecodeFrame &frame = frames[slot.frame];
            frame.status = decodeJobs_[j].status;
            failed += frame.status != G722_OK;
            if (frame.status == G722_OK && decodeJobs_[j].out == slot.pcm)
                std::memcpy(frame.out, slot.pcm, frame.count * 2 * sizeof(int16_t));
        }
        return failed;
    }

    /// Channels coded side by side on this machine; for information only, any number of
    /// channels works.
    /// \return 16 with AVX2, 1 on the portable path
    static int lanes() noexcept { return G722_Bank_Lanes(); }

private:
    // A channel: its states and records, and room for a padded partial frame.
    struct Slot {
        detail::DecoderBuffer decoderState;
        detail::EncoderBuffer encoderState;
        G722_Decoder_Param decoder{};
        G722_Encoder_Param encoder{};
        unsigned char bytes[G722_FRAME_BYTES] = {};
        int16_t samples[G722_FRAME_SAMPLES] = {};
        int16_t pcm[G722_FRAME_SAMPLES] = {};
        Word16 outLen = 0;
        std::size_t frame = 0;       // index of its frame in the current call
        std::uint64_t stamp = 0;     // the last call that named it
        std::uint32_t generation = 0;
        bool live = false;
    };

    static void reset_slot(Slot &slot) noexcept {
        slot.encoder = G722_Encoder_Param{slot.encoderState.bytes, G722_ENCODER_STATE_BYTES,
                                          G722_ENCODER_PARAM_SIZE};
        slot.decoder = G722_Decoder_Param{slot.decoderState.bytes, G722_DECODER_STATE_BYTES,
                                          G722_DECODER_PARAM_SIZE, G722_MODE_64K, 0};
        G722_Encoder_Init(&slot.encoder);  // cannot fail: the buffers are the bank's own
        G722_Decoder_Init(&slot.decoder);
    }

    Slot *find(Channel channel) const noexcept {
        if (channel.index >= slots_.size()) return nullptr;
        Slot *slot = slots_[channel.index].get();
        return slot->live && slot->generation == channel.generation ? slot : nullptr;
    }

    // The channel's slot for this call, or null when unknown or already named in the call.
    Slot *claim(Channel channel, std::uint64_t stamp) noexcept {
        Slot *slot = find(channel);
        if (!slot || slot->stamp == stamp) return nullptr;
        slot->stamp = stamp;
        return slot;
    }

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::uint32_t> free_;
    std::vector<G722_Bank_Encode_Job> encodeJobs_;
    std::vector<G722_Bank_Decode_Job> decodeJobs_;
    std::vector<Slot *> jobSlots_;  // the channel of each job of the current call
    std::size_t live_ = 0;
    std::uint64_t stamp_ = 0;
};

/// One stream for decode_streams(): the arguments of Decoder::decode_stream(), and its status.
struct DecodeStream {
    const uint8_t *bytes = nullptr;  ///< `count` code bytes
    std::size_t count = 0;           ///< any number of bytes; the last frame may be partial
    const uint8_t *lost = nullptr;   ///< `lostCount` loss flags (not 0: conceal that frame)
    std::size_t lostCount = 0;       ///< 0 (none lost) or frames_for_bytes(count)
    int16_t *out = nullptr;          ///< count * 2 samples
    std::size_t capacity = 0;        ///< samples available at `out`
    Mode mode = Mode::k64;           ///< decoding rate of the whole stream
    int status = G722_OK;            ///< written by decode_streams()
};

/// One stream for encode_streams(): the arguments of Encoder::encode_stream(), and its status.
struct EncodeStream {
    const int16_t *samples = nullptr;  ///< `count` samples
    std::size_t count = 0;             ///< any number of samples; the last frame may be partial
    uint8_t *out = nullptr;            ///< frames_for_samples(count) * 80 bytes
    std::size_t capacity = 0;          ///< bytes available at `out`
    int status = G722_OK;              ///< written by encode_streams()
};

/// Decodes each of the n streams with a decoder of its own, as newly made, the streams side
/// by side through a Bank: each gets the samples that Decoder().decode_stream() gives it. A
/// refused stream gets its status (as try_decode_stream() would) and nothing is written for
/// it; the others proceed. Allocates (one channel a stream).
/// \param streams the streams; each one's status is written
/// \param n the number of streams
/// \return the number of streams that failed (0 when all succeeded), or -1 when streams is
///         null and n is not 0
inline int decode_streams(DecodeStream *streams, std::size_t n) {
    if (n != 0 && !streams) return -1;
    Bank bank;
    std::vector<Bank::Channel> channels(n);
    std::size_t frames = 0;
    int failed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        DecodeStream &s = streams[i];
        s.status = detail::check_decode_stream(s.bytes, s.count, s.lost, s.lostCount, s.out,
                                               s.capacity, s.mode)
                       .status;
        failed += s.status != G722_OK;
        if (s.status != G722_OK || s.count == 0) continue;
        channels[i] = bank.add();
        frames = std::max(frames, frames_for_bytes(s.count));
    }
    std::vector<Bank::DecodeFrame> batch;
    batch.reserve(bank.size());
    std::vector<std::size_t> owner;
    owner.reserve(bank.size());
    for (std::size_t f = 0; f < frames; ++f) {
        batch.clear();
        owner.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const DecodeStream &s = streams[i];
            const std::size_t start = f * kFrameBytes;
            if (s.status != G722_OK || start >= s.count) continue;
            const bool lost = s.lostCount != 0 && s.lost[f];
            batch.push_back(Bank::DecodeFrame{channels[i], s.bytes ? s.bytes + start : nullptr,
                                              std::min(kFrameBytes, s.count - start),
                                              s.out + start * 2, lost, s.mode, G722_OK});
            owner.push_back(i);
        }
        if (bank.decode(batch.data(), batch.size()) == 0) continue;
        for (std::size_t j = 0; j < batch.size(); ++j)  // not expected after the checks
            if (batch[j].status != G722_OK) {
                streams[owner[j]].status = batch[j].status;
                ++failed;
            }
    }
    return failed;
}

/// Encodes each of the n streams with an encoder of its own, as newly made, side by side
/// through a Bank: each gets the bytes that Encoder().encode_stream() gives it (a partial last
/// frame padded with silence). A refused stream gets its status and nothing is written for
/// it; the others proceed. Allocates (one channel a stream).
/// \param streams the streams; each one's status is written
/// \param n the number of streams
/// \return the number of streams that failed (0 when all succeeded), or -1 when streams is
///         null and n is not 0
inline int encode_streams(EncodeStream *streams, std::size_t n) {
    if (n != 0 && !streams) return -1;
    Bank bank;
    std::vector<Bank::Channel> channels(n);
    std::size_t frames = 0;
    int failed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        EncodeStream &s = streams[i];
        s.status = detail::check_encode_stream(s.samples, s.count, s.out, s.capacity).status;
        failed += s.status != G722_OK;
        if (s.status != G722_OK || s.count == 0) continue;
        channels[i] = bank.add();
        frames = std::max(frames, frames_for_samples(s.count));
    }
    std::vector<Bank::EncodeFrame> batch;
    batch.reserve(bank.size());
    std::vector<std::size_t> owner;
    owner.reserve(bank.size());
    for (std::size_t f = 0; f < frames; ++f) {
        batch.clear();
        owner.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const EncodeStream &s = streams[i];
            const std::size_t start = f * kFrameSamples;
            if (s.status != G722_OK || start >= s.count) continue;
            batch.push_back(Bank::EncodeFrame{channels[i], s.samples + start,
                                              std::min(kFrameSamples, s.count - start),
                                              s.out + f * kFrameBytes, G722_OK});
            owner.push_back(i);
        }
        if (bank.encode(batch.data(), batch.size()) == 0) continue;
        for (std::size_t j = 0; j < batch.size(); ++j)  // not expected after the checks
            if (batch[j].status != G722_OK) {
                streams[owner[j]].status = batch[j].status;
                ++failed;
            }
    }
    return failed;
}
#endif  // G722_HPP_BANK

}  // namespace g722

#endif  // G722_HPP
