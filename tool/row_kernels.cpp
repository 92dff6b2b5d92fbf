#include "tool/row_kernels.h"

#include <cstring>

#include "platform/kernels.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>
#endif

namespace meps {

namespace {

void ReverseTriplesPlain(const uint8_t* from, std::size_t count, uint8_t* to) {
  for (std::size_t i = 0; i < 3 * count; i += 3) {
    to[i] = from[i + 2];
    to[i + 1] = from[i + 1];
    to[i + 2] = from[i];
  }
}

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
// Eight pixels (24 bytes) a step: the dwords are spread so that each
// 128-bit lane holds four whole pixels, each lane's triples reversed by a
// shuffle, and the lanes joined again. A step reads and writes 32 bytes,
// so it runs only where that many remain; the plain loop does the rest.
[[gnu::target("avx2")]] void ReverseTriplesAvx2(const uint8_t* from, std::size_t count,
                                                uint8_t* to) {
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i reverse = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1,  //
                                           2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
  const std::size_t bytes = 3 * count;
  std::size_t i = 0;
  for (; bytes - i >= 32; i += 24) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    const __m256i lanes = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(in, spread), reverse);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_permutevar8x32_epi32(lanes, join));
  }
  ReverseTriplesPlain(from + i, count - i / 3, to + i);
}

// Eight pixels a step: their entries gathered as dwords from the palette
// widened to four bytes, then packed to 24 bytes as ReverseTriplesAvx2
// joins its lanes.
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

void ReverseTriples(const uint8_t* from, std::size_t count, uint8_t* to) {
#ifdef MEPS_X86_KERNELS
  if (SelectedKernel() == Kernel::Avx2) return ReverseTriplesAvx2(from, count, to);
#endif
  ReverseTriplesPlain(from, count, to);
}

void LookUpTriples(const uint8_t* from, std::size_t count, const WidePalette& palette,
                   uint8_t* to) {
#ifdef MEPS_X86_KERNELS
  if (SelectedKernel() == Kernel::Avx2) return LookUpTriplesAvx2(from, count, palette, to);
#endif
  LookUpTriplesPlain(from, count, palette, to);
}

void InvertBytes(const uint8_t* from, std::size_t count, uint8_t* to) {
#ifdef MEPS_X86_KERNELS
  if (SelectedKernel() == Kernel::Avx2) return InvertBytesAvx2(from, count, to);
#endif
  InvertBytesPlain(from, count, to);
}

}  // namespace meps
