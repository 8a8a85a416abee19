// SPDX-License-Identifier: Apache-2.0
// The program's operator new and delete, counting the heap in use and its peak.
#include "heap_counter.h"

#include <cstdlib>
#include <new>

// A header before each block holds its size.
std::atomic<size_t> heapNow{0}, heapPeak{0};
constexpr size_t kHeader = 16;

void *counted_new(size_t size) {
    auto *block = static_cast<unsigned char *>(std::malloc(size + kHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<size_t *>(block) = size;
    const size_t now = heapNow.fetch_add(size) + size;
    size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {}
    return block + kHeader;
}

// The blocks come from malloc whatever the caller's new was.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void counted_delete(void *p) noexcept {
    if (!p) return;
    auto *block = static_cast<unsigned char *>(p) - kHeader;
    heapNow.fetch_sub(*reinterpret_cast<size_t *>(block));
    std::free(block);
}

void *operator new(size_t size) { return counted_new(size); }
void *operator new[](size_t size) { return counted_new(size); }
void operator delete(void *p) noexcept { counted_delete(p); }
void operator delete[](void *p) noexcept { counted_delete(p); }
void operator delete(void *p, size_t) noexcept { counted_delete(p); }
void operator delete[](void *p, size_t) noexcept { counted_delete(p); }
