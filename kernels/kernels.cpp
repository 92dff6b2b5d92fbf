#include "kernels/kernels.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kernels/hex_decode.h"
#include "kernels/pixel_order.h"
#include "kernels/row_placement.h"

namespace {

constexpr KernelTable kPortable{.name = "portable",
                                .isa = Isa::Portable,
                                .decodeHex = DecodeHexPortable,
                                .swapRedAndBlue = SwapRedAndBluePortable,
                                .spreadChannel = SpreadChannelPortable,
                                .lookUpTriples = LookUpTriplesPortable,
                                .invertBytes = InvertBytesPortable};

#ifdef MEPS_X86_KERNELS
// The processors before AVX2: the hex decoder's shuffles in 16-byte
// vectors, the pixel orders and row placement portable.
constexpr KernelTable kSsse3{.name = "ssse3",
                             .isa = Isa::Ssse3,
                             .decodeHex = DecodeHexSsse3,
                             .swapRedAndBlue = SwapRedAndBluePortable,
                             .spreadChannel = SpreadChannelPortable,
                             .lookUpTriples = LookUpTriplesPortable,
                             .invertBytes = InvertBytesPortable};
constexpr KernelTable kAvx2{.name = "avx2",
                            .isa = Isa::Avx2,
                            .decodeHex = DecodeHexAvx2,
                            .swapRedAndBlue = SwapRedAndBlueAvx2,
                            .spreadChannel = SpreadChannelAvx2,
                            .lookUpTriples = LookUpTriplesAvx2,
                            .invertBytes = InvertBytesAvx2};
// The pixel orders and row placement gain nothing from wider vectors: they
// keep AVX2's.
constexpr KernelTable kAvx512{.name = "avx512",
                              .isa = Isa::Avx512,
                              .decodeHex = DecodeHexAvx512,
                              .swapRedAndBlue = SwapRedAndBlueAvx2,
                              .spreadChannel = SpreadChannelAvx2,
                              .lookUpTriples = LookUpTriplesAvx2,
                              .invertBytes = InvertBytesAvx2};
#endif

struct Supported {
  std::array<const KernelTable*, 4> tables{};
  std::size_t count = 0;
};

Supported FindSupported() {
  Supported found;
  found.tables[found.count++] = &kPortable;
#ifdef MEPS_X86_KERNELS
  // Static initialisation may run before the runtime's own detection.
  __builtin_cpu_init();
  // Every table past the portable one counts digits with popcnt, which all
  // processors with AVX2 have, and those with SSSE3 from 2008 on.
  if (!__builtin_cpu_supports("ssse3") || !__builtin_cpu_supports("popcnt")) return found;
  found.tables[found.count++] = &kSsse3;
  if (!__builtin_cpu_supports("avx2")) return found;
  found.tables[found.count++] = &kAvx2;
  // Its decoder masks with BZHI, which a virtual machine may hide while it
  // shows AVX-512.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("bmi2")) {
    found.tables[found.count++] = &kAvx512;
  }
#endif
  return found;
}

const Supported& SupportedTables() {
  static const Supported supported = FindSupported();
  return supported;
}

// The portable table until the choice below runs, so that nothing can see
// no table at all.
constinit std::atomic<const KernelTable*> g_kernels{&kPortable};

// Chooses the table as the library loads.
const bool g_chosen = [] {
  g_kernels.store(&ChosenKernelTable(std::getenv("MEPS_KERNELS")), std::memory_order_relaxed);
  return true;
}();

}  // namespace

const KernelTable& ChosenKernelTable(const char* request) {
  const std::span<const KernelTable* const> tables = SupportedKernelTables();
  for (const KernelTable* table : tables) {
    if (request != nullptr && std::strcmp(request, table->name) == 0) return *table;
  }
  return *tables.back();
}

const KernelTable& Kernels() {
  return *g_kernels.load(std::memory_order_relaxed);
}

std::span<const KernelTable* const> SupportedKernelTables() {
  return {SupportedTables().tables.data(), SupportedTables().count};
}

void UseKernels(const KernelTable& table) {
  g_kernels.store(&table, std::memory_order_relaxed);
}
