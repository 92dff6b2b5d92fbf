// The instruction sets the filter's inner loops are built for. The widest
// this processor runs is chosen at start; every kernel gives the same
// results, so tests may choose each in turn.
#pragma once

#include <cstdint>

// x86-64 builds carry AVX2 loops beside the portable ones, built through
// per-function target attributes and run only where the processor has them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MEPS_X86_KERNELS 1
#endif

enum class Kernel : uint8_t { Portable, Avx2 };

// False, changing nothing, when this processor cannot run kernel.
bool SelectKernel(Kernel kernel);
Kernel SelectedKernel();
