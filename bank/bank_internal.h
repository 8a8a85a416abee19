// SPDX-License-Identifier: Apache-2.0
// The bank with its path chosen by the caller, for the tests: lanes = false runs every
// channel through the single-channel functions, lanes = true uses the lane kernels (only
// where lanes_available()).
#pragma once

#include "g722_bank.h"

namespace g722 {

int bank_decode(G722_Bank_Decode_Job *jobs, int n, bool lanes);
int bank_encode(G722_Bank_Encode_Job *jobs, int n, bool lanes);

}  // namespace g722
