// The hex decoder for SSSE3, the processors before AVX2: 32 bytes of text
// sifted at a time, as two halves of 16.
#include <cstring>

#include "kernels/hex_decode.h"
#include "kernels/hex_decode_staged.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>

namespace {

struct Ssse3Ops {
  static constexpr int32_t kBlock = 32;
  static constexpr int32_t kHalf = 16;

  // 0xFF for each byte that is no hexadecimal digit, classed by its high and
  // low nibbles as the AVX2 decoder does.
  [[gnu::target("ssse3,popcnt")]] static __m128i NotHex(__m128i text) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(text, 4), nibble);
    const __m128i highClass =
        _mm_shuffle_epi8(_mm_setr_epi8(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0), high);
    const __m128i lowClass =
        _mm_shuffle_epi8(_mm_setr_epi8(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0), text);
    return _mm_cmpeq_epi8(_mm_and_si128(highClass, lowClass), _mm_setzero_si128());
  }

  [[gnu::target("ssse3,popcnt")]] static uint64_t Gather(const uint8_t* text, int32_t n,
                                                         uint8_t* to) {
    return GatherHalves<Ssse3Ops>(text, n, to);
  }

  [[gnu::target("ssse3,popcnt")]] static uint32_t GatherHalf(const uint8_t* text, int32_t n,
                                                             uint8_t* to) {
    __m128i bytes;
    if (n == kHalf) {
      bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    } else {
      // The end of the text: zeros, which are no digits, fill the half.
      uint8_t padded[kHalf] = {};
      std::memcpy(padded, text, static_cast<std::size_t>(n));
      bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded));
    }
    const uint32_t digits = ~static_cast<uint32_t>(_mm_movemask_epi8(NotHex(bytes))) & 0xFFFF;
    if (digits == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
      return digits;
    }
    to = CompressEight(bytes, digits & 0xFF, to);
    CompressEight(_mm_srli_si128(bytes, 8), digits >> 8, to);
    return digits;
  }

  // Eight bytes from 16 digits, one per 16-bit lane.
  [[gnu::target("ssse3,popcnt")]] static __m128i Pairs(const uint8_t* digits) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(text, _mm_set1_epi8('9')), _mm_set1_epi8(9));
    const __m128i values = _mm_add_epi8(_mm_and_si128(text, _mm_set1_epi8(0x0F)), letters);
    // High digit times 16 plus low digit.
    return _mm_maddubs_epi16(values, _mm_set1_epi16(0x0110));
  }

  [[gnu::target("ssse3,popcnt")]] static void Pack(const uint8_t* digits, int32_t bytes,
                                                   uint8_t* out) {
    int32_t i = 0;
    for (; bytes - i >= 16; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_packus_epi16(Pairs(digits + 2 * i), Pairs(digits + 2 * i + 16)));
    }
    for (; i < bytes; ++i) {
      out[i] = static_cast<uint8_t>(DigitValue(digits[2 * i]) << 4 | DigitValue(digits[2 * i + 1]));
    }
  }
};

}  // namespace

[[gnu::target("ssse3,popcnt"), gnu::flatten]] HexRun DecodeHexSsse3(const uint8_t* text,
                                                                    int32_t length, uint8_t* out,
                                                                    int32_t count,
                                                                    uint8_t& pendingDigit) {
  return DecodeHexStaged<Ssse3Ops>(text, length, out, count, pendingDigit);
}

#endif
