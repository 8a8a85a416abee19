// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: a byte stream drives checked sequences of Decoder_Init / Decoder_Proc calls.
#include <cstdio>
#include <cstdlib>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string failure = g722fuzz::run_decoder_case(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz_decoder: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
