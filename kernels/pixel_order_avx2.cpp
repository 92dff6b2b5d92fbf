// The pixel orders for AVX2.
#include <array>

#include "kernels/pixel_order.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>

namespace {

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

}  // namespace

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
  SwapRedAndBluePortable(pixels + i, bytes - i);
}

// Eight values widened to the channel's byte of eight pixels, merged with
// the pixels' other bytes.
[[gnu::target("avx2")]] void SpreadChannelAvx2(const uint8_t* values, int32_t count,
                                               int32_t channel, uint8_t* pixels) {
  const int shift = 8 * channel;
  const __m256i keep = _mm256_set1_epi32(~(0xFF << shift));
  int32_t i = 0;
  for (; count - i >= 8; i += 8) {
    const __m256i wide =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + i)));
    auto* target = reinterpret_cast<__m256i*>(pixels + 4 * i);
    const __m256i others = _mm256_and_si256(_mm256_loadu_si256(target), keep);
    _mm256_storeu_si256(target,
                        _mm256_or_si256(others, _mm256_sll_epi32(wide, _mm_cvtsi32_si128(shift))));
  }
  SpreadChannelPortable(values + i, count - i, channel, pixels + 4 * i);
}

#endif
