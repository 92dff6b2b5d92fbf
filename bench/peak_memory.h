// The most memory held through operator new since the last reset, above
// what was held then: the filter's own memory, as the benchmarks call it
// in process.
#pragma once

#include <cstddef>

void ResetPeakMemory();
std::size_t PeakMemory();
