#include "kernels/row_placement.h"

#include <cstring>

#include "kernels/kernels.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>
#endif

namespace meps {

namespace {

// A pixel is one 4-byte store whose fourth byte the next pixel overwrites;
// the last takes three bytes, so that nothing is written past the row.
void LookUpTriplesPlain(const uint8_t* from, std::size_t count, const WidePalette& palette,
                        uint8_t* to) {
  if (count == 0) return;
  std::size_t i = 0;
  for (; i + 1 < count; ++i) std::memcpy(to + 3 * i, &palette[from[i]], 4);
  std::memcpy(to + 3 * i, &palette[from[i]], 3);
}

void InvertBytesPlain(const uint8_t* from, std::size_t count, uint8_t* to) {
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, from + i, 8);
    word = ~word;
    std::memcpy(to + i, &word, 8);
  }
  for (; i < count; ++i) to[i] = static_cast<uint8_t>(~from[i]);
}

#ifdef MEPS_X86_KERNELS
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
  LookUpTriplesPlain(from + i, count - i, palette, to + 3 * i);
}

[[gnu::target("avx2")]] void InvertBytesAvx2(const uint8_t* from, std::size_t count, uint8_t* to) {
  const __m256i ones = _mm256_set1_epi8(-1);
  std::size_t i = 0;
  for (; count - i >= 32; i += 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_xor_si256(in, ones));
  }
  InvertBytesPlain(from + i, count - i, to + i);
}
#endif

}  // namespace

WidePalette Widened(const std::array<uint8_t, 3 * 256>& palette) {
  WidePalette wide{};
  for (std::size_t e = 0; e < wide.size(); ++e) std::memcpy(&wide[e], &palette[3 * e], 3);
  return wide;
}

void LookUpTriples(const uint8_t* from, std::size_t count, const WidePalette& palette,
                   uint8_t* to) {
#ifdef MEPS_X86_KERNELS
  if (Kernels().isa >= Isa::Avx2) return LookUpTriplesAvx2(from, count, palette, to);
#endif
  LookUpTriplesPlain(from, count, palette, to);
}

void InvertBytes(const uint8_t* from, std::size_t count, uint8_t* to) {
#ifdef MEPS_X86_KERNELS
  if (Kernels().isa >= Isa::Avx2) return InvertBytesAvx2(from, count, to);
#endif
  InvertBytesPlain(from, count, to);
}

}  // namespace meps
