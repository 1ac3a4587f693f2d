#pragma once

// Counts the bytes a program holds through operator new, with a peak and an
// optional ceiling. Link tests/support/alloc_counter.cpp into the program: it
// replaces the global operator new and delete. malloc calls of C code are not
// seen.

#include <cstddef>
#include <cstdint>

namespace nurak::testing {

size_t AllocatedBytes();      // held now
size_t PeakAllocatedBytes();  // most held since the last ResetAllocationPeak
uint64_t AllocationCount();   // calls of operator new so far
void ResetAllocationPeak();   // the peak becomes what is held now
// Allocations that would take the bytes held past `bytes` throw std::bad_alloc;
// 0 lifts the ceiling. Keeps a runaway allocation from taking the machine.
void SetAllocationCeiling(size_t bytes);

// The peak of the bytes held above what was held at construction, with a
// ceiling of `ceiling` bytes above that for as long as it lives (0: none).
class AllocationScope {
  public:
    explicit AllocationScope(size_t ceiling = 0);
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    size_t PeakBytes() const;
    uint64_t Allocations() const;

  private:
    size_t base_;
    uint64_t countBase_;
};

}  // namespace nurak::testing
