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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#if __cplusplus >= 202002L && __has_include(<span>)
#include <span>
#define G722_HPP_SPAN 1
#endif

#include "g722_api.h"

namespace g722 {

constexpr std::size_t kFrameSamples = G722_FRAME_SAMPLES;  ///< samples per 10 ms frame (16 kHz)
constexpr std::size_t kFrameBytes = G722_FRAME_BYTES;      ///< code bytes per 10 ms frame

/// Decoding rate: 6, 5 or 4 bits of each lower-band code are used.
enum class Mode : unsigned char {
    k64 = G722_MODE_64K,  ///< 64 kbit/s
    k56 = G722_MODE_56K,  ///< 56 kbit/s
    k48 = G722_MODE_48K,  ///< 48 kbit/s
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
    if (status != G722_OK)
        throw Error(status, std::string("g722: ") + call + " failed with status " +
                                std::to_string(status));
}

inline void require(bool ok, int status, const char *what) {
    if (!ok) throw Error(status, std::string("g722: ") + what);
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

    /// Encodes `count` samples (a multiple of 160) into count / 2 bytes at `out`.
    /// \param samples the samples, 16-bit at 16 kHz
    /// \param count the number of samples, a multiple of 160
    /// \param out where the code bytes go
    /// \param capacity the bytes available at out, at least count / 2
    /// \return the number of bytes written
    std::size_t encode(const int16_t *samples, std::size_t count, uint8_t *out,
                       std::size_t capacity) {
        detail::require(state_ != nullptr, G722_ERR_NULL, "encode on a moved-from encoder");
        detail::require(count % kFrameSamples == 0, G722_ERR_PARAM,
                        "encode: the samples are not a whole number of 160-sample frames");
        detail::require(capacity >= count / 2, G722_ERR_PARAM, "encode: the output is too small");
        detail::require(count == 0 || (samples && out), G722_ERR_NULL, "encode: null buffer");
        G722_Encoder_Param param = make_param();
        for (std::size_t f = 0; f < count / kFrameSamples; ++f) {
            Word16 outLen = G722_FRAME_BYTES;
            detail::check(G722_Encoder_Proc(samples + f * kFrameSamples, G722_FRAME_SAMPLES,
                                            out + f * kFrameBytes, &outLen, &param),
                          "G722_Encoder_Proc");
        }
        return count / 2;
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

    /// Decodes `count` bytes (a multiple of 80) into count * 2 samples at `out`.
    /// \param bytes the code bytes
    /// \param count the number of bytes, a multiple of 80
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least count * 2
    /// \param mode the decoding rate for these frames
    /// \return the number of samples written
    std::size_t decode(const uint8_t *bytes, std::size_t count, int16_t *out,
                       std::size_t capacity, Mode mode = Mode::k64) {
        detail::require(state_ != nullptr, G722_ERR_NULL, "decode on a moved-from decoder");
        detail::require(count % kFrameBytes == 0, G722_ERR_PARAM,
                        "decode: the bytes are not a whole number of 80-byte frames");
        detail::require(capacity / 2 >= count, G722_ERR_PARAM, "decode: the output is too small");
        detail::require(valid(mode), G722_ERR_PARAM, "decode: mode out of range");
        detail::require(count == 0 || (bytes && out), G722_ERR_NULL, "decode: null buffer");
        G722_Decoder_Param param = make_param(mode, 0);
        for (std::size_t f = 0; f < count / kFrameBytes; ++f) {
            Word16 outLen = G722_FRAME_SAMPLES;
            detail::check(G722_Decoder_Proc(bytes + f * kFrameBytes, G722_FRAME_BYTES,
                                            out + f * kFrameSamples, &outLen, &param),
                          "G722_Decoder_Proc");
        }
        return count * 2;
    }

    /// Conceals `frames` lost frames: 160 samples each at `out`.
    /// \param frames the number of lost frames
    /// \param out where the samples go
    /// \param capacity the samples available at out, at least frames * 160
    /// \return the number of samples written
    std::size_t conceal(std::size_t frames, int16_t *out, std::size_t capacity) {
        detail::require(state_ != nullptr, G722_ERR_NULL, "conceal on a moved-from decoder");
        detail::require(capacity / kFrameSamples >= frames, G722_ERR_PARAM,
                        "conceal: the output is too small");
        detail::require(frames == 0 || out, G722_ERR_NULL, "conceal: null buffer");
        G722_Decoder_Param param = make_param(Mode::k64, 1);
        const unsigned char unread[G722_FRAME_BYTES] = {};  // an erased frame's bytes are not read
        for (std::size_t f = 0; f < frames; ++f) {
            Word16 outLen = G722_FRAME_SAMPLES;
            detail::check(G722_Decoder_Proc(unread, G722_FRAME_BYTES, out + f * kFrameSamples,
                                            &outLen, &param),
                          "G722_Decoder_Proc");
        }
        return frames * kFrameSamples;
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
#endif

private:
    explicit Decoder(const detail::DecoderBuffer &from) : state_(new detail::DecoderBuffer(from)) {}

    static bool valid(Mode mode) {
        return mode == Mode::k64 || mode == Mode::k56 || mode == Mode::k48;
    }

    G722_Decoder_Param make_param(Mode mode, unsigned char erased) const {
        return G722_Decoder_Param{state_.get(), G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE,
                                  static_cast<unsigned char>(mode), erased};
    }

    std::unique_ptr<detail::DecoderBuffer> state_;
};

}  // namespace g722

#endif  // G722_HPP
