/*
 * Replaces the global scalar and array operator new and delete with versions that store each
 * block's size in a header. Relaxed atomics track the bytes held, the peak and the number of
 * successful allocations. An optional ceiling makes allocations fail once the held bytes would
 * pass it. AllocationScope takes a baseline at construction, resets the peak, sets a ceiling
 * relative to that baseline and clears the ceiling when destroyed; PeakBytes and Allocations
 * report against the baseline.
 */
#include "support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace nurak::testing {

namespace {

// Each block carries its size in front, so that delete knows what it frees;
// the header keeps the alignment malloc gives.
constexpr size_t kHeader = alignof(std::max_align_t);

// Bytes currently allocated, not counting headers.
std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};
std::atomic<uint64_t> calls{0};
// Upper bound on held bytes; 0 means no limit.
std::atomic<size_t> ceiling{0};

void* Allocate(size_t n) {
    const size_t limit = ceiling.load(std::memory_order_relaxed);
    // The check comes before malloc. For example, a ceiling of 1500 with 1400 held refuses a
    // request of 200, and the throwing operator new then raises bad_alloc.
    if (limit != 0 && held.load(std::memory_order_relaxed) + n > limit) return nullptr;
    // Guards n + kHeader against wrapping past SIZE_MAX.
    if (n > SIZE_MAX - kHeader) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = n;
    calls.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the old total, so n is added back to give the new total.
    const size_t now = held.fetch_add(n, std::memory_order_relaxed) + n;
    size_t top = peak.load(std::memory_order_relaxed);
    // On a failed exchange top is reloaded; the loop ends once the peak is at least now.
    while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
    }
    return block + kHeader;
}

void Release(void* p) {
    if (!p) return;
    // Steps back to the header written by Allocate to find the size to subtract.
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    held.fetch_sub(*reinterpret_cast<size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

size_t AllocatedBytes() {
    return held.load();
}
size_t PeakAllocatedBytes() {
    return peak.load();
}
uint64_t AllocationCount() {
    return calls.load();
}
void ResetAllocationPeak() {
    // After this, the peak measures only growth from the current level.
    peak.store(held.load());
}
void SetAllocationCeiling(size_t bytes) {
    ceiling.store(bytes);
}

AllocationScope::AllocationScope(size_t limit) : base_(AllocatedBytes()), countBase_(AllocationCount()) {
    ResetAllocationPeak();
    // The ceiling is absolute, so the limit is added to the baseline.
    if (limit != 0) SetAllocationCeiling(base_ + limit);
}

AllocationScope::~AllocationScope() {
    SetAllocationCeiling(0);
}

size_t AllocationScope::PeakBytes() const {
    const size_t top = PeakAllocatedBytes();
    // Returns 0 when the peak never rose above the baseline.
    return top > base_ ? top - base_ : 0;
}

uint64_t AllocationScope::Allocations() const {
    return AllocationCount() - countBase_;
}

}  // namespace nurak::testing

// The replaced global allocation functions. The aligned forms keep their
// defaults, which pair with each other and are not counted.
void* operator new(size_t n) {
    // Only allocations that succeed are counted, because Allocate returns before incrementing on
    // failure.
    if (void* p = nurak::testing::Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = nurak::testing::Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return nurak::testing::Allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return nurak::testing::Allocate(n);
}
void operator delete(void* p) noexcept {
    nurak::testing::Release(p);
}
void operator delete[](void* p) noexcept {
    nurak::testing::Release(p);
}
// The sized forms ignore the passed size and use the stored header.
void operator delete(void* p, size_t) noexcept {
    nurak::testing::Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    nurak::testing::Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    nurak::testing::Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    nurak::testing::Release(p);
}
