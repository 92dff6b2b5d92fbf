// The row placement for AVX2.
#include "kernels/row_placement.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>

// Eight pixels a step: their entries gathered as dwords from the palette
// widened to four bytes, then packed to 24 bytes: each 128-bit lane's four
// pixels to 12 bytes, and the lanes joined.
[[gnu::target("avx2")]] void LookUpTriplesAvx2(const uint8_t* from, std::size_t count,
                                               const WidePalette& palette, uint8_t* to) {
  const auto* entries = reinterpret_cast<const int*>(palette.data());
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t i = 0;
  // 32 bytes written for 24: the step needs 11 more pixels' room.
  for (; count - i >= 11; i += 8) {
    const __m256i indices =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i)));
    const __m256i pixels = _mm256_i32gather_epi32(entries, indices, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 3 * i),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack), join));
  }
  LookUpTriplesPortable(from + i, count - i, palette, to + 3 * i);
}

[[gnu::target("avx2")]] void InvertBytesAvx2(const uint8_t* from, std::size_t count, uint8_t* to) {
  const __m256i ones = _mm256_set1_epi8(-1);
  std::size_t i = 0;
  for (; count - i >= 32; i += 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_xor_si256(in, ones));
  }
  InvertBytesPortable(from + i, count - i, to + i);
}

#endif
