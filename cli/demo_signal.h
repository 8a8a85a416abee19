// SPDX-License-Identifier: Apache-2.0
// The demo's built-in speech-like signal at 16 kHz: voiced segments with a moving pitch and
// moving formants, unvoiced noise, and pauses. Generated, the same on every run.
#ifndef G722_CLI_DEMO_SIGNAL_H
#define G722_CLI_DEMO_SIGNAL_H

#include <cstdint>
#include <vector>

namespace g722cli {

std::vector<int16_t> make_demo_signal();

}  // namespace g722cli

#endif
