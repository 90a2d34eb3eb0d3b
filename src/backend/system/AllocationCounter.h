#pragma once

#include <cstdint>

namespace varnel::allocations {

// Counts of the program's global operator new and delete since the start. The replaced
// operators live in AllocationCounter.cpp; referencing snapshot() links them in.
struct Counts {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    std::uint64_t bytesAllocated = 0;  // in all, freed ones included
    std::uint64_t bytesFreed = 0;
};

Counts snapshot();

}  // namespace varnel::allocations
