// Replaces the global allocation functions of a test program to record the peak of live heap
// bytes while tracking is on. Include in exactly one source file of the program.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace zarn::fuzz {

struct AllocTracker {
    static inline std::atomic<long long> live{0};
    static inline std::atomic<long long> peak{0};
    static void reset() { peak = live.load(); }
    static long long peak_above(long long base) { return peak.load() - base; }
};

inline void* tracked_alloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const long long now = AllocTracker::live += static_cast<long long>(malloc_usable_size(p));
    long long prev = AllocTracker::peak.load();
    while (now > prev && !AllocTracker::peak.compare_exchange_weak(prev, now)) {
    }
    return p;
}

inline void tracked_free(void* p) noexcept {
    if (!p) return;
    AllocTracker::live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace zarn::fuzz

void* operator new(std::size_t n) {
    return zarn::fuzz::tracked_alloc(n);
}
void* operator new[](std::size_t n) {
    return zarn::fuzz::tracked_alloc(n);
}
void operator delete(void* p) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete[](void* p) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    zarn::fuzz::tracked_free(p);
}
