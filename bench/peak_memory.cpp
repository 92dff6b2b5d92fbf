/*
 * Replaces the global operator new and delete so that blocks are counted by their requested size,
 * in atomics that threads may share. Release reads back the size that Allocate stored in front of
 * the block. A reset takes the bytes now in use as both baseline and peak, and PeakMemory gives
 * the rise since then.
 */
#include "bench/peak_memory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in front, kept at the strictest alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_baseline{0};

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = g_inUse += size;
  std::size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
  // has stored one as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  g_inUse -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void ResetPeakMemory() {
  g_baseline = g_inUse.load();
  g_peak = g_baseline.load();
}

std::size_t PeakMemory() {
  return g_peak.load() - g_baseline.load();
}

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* pointer) noexcept {
  Release(pointer);
}
void operator delete[](void* pointer) noexcept {
  Release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  Release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  Release(pointer);
}
