#include "tool/freed_memory.h"

#include <malloc.h>

namespace meps {

void KeepFreedMemory() {
  // The most glibc serves from its heaps.
  constexpr int kLargestFromHeap = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kLargestFromHeap);
  mallopt(M_TRIM_THRESHOLD, 16 * kLargestFromHeap);
}

}  // namespace meps
