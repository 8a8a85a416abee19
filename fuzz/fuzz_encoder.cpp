// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: a byte stream drives checked sequences of Encoder_Init / Encoder_Proc calls,
// each encoded frame also decoded by a companion decoder whose band states must stay equal.
#include <cstdio>
#include <cstdlib>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string failure = g722fuzz::run_encoder_case(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz_encoder: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
