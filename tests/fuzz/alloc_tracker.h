// Replaces the global allocation functions of a test program to record the peak of live heap
// bytes while tracking is on. Include in exactly one source file of the program.
#pragma once

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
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

inline void note_alloc(void* p) {
    const long long now = AllocTracker::live += static_cast<long long>(malloc_usable_size(p));
    long long prev = AllocTracker::peak.load();
    while (now > prev && !AllocTracker::peak.compare_exchange_weak(prev, now)) {
    }
}

inline void* tracked_alloc(std::size_t n) noexcept {
    void* p = std::malloc(n ? n : 1);
    if (p) note_alloc(p);
    return p;
}

inline void* tracked_alloc(std::size_t n, std::align_val_t al) noexcept {
    void* p = nullptr;
    const auto align = std::max(static_cast<std::size_t>(al), sizeof(void*));
    if (::posix_memalign(&p, align, n ? n : 1) != 0) return nullptr;
    note_alloc(p);
    return p;
}

template <class... Align>
void* tracked_alloc_or_throw(std::size_t n, Align... al) {
    void* p = tracked_alloc(n, al...);
    if (!p) throw std::bad_alloc();
    return p;
}

inline void tracked_free(void* p) noexcept {
    if (!p) return;
    AllocTracker::live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace zarn::fuzz

// Every form of the replaceable functions: a form left to the library would allocate or free
// with the library's own function, and a block would then be freed by the other side (the
// address sanitizer stops on that, for std::stable_sort's nothrow buffer).
void* operator new(std::size_t n) {
    return zarn::fuzz::tracked_alloc_or_throw(n);
}
void* operator new[](std::size_t n) {
    return zarn::fuzz::tracked_alloc_or_throw(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return zarn::fuzz::tracked_alloc(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return zarn::fuzz::tracked_alloc(n);
}
void* operator new(std::size_t n, std::align_val_t al) {
    return zarn::fuzz::tracked_alloc_or_throw(n, al);
}
void* operator new[](std::size_t n, std::align_val_t al) {
    return zarn::fuzz::tracked_alloc_or_throw(n, al);
}
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    return zarn::fuzz::tracked_alloc(n, al);
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    return zarn::fuzz::tracked_alloc(n, al);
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
void operator delete(void* p, const std::nothrow_t&) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    zarn::fuzz::tracked_free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    zarn::fuzz::tracked_free(p);
}
