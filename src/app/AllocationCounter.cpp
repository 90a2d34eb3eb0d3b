#include "app/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#elif defined(__APPLE__)
#include <malloc/malloc.h>
#else
#include <malloc.h>
#endif

// The process report counts allocations and frees, which no allocator keeps for us: the
// global operators are replaced here, every unaligned form, so no new of the runtime ever
// meets a delete of ours. The aligned forms stay paired with each other as the runtime
// provides them. Only the window program links this, and never a sanitizer build: there the
// sanitizer's own operators must stay, or a new[] freed by delete would go unseen.

namespace {

std::atomic<std::uint64_t> gAllocations{0};
std::atomic<std::uint64_t> gFrees{0};
std::atomic<std::uint64_t> gBytesAllocated{0};
std::atomic<std::uint64_t> gBytesFreed{0};

std::size_t usableSize(void* block) {
#if defined(_WIN32)
    return _msize(block);
#elif defined(__APPLE__)
    return malloc_size(block);
#else
    return malloc_usable_size(block);
#endif
}

void* allocate(std::size_t size) {
    if (size == 0) {
        size = 1;
    }
    for (;;) {
        if (void* block = std::malloc(size)) {
            gAllocations.fetch_add(1, std::memory_order_relaxed);
            gBytesAllocated.fetch_add(usableSize(block), std::memory_order_relaxed);
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void release(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    gFrees.fetch_add(1, std::memory_order_relaxed);
    gBytesFreed.fetch_add(usableSize(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}

void* operator new[](std::size_t size) {
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}

void operator delete(void* block) noexcept {
    release(block);
}

void operator delete[](void* block) noexcept {
    release(block);
}

void operator delete(void* block, std::size_t) noexcept {
    release(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}

namespace varnel::allocations {

processreport::AllocationCounts snapshot() {
    processreport::AllocationCounts counts;
    // Frees first: a block freed between the two reads can then never show as freed but
    // not allocated.
    counts.frees = gFrees.load(std::memory_order_relaxed);
    counts.bytesFreed = gBytesFreed.load(std::memory_order_relaxed);
    counts.allocations = gAllocations.load(std::memory_order_relaxed);
    counts.bytesAllocated = gBytesAllocated.load(std::memory_order_relaxed);
    if (counts.frees > counts.allocations) {
        counts.frees = counts.allocations;
    }
    if (counts.bytesFreed > counts.bytesAllocated) {
        counts.bytesFreed = counts.bytesAllocated;
    }
    return counts;
}

}  // namespace varnel::allocations
