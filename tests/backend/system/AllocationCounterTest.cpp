#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/AllocationCounter.h"
#include "backend/system/ProcessReport.h"

namespace varnel {
namespace {

// Stores through here make the blocks escape, so the compiler cannot drop a new and its delete.
const void* volatile gEscaped = nullptr;

TEST(AllocationCounter, CountsEveryFormOfNewAndDeleteInTheReport) {
    processreport::setAllocationCounter(&allocations::snapshot);
    const auto before = processreport::gather();
    auto kept = std::make_unique<std::vector<std::unique_ptr<int>>>();
    for (int i = 0; i < 100; ++i) {
        kept->push_back(std::make_unique<int>(i));
    }
    auto block = std::make_unique<char[]>(1 << 20);
    int* unthrown = new (std::nothrow) int(7);
    gEscaped = kept->back().get();
    gEscaped = block.get();
    gEscaped = unthrown;
    const auto held = processreport::gather();
    kept.reset();
    block.reset();
    delete unthrown;
    const auto after = processreport::gather();
    processreport::setAllocationCounter(nullptr);

    EXPECT_GE(held.allocations, before.allocations + 102);
    EXPECT_GE(held.totalAllocatedBytes, before.totalAllocatedBytes + (1 << 20));
    EXPECT_GE(held.heapObjects + (held.frees - before.frees), before.heapObjects + 102);
    EXPECT_GE(after.frees, held.frees + 102);
    EXPECT_EQ(after.heapObjects, after.allocations - after.frees);
    EXPECT_LE(after.allocatedBytes, after.totalAllocatedBytes);
}

}  // namespace
}  // namespace varnel
