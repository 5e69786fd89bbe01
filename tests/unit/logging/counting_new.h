// A global operator new that counts allocations; link counting_new.cpp to use it.
#pragma once

namespace logging::testing {

// The number of allocations through operator new since the program started.
long allocationCount();

}  // namespace logging::testing
