#pragma once

#include "backend/system/ProcessReport.h"

namespace varnel::allocations {

// Counts of the program's global operator new and delete since the start, for the process
// report. The replaced operators live in AllocationCounter.cpp; referencing snapshot() links
// them in, so only a program that registers it with processreport::setAllocationCounter
// gets them.
processreport::AllocationCounts snapshot();

}  // namespace varnel::allocations
