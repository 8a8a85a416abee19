// SPDX-License-Identifier: Apache-2.0
// Run-time proof of the no-overflow claims of the fast forms. Where a fast form drops a
// saturation because the value cannot leave its range, it states the claim with G722_CLAIM;
// a checked build (CMake option G722_CHECKED, on in the sanitizer preset) aborts when a
// claim fails, so the argument in the comment is also a test. Otherwise it costs nothing.
#pragma once

#if defined(G722_CHECKED)
#include <cstdlib>
#define G722_CLAIM(cond) ((cond) ? static_cast<void>(0) : std::abort())
#else
#define G722_CLAIM(cond) static_cast<void>(0)
#endif
