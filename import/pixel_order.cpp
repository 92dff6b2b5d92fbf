#include "import/pixel_order.h"

#include <array>
#include <utility>

#include "platform/kernels.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>
#endif

namespace {

void SwapRedAndBluePlain(uint8_t* pixels, int32_t bytes) {
  for (int32_t i = 0; i + 3 <= bytes; i += 3) std::swap(pixels[i], pixels[i + 2]);
}

#ifdef MEPS_X86_KERNELS
// Sixteen pixels are 48 bytes, three vectors; each output vector gathers its
// bytes from the input vectors through one shuffle each.
using ShuffleMask = std::array<int8_t, 16>;

constexpr int SwappedSource(int byte) {
  const int channel = byte % 3;
  return channel == 0 ? byte + 2 : channel == 2 ? byte - 2 : byte;
}

// Lanes of output vector `to` that come from input vector `from`; other
// lanes are cleared (bit 7 set).
constexpr ShuffleMask MaskFor(int to, int from) {
  ShuffleMask mask{};
  for (int lane = 0; lane < 16; ++lane) {
    const int source = SwappedSource(16 * to + lane);
    mask[static_cast<std::size_t>(lane)] =
        source / 16 == from ? static_cast<int8_t>(source % 16) : int8_t{-128};
  }
  return mask;
}

[[gnu::target("avx2")]] __m128i Shuffle(__m128i vector, int to, int from) {
  static constexpr std::array<std::array<ShuffleMask, 3>, 3> kMasks = {{
      {MaskFor(0, 0), MaskFor(0, 1), MaskFor(0, 2)},
      {MaskFor(1, 0), MaskFor(1, 1), MaskFor(1, 2)},
      {MaskFor(2, 0), MaskFor(2, 1), MaskFor(2, 2)},
  }};
  const ShuffleMask& mask = kMasks[static_cast<std::size_t>(to)][static_cast<std::size_t>(from)];
  return _mm_shuffle_epi8(vector, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data())));
}

[[gnu::target("avx2")]] void SwapRedAndBlueAvx2(uint8_t* pixels, int32_t bytes) {
  int32_t i = 0;
  for (; bytes - i >= 48; i += 48) {
    auto* chunk = reinterpret_cast<__m128i*>(pixels + i);
    const __m128i a = _mm_loadu_si128(chunk);
    const __m128i b = _mm_loadu_si128(chunk + 1);
    const __m128i c = _mm_loadu_si128(chunk + 2);
    // Each output vector draws on its neighbours only.
    _mm_storeu_si128(chunk, _mm_or_si128(Shuffle(a, 0, 0), Shuffle(b, 0, 1)));
    _mm_storeu_si128(chunk + 1, _mm_or_si128(_mm_or_si128(Shuffle(a, 1, 0), Shuffle(b, 1, 1)),
                                             Shuffle(c, 1, 2)));
    _mm_storeu_si128(chunk + 2, _mm_or_si128(Shuffle(b, 2, 1), Shuffle(c, 2, 2)));
  }
  SwapRedAndBluePlain(pixels + i, bytes - i);
}
#endif

}  // namespace

void SwapRedAndBlue(uint8_t* pixels, int32_t bytes) {
#ifdef MEPS_X86_KERNELS
  if (SelectedKernel() == Kernel::Avx2) return SwapRedAndBlueAvx2(pixels, bytes);
#endif
  SwapRedAndBluePlain(pixels, bytes);
}
