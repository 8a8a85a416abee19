// SPDX-License-Identifier: Apache-2.0
// The two code paths of the frame kernels: a portable one that needs only the architecture's
// baseline, and on x86-64 an AVX2 one compiled from the same source with a target attribute.
// The choice is made per call from the processor-feature word that the compiler's runtime
// fills when the library is loaded; the library itself writes nothing. Both paths give the
// same output bit for bit. G722_PORTABLE_ONLY (CMake option) builds the portable path only.
#pragma once

// G722_FLATTEN on a path's frame function inlines the whole frame body into it, so that the
// body is compiled for that function's target.
#if defined(__GNUC__)
#define G722_ALWAYS_INLINE [[gnu::always_inline]] inline
#define G722_FLATTEN __attribute__((flatten))
#else
#define G722_ALWAYS_INLINE inline
#define G722_FLATTEN
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(G722_PORTABLE_ONLY)
#define G722_AVX2_PATH 1
#define G722_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define G722_AVX2_PATH 0
#endif

namespace g722 {

// True when the AVX2 path is built in and the processor (and its OS) can run it.
inline bool avx2_path_active() {
#if G722_AVX2_PATH
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace g722
