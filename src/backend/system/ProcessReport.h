#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace varnel::processreport {

// The figures of one report, gathered at one moment.
struct Figures {
    std::string runtimeName;     // "C++"
    std::string runtimeVersion;  // the compiler and standard library the program was built with
    std::string os;              // "linux", "windows", "darwin", …
    std::string arch;            // "amd64", "arm64", …
    int cpus = 1;
    int tasks = 1;
    std::time_t now = 0;

    std::uint64_t allocatedBytes = 0;
    std::uint64_t totalAllocatedBytes = 0;
    std::uint64_t systemBytes = 0;
    std::uint64_t heapAllocatedBytes = 0;
    std::uint64_t heapSystemBytes = 0;
    std::uint64_t heapIdleBytes = 0;
    std::uint64_t heapInUseBytes = 0;
    std::uint64_t stackInUseBytes = 0;
    std::uint64_t heapObjects = 0;
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;

    // No garbage collector: these stay at zero, the last cycle at the Unix epoch.
    std::uint64_t collections = 0;
    std::time_t lastCollection = 0;
    std::uint64_t nextCollectionBytes = 0;
    double collectionCpuFraction = 0;
    std::chrono::nanoseconds collectionPause{0};
};

// Counts of the program's global operator new and delete since the start.
struct AllocationCounts {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    std::uint64_t bytesAllocated = 0;  // in all, freed ones included
    std::uint64_t bytesFreed = 0;
};

// No allocator keeps these counts, so only a program that replaces its global operators
// has them: it registers its counter here at start. Without one, the allocation and free
// counts and the heap object count read 0.
using AllocationCounter = AllocationCounts (*)();
void setAllocationCounter(AllocationCounter counter);

// "windows", "linux", "darwin", …: the operating system's short lower-case name.
const char* operatingSystemName();

Figures gather();

std::string render(const Figures& figures);

// 0s, 45ns, 250µs, 1.5ms, 2.5s, 1m30s, 1h0m0s.
std::string durationText(std::chrono::nanoseconds duration);

// 2024-05-01 09:03:07 in local time.
std::string localDateTime(std::time_t moment);

}  // namespace varnel::processreport
