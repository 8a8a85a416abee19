// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the SIP and SDP readers and the call assembly (calls/); the input format
// and the checks are in sip_harness.h.
#include <cstdio>
#include <cstdlib>

#include "sip_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string failure = g722fuzz::run_sip_case(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz_sip: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
