// The hex decoder for AVX2: 64 bytes of text sifted at a time, as two
// halves of 32.
#include <cstring>

#include "kernels/hex_decode.h"
#include "kernels/hex_decode_staged.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>

namespace {

struct Avx2Ops {
  static constexpr int32_t kBlock = 64;
  static constexpr int32_t kHalf = 32;

  // 0xFF for each byte that is no hexadecimal digit.
  [[gnu::target("avx2,popcnt")]] static __m256i NotHex(__m256i text) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(text, 4), nibble);
    // A byte is a digit when the classes its high and low nibbles allow
    // meet: 1 for 0-9 (high nibble 3), 2 for A-F and a-f (4 and 6). Bytes
    // of 0x80 and more find 0 in the low table.
    const __m256i highClass =
        _mm256_shuffle_epi8(_mm256_setr_epi8(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                            high);
    const __m256i lowClass =
        _mm256_shuffle_epi8(_mm256_setr_epi8(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0,  //
                                             1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0),
                            text);
    return _mm256_cmpeq_epi8(_mm256_and_si256(highClass, lowClass), _mm256_setzero_si256());
  }

  [[gnu::target("avx2,popcnt")]] static uint64_t Gather(const uint8_t* text, int32_t n,
                                                        uint8_t* to) {
    return GatherHalves<Avx2Ops>(text, n, to);
  }

  [[gnu::target("avx2,popcnt")]] static uint32_t GatherHalf(const uint8_t* text, int32_t n,
                                                            uint8_t* to) {
    __m256i bytes;
    if (n == kHalf) {
      bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    } else {
      // The end of the text: zeros, which are no digits, fill the half.
      uint8_t padded[kHalf] = {};
      std::memcpy(padded, text, static_cast<std::size_t>(n));
      bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(padded));
    }
    const uint32_t digits = ~static_cast<uint32_t>(_mm256_movemask_epi8(NotHex(bytes)));
    if (digits == ~uint32_t{0}) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
      return digits;
    }
    const __m128i low = _mm256_castsi256_si128(bytes);
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    to = CompressEight(low, digits & 0xFF, to);
    to = CompressEight(_mm_srli_si128(low, 8), digits >> 8 & 0xFF, to);
    to = CompressEight(high, digits >> 16 & 0xFF, to);
    CompressEight(_mm_srli_si128(high, 8), digits >> 24, to);
    return digits;
  }

  // Sixteen bytes from 32 digits, one per 16-bit lane.
  [[gnu::target("avx2,popcnt")]] static __m256i Pairs(const uint8_t* digits) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits));
    const __m256i letters =
        _mm256_and_si256(_mm256_cmpgt_epi8(text, _mm256_set1_epi8('9')), _mm256_set1_epi8(9));
    const __m256i values = _mm256_add_epi8(_mm256_and_si256(text, _mm256_set1_epi8(0x0F)), letters);
    // High digit times 16 plus low digit.
    return _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
  }

  [[gnu::target("avx2,popcnt")]] static void Pack(const uint8_t* digits, int32_t bytes,
                                                  uint8_t* out) {
    int32_t i = 0;
    for (; bytes - i >= 32; i += 32) {
      const __m256i packed = _mm256_packus_epi16(Pairs(digits + 2 * i), Pairs(digits + 2 * i + 32));
      // packus works within 128-bit lanes: put the four quarters in order.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          _mm256_permute4x64_epi64(packed, 0xD8));
    }
    for (; bytes - i >= 16; i += 16) {
      const __m256i pairs = Pairs(digits + 2 * i);
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + i),
          _mm_packus_epi16(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1)));
    }
    for (; i < bytes; ++i) {
      out[i] = static_cast<uint8_t>(DigitValue(digits[2 * i]) << 4 | DigitValue(digits[2 * i + 1]));
    }
  }
};

}  // namespace

[[gnu::target("avx2,popcnt"), gnu::flatten]] HexRun DecodeHexAvx2(const uint8_t* text,
                                                                  int32_t length, uint8_t* out,
                                                                  int32_t count,
                                                                  uint8_t& pendingDigit) {
  return DecodeHexStaged<Avx2Ops>(text, length, out, count, pendingDigit);
}

#endif
