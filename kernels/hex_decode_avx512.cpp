// The hex decoder for AVX-512 (with VBMI2's byte compression): 64 bytes of
// text sifted at a time.
#include "kernels/hex_decode.h"
#include "kernels/hex_decode_staged.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>

#define MEPS_AVX512 "avx512f,avx512bw,avx512vl,avx512vbmi2,bmi2,popcnt"

namespace {

struct Avx512Ops {
  static constexpr int32_t kBlock = 64;

  [[gnu::target(MEPS_AVX512)]] static __mmask64 FirstBytes(int32_t n) {
    return _bzhi_u64(~uint64_t{0}, static_cast<uint32_t>(n));
  }

  [[gnu::target(MEPS_AVX512)]] static uint64_t Gather(const uint8_t* text, int32_t n, uint8_t* to) {
    // Bytes past n are neither read nor digits: the masked load gives 0.
    const __m512i bytes = _mm512_maskz_loadu_epi8(FirstBytes(n), text);
    const __mmask64 isDigit =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    // Setting bit 5 folds A-F onto a-f and leaves no other byte there.
    const __mmask64 isLetter = _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(_mm512_or_si512(bytes, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a')),
        _mm512_set1_epi8(6));
    const __mmask64 digits = isDigit | isLetter;
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(digits, bytes));
    return digits;
  }

  [[gnu::target(MEPS_AVX512)]] static void Pack(const uint8_t* digits, int32_t bytes,
                                                uint8_t* out) {
    for (int32_t i = 0; i < bytes; i += 32) {
      const int32_t n = std::min(bytes - i, 32);
      const __m512i text = _mm512_maskz_loadu_epi8(FirstBytes(2 * n), digits + 2 * i);
      const __m512i nibbles = _mm512_and_si512(text, _mm512_set1_epi8(0x0F));
      const __m512i values =
          _mm512_mask_add_epi8(nibbles, _mm512_cmpgt_epi8_mask(text, _mm512_set1_epi8('9')),
                               nibbles, _mm512_set1_epi8(9));
      // High digit times 16 plus low digit, then each 16-bit lane to a byte.
      const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi16(0x0110));
      const auto written = static_cast<__mmask32>(FirstBytes(n));
      _mm256_mask_storeu_epi8(out + i, written, _mm512_maskz_cvtepi16_epi8(written, pairs));
    }
  }
};

}  // namespace

[[gnu::target(MEPS_AVX512), gnu::flatten]] HexRun DecodeHexAvx512(const uint8_t* text,
                                                                  int32_t length, uint8_t* out,
                                                                  int32_t count,
                                                                  uint8_t& pendingDigit) {
  return DecodeHexStaged<Avx512Ops>(text, length, out, count, pendingDigit);
}

#endif
