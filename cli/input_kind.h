// SPDX-License-Identifier: Apache-2.0
// What a file handed to `decode` is, by its first bytes: raw G.722 has no header, so anything
// that starts with a known container's signature is not raw G.722.
#ifndef G722_CLI_INPUT_KIND_H
#define G722_CLI_INPUT_KIND_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace g722cli {

enum class InputKind { RawG722, Wav, Flac, Ogg, Pcap };

// The kind of a stream from its first bytes (at least 12 of them when the stream has them).
InputKind sniff_input(const uint8_t *bytes, size_t size);

// "a WAV audio file", "a pcap packet capture", ...
std::string input_kind_name(InputKind kind);

// Throws CliError (runtime) for an input `decode` does not take, saying what the file is and
// what to run instead. A pcap or pcapng file given to decode by name goes to the capture
// decoder instead; this refuses one on standard input, a pipe, or in a batch.
void check_decode_input(const std::string &path, InputKind kind);

}  // namespace g722cli

#endif
