/*
 * Holds the process-wide kernel choice in one atomic, which starts as the best this processor
 * supports and changes only through SelectKernel.
 */
#include "support/kernels.h"

#include <atomic>

namespace {

Kernel BestKernel() {
#ifdef MEPS_X86_KERNELS
  // Static initialisation may run before the runtime's own detection.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Kernel::Avx2;
#endif
  return Kernel::Portable;
}

std::atomic<Kernel> g_kernel{BestKernel()};

}  // namespace

bool SelectKernel(Kernel kernel) {
  if (kernel == Kernel::Avx2 && BestKernel() != Kernel::Avx2) return false;
  // Relaxed order suffices because the value publishes no other data.
  g_kernel.store(kernel, std::memory_order_relaxed);
  return true;
}

Kernel SelectedKernel() {
  return g_kernel.load(std::memory_order_relaxed);
}
