/*
 * Computes, for one row of bytes, the four PNG predictions and the sum of magnitudes of each, then
 * writes out the version with the least sum behind its type byte. Each FilterRange variant fills
 * one block of scratch per candidate and adds to a shared Sums, and WriteLeast reads both once the
 * whole row is covered. The vector paths split a row into a plain head, a vector middle and a
 * plain tail, so the scalar and vector arithmetic must agree byte for byte. FilterBest picks the
 * path by processor; nothing but that choice outlives a call.
 */
#include "writers/png_filters.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace meps {

namespace {

// Scratch holds this many blocks of context.bytes each, while Sums has one slot more, for None.
constexpr std::size_t kCandidates = 4;  // Sub, Up, Average, Paeth: None is the row itself

// Picks whichever of a, b and c lies nearest a + b - c, ties going to a, then b. For a = 10, b =
// 20, c = 12 the distances are 8, 2 and 6, so b is taken.
uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// A filtered byte taken as signed, as libpng's heuristic weighs it.
uint64_t Magnitude(uint8_t v) {
  // 255 stands for -1 and weighs 1; 128 weighs 128, the most a byte can.
  return v < 128 ? v : 256u - v;
}

using Sums = std::array<uint64_t, kCandidates + 1>;  // by RowFilter

// Filters bytes [begin, end) of the row with every candidate into
// outs[k] (Sub first), adding the magnitudes to sums.
void FilterRange(const RowContext& context, std::size_t begin, std::size_t end, uint8_t* outs,
                 Sums& sums) {
  const uint8_t* row = context.row;
  const uint8_t* above = context.above;
  const std::size_t step = context.pixelBytes;
  for (std::size_t i = begin; i < end; ++i) {
    const int x = row[i];
    // The first pixel has nothing to its left, so a and c count as 0 there; the test also keeps i
    // - step from wrapping below zero.
    const int a = i >= step ? row[i - step] : 0;
    const int b = above[i];
    const int c = i >= step ? above[i - step] : 0;
    // The casts keep each difference modulo 256, which a decoder undoes by adding modulo 256. The
    // average is taken in int, so a + b keeps its ninth bit: 200 and 100 give 150.
    const std::array<uint8_t, kCandidates> filtered = {
        static_cast<uint8_t>(x - a), static_cast<uint8_t>(x - b),
        static_cast<uint8_t>(x - (a + b) / 2), static_cast<uint8_t>(x - PaethPredictor(a, b, c))};
    sums[0] += Magnitude(static_cast<uint8_t>(x));
    for (std::size_t k = 0; k < kCandidates; ++k) {
      outs[k * context.bytes + i] = filtered[k];
      sums[k + 1] += Magnitude(filtered[k]);
    }
  }
}

// libpng keeps the first filter of the least sum, in the order of the
// filter types.
void WriteLeast(const RowContext& context, const Sums& sums, const uint8_t* outs, uint8_t* out) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < sums.size(); ++k) {
    // Strictly less, so a tie stays with the lower filter type: an all-zero row under an all-zero
    // row has five sums of 0 and gets None.
    if (sums[k] < sums[best]) best = k;
  }
  out[0] = static_cast<uint8_t>(best);
  // None has no block in outs, so filter type k sits in block k - 1.
  const uint8_t* chosen = best == 0 ? context.row : outs + (best - 1) * context.bytes;
  std::memcpy(out + 1, chosen, context.bytes);
}

#if defined(__SSE2__)

__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  // Works bit by bit, so each mask byte must be all ones or all zeros.
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

__m128i Abs16(__m128i v) {
  // SSE2 has a signed 16-bit maximum but no absolute value. The inputs here stay within 510 of
  // zero, so the negation can't overflow.
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Where the predictor is a, and where b rather than c, for 8 pixels'
// bytes widened to 16 bits; as 0 or -1 words.
void PaethMasks(__m128i a, __m128i b, __m128i c, __m128i& useA, __m128i& useB) {
  const __m128i pa = Abs16(_mm_sub_epi16(b, c));
  const __m128i pb = Abs16(_mm_sub_epi16(a, c));
  // (b - c) + (a - c) is a + b - 2c, the third distance of the scalar rule.
  const __m128i pc = Abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
  // There is no less-or-equal compare, so pa <= pb and pa <= pc is made as neither being greater;
  // this keeps ties on a, as in PaethPredictor.
  useA = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                          _mm_set1_epi16(-1));
  useB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
}

__m128i Paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  __m128i useALow, useBLow, useAHigh, useBHigh;
  // Interleaving with zero widens the bytes unsigned, giving the differences the room that 8 bits
  // lack.
  PaethMasks(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero),
             useALow, useBLow);
  PaethMasks(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero),
             useAHigh, useBHigh);
  // Signed saturation leaves 0 and -1 as they are, so word masks become byte masks in the original
  // order.
  const __m128i useA = _mm_packs_epi16(useALow, useAHigh);
  const __m128i useB = _mm_packs_epi16(useBLow, useBHigh);
  return Select(useA, a, Select(useB, b, c));
}

// The sum of magnitudes of 16 bytes, in the two halves of the result.
__m128i Magnitudes16(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  // The unsigned minimum of v and -v is the magnitude: 255 against 1 gives 1. The sum of
  // differences from zero then adds up each group of 8 bytes into a 64-bit lane.
  return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

uint64_t Total(__m128i halves) {
  return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}

// Bytes [begin, end) 16 at a time; begin is at least a pixel in.
void FilterRange16(const RowContext& context, std::size_t begin, std::size_t end, uint8_t* outs,
                   Sums& sums) {
  const uint8_t* row = context.row;
  const uint8_t* above = context.above;
  const std::size_t step = context.pixelBytes;
  __m128i totals[kCandidates + 1] = {};
  const auto load = [](const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  // end - begin must be a multiple of 16, or the last load and store would run past end.
  for (std::size_t i = begin; i < end; i += 16) {
    const __m128i x = load(row + i);
    // The left neighbours come from the unfiltered row, not from results, so 16 bytes can be done
    // at once even when a pixel is narrower than that.
    const __m128i a = load(row + i - step);
    const __m128i b = load(above + i);
    const __m128i c = load(above + i - step);
    // _mm_avg_epu8 rounds up where PNG rounds down; the two differ by one just when a + b is odd,
    // which is when the low bits of a and b differ. For 3 and 4 it gives 4, less 1 is 3.
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
    const __m128i filtered[kCandidates] = {_mm_sub_epi8(x, a), _mm_sub_epi8(x, b),
                                           _mm_sub_epi8(x, _mm_sub_epi8(_mm_avg_epu8(a, b), odd)),
                                           _mm_sub_epi8(x, Paeth16(a, b, c))};
    totals[0] = _mm_add_epi64(totals[0], Magnitudes16(x));
    for (std::size_t k = 0; k < kCandidates; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outs + k * context.bytes + i), filtered[k]);
      totals[k + 1] = _mm_add_epi64(totals[k + 1], Magnitudes16(filtered[k]));
    }
  }
  // Adds to what is there, since the head of the row has already been counted in sums.
  for (std::size_t k = 0; k <= kCandidates; ++k) sums[k] += Total(totals[k]);
}

// The same arithmetic in 32-byte vectors. AVX2's unpacks and packs work
// within each 16-byte lane, so the bytes come back in their order.
[[gnu::target("avx2")]] __m256i Select32(__m256i mask, __m256i ifSet, __m256i ifClear) {
  // The blend looks at the top bit of each mask byte, which is enough for masks of 0 or -1.
  return _mm256_blendv_epi8(ifClear, ifSet, mask);
}

// The target attribute allows AVX2 instructions in this function alone, so the rest still runs on
// processors without them.
[[gnu::target("avx2")]] void PaethMasks32(__m256i a, __m256i b, __m256i c, __m256i& useA,
                                          __m256i& useB) {
  const __m256i pa = _mm256_abs_epi16(_mm256_sub_epi16(b, c));
  const __m256i pb = _mm256_abs_epi16(_mm256_sub_epi16(a, c));
  const __m256i pc =
      _mm256_abs_epi16(_mm256_add_epi16(_mm256_sub_epi16(b, c), _mm256_sub_epi16(a, c)));
  useA =
      _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc)),
                          _mm256_set1_epi16(-1));
  useB = _mm256_andnot_si256(_mm256_cmpgt_epi16(pb, pc), _mm256_set1_epi16(-1));
}

[[gnu::target("avx2")]] __m256i Paeth32(__m256i a, __m256i b, __m256i c) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i useALow, useBLow, useAHigh, useBHigh;
  PaethMasks32(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero),
               _mm256_unpacklo_epi8(c, zero), useALow, useBLow);
  PaethMasks32(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero),
               _mm256_unpackhi_epi8(c, zero), useAHigh, useBHigh);
  // The low unpacks took bytes 0-7 and 16-23, the high ones 8-15 and 24-31; packing lane by lane
  // puts the masks back in step with a, b and c.
  const __m256i useA = _mm256_packs_epi16(useALow, useAHigh);
  const __m256i useB = _mm256_packs_epi16(useBLow, useBHigh);
  return Select32(useA, a, Select32(useB, b, c));
}

// The sum of magnitudes of 32 bytes, in the four quarters of the result.
[[gnu::target("avx2")]] __m256i Magnitudes32(__m256i v) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_sad_epu8(_mm256_min_epu8(v, _mm256_sub_epi8(zero, v)), zero);
}

[[gnu::target("avx2")]] uint64_t Total32(__m256i quarters) {
  // Folds the upper two sums onto the lower two, leaving the pair that Total expects.
  return Total(
      _mm_add_epi64(_mm256_castsi256_si128(quarters), _mm256_extracti128_si256(quarters, 1)));
}

[[gnu::target("avx2")]] __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Bytes [begin, end) 32 at a time; begin is at least a pixel in.
[[gnu::target("avx2")]] void FilterRange32(const RowContext& context, std::size_t begin,
                                           std::size_t end, uint8_t* outs, Sums& sums) {
  const uint8_t* row = context.row;
  const uint8_t* above = context.above;
  const std::size_t step = context.pixelBytes;
  __m256i totals[kCandidates + 1] = {};
  // As in FilterRange16, the range must be whole vectors, here of 32 bytes.
  for (std::size_t i = begin; i < end; i += 32) {
    const __m256i x = Load32(row + i);
    const __m256i a = Load32(row + i - step);
    const __m256i b = Load32(above + i);
    const __m256i c = Load32(above + i - step);
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
    const __m256i filtered[kCandidates] = {
        _mm256_sub_epi8(x, a), _mm256_sub_epi8(x, b),
        _mm256_sub_epi8(x, _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd)),
        _mm256_sub_epi8(x, Paeth32(a, b, c))};
    totals[0] = _mm256_add_epi64(totals[0], Magnitudes32(x));
    for (std::size_t k = 0; k < kCandidates; ++k) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs + k * context.bytes + i), filtered[k]);
      totals[k + 1] = _mm256_add_epi64(totals[k + 1], Magnitudes32(filtered[k]));
    }
  }
  for (std::size_t k = 0; k <= kCandidates; ++k) sums[k] += Total32(totals[k]);
}

using VectorRange = void (*)(const RowContext&, std::size_t, std::size_t, uint8_t*, Sums&);

// The first pixel has no left neighbour, and the vectors start after it;
// the bytes after the last whole vector take the plain rule.
void FilterBestInVectors(const RowContext& context, uint8_t* out, uint8_t* scratch,
                         std::size_t width, VectorRange range) {
  const std::size_t begin = std::min(context.pixelBytes, context.bytes);
  // A row of 100 bytes with 3-byte pixels and a width of 16 has begin 3 and end 3 + 96 = 99,
  // leaving byte 99 to the plain rule. If less than a vector remains, end equals begin and range
  // does nothing.
  const std::size_t end = begin + (context.bytes - begin) / width * width;
  Sums sums{};
  FilterRange(context, 0, begin, scratch, sums);
  range(context, begin, end, scratch, sums);
  FilterRange(context, end, context.bytes, scratch, sums);
  WriteLeast(context, sums, scratch, out);
}

#endif

}  // namespace

void FilterBestPlain(const RowContext& context, uint8_t* out, uint8_t* scratch) {
  Sums sums{};
  FilterRange(context, 0, context.bytes, scratch, sums);
  WriteLeast(context, sums, scratch, out);
}

#if defined(__SSE2__)

void FilterBestSse2(const RowContext& context, uint8_t* out, uint8_t* scratch) {
  FilterBestInVectors(context, out, scratch, 16, FilterRange16);
}

void FilterBestAvx2(const RowContext& context, uint8_t* out, uint8_t* scratch) {
  FilterBestInVectors(context, out, scratch, 32, FilterRange32);
}

bool ProcessorHasAvx2() {
  // Needed if this runs before the program's constructors have; repeating it later does no harm.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

#endif

void FilterBest(const RowContext& context, uint8_t* out, uint8_t* scratch) {
#if defined(__SSE2__)
  // Probed on the first call and kept; initialising a local static is thread-safe, which matters
  // as bands are filtered on several threads.
  static const bool avx2 = ProcessorHasAvx2();
  (avx2 ? FilterBestAvx2 : FilterBestSse2)(context, out, scratch);
#else
  FilterBestPlain(context, out, scratch);
#endif
}

}  // namespace meps
