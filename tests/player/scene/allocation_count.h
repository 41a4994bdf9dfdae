// Counts the calls of the global operator new (replaced for the whole test program in
// allocation_count.cpp) while an AllocationCount is alive.
#pragma once

class AllocationCount {
public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  // Allocations since construction.
  long Since() const;

private:
  long m_start;
};
