// SPDX-License-Identifier: Apache-2.0
// The heap a benchmark program has in use and its peak, counted by its own operator new
// (heap_counter.cpp, linked into the program that wants the figures).
#ifndef G722_BENCH_HEAP_COUNTER_H
#define G722_BENCH_HEAP_COUNTER_H

#include <atomic>
#include <cstddef>

extern std::atomic<size_t> heapNow, heapPeak;

#endif
