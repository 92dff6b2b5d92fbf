// Whole runs of hexadecimal bytes and of skipped bytes, straight from the
// window. Each gives exactly what the byte-at-a-time rule gives.
#include "stream/eps_stream.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "support/kernels.h"

#ifdef MEPS_X86_KERNELS
#include <immintrin.h>
#endif

namespace {

bool IsLineEnd(uint8_t byte) {
  return byte == '\r' || byte == '\n' || byte == '\f';
}

// Thirty-two bytes read as digits: how many digits lead before the first
// byte that is none (32 when all are), and the bytes their pairs make.
// Bytes of pairs past the leading digits are of no use.
struct DigitBlock {
  int32_t leading;
  uint8_t bytes[16];
};

#ifdef MEPS_X86_KERNELS
// The values of eight digit pairs' bytes, one per 16-bit lane, with a mask
// of the bytes that are digits.
[[gnu::always_inline]] inline __m128i DecodePairsSse2(const uint8_t* in, uint32_t& hexMask) {
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  // Setting bit 5 folds A-F onto a-f and leaves no other byte there.
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(text, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  hexMask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
  const __m128i value =
      _mm_or_si128(_mm_and_si128(isDigit, digit),
                   _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  // Little-endian pairs: the high digit is the low byte of each 16-bit lane.
  const __m128i high = _mm_and_si128(value, _mm_set1_epi16(0x00FF));
  const __m128i low = _mm_srli_epi16(value, 8);
  return _mm_or_si128(_mm_slli_epi16(high, 4), low);
}

struct Sse2Digits {
  [[gnu::always_inline]] static DigitBlock Decode(const uint8_t* in) {
    uint32_t first = 0;
    uint32_t second = 0;
    const __m128i low = DecodePairsSse2(in, first);
    const __m128i high = DecodePairsSse2(in + 16, second);
    DigitBlock result{std::countr_one(first | second << 16), {}};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result.bytes), _mm_packus_epi16(low, high));
    return result;
  }
};

struct Avx2Digits {
  [[gnu::target("avx2")]] static DigitBlock Decode(const uint8_t* in) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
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
    const __m256i notHex =
        _mm256_cmpeq_epi8(_mm256_and_si256(highClass, lowClass), _mm256_setzero_si256());
    // A letter's value is its low nibble plus 9.
    const __m256i letterAdd =
        _mm256_shuffle_epi8(_mm256_setr_epi8(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                            high);
    const __m256i value = _mm256_add_epi8(_mm256_and_si256(text, nibble), letterAdd);
    // High digit times 16 plus low digit, per 16-bit lane.
    const __m256i pairs = _mm256_maddubs_epi16(value, _mm256_set1_epi16(0x0110));
    DigitBlock result{std::countr_zero(static_cast<uint32_t>(_mm256_movemask_epi8(notHex))), {}};
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(result.bytes),
        _mm_packus_epi16(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1)));
    return result;
  }
};

#endif

}  // namespace

int32_t CMEPSStream::ReadHexBytes(uint8_t* out, int32_t count) {
#ifdef MEPS_X86_KERNELS
  if (SelectedKernel() == Kernel::Avx2) return ReadHexRunsAvx2(out, count);
  return ReadHexRuns<Sse2Digits>(out, count);
#else
  return ReadHexRuns<void>(out, count);
#endif
}

#ifdef MEPS_X86_KERNELS
// The loop and its decoder are inlined here and built for AVX2; this runs
// only where the processor has it.
[[gnu::target("avx2"), gnu::flatten]] int32_t CMEPSStream::ReadHexRunsAvx2(uint8_t* out,
                                                                           int32_t count) {
  return ReadHexRuns<Avx2Digits>(out, count);
}
#endif

template <typename Digits>
int32_t CMEPSStream::ReadHexRuns(uint8_t* out, int32_t count) {
  int32_t done = 0;
  while (done < count && m_cursor >= 0 && m_cursor < m_end) {
    LoadWindow();
    const uint8_t* const start = m_window.get() + m_windowOffset;
    const uint8_t* const stop = start + WindowBytesLeft();
    const uint8_t* p = start;
    bool split = false;
    while (done < count) {
      if constexpr (!std::is_void_v<Digits>) {
        if (stop - p >= 32) {
          const DigitBlock block = Digits::Decode(p);
          const int32_t pairs = std::min(block.leading / 2, count - done);
          if (pairs == 16) {
            std::memcpy(out + done, block.bytes, 16);
          } else {
            std::memcpy(out + done, block.bytes, static_cast<std::size_t>(pairs));
          }
          p += 2 * pairs;
          done += pairs;
          if (pairs == 16 || done == count) continue;
          if (block.leading % 2 == 0) {
            // The run ends on a whole pair: pass the byte that breaks it and
            // any that follow.
            do ++p;
            while (p < stop && m_hexValue[*p] == kNotHex);
            continue;
          }
          // A pair split by bytes that are no digits: one byte the plain way.
        }
      }
      while (p < stop && m_hexValue[*p] == kNotHex) ++p;
      if (p == stop) break;
      const uint8_t* q = p + 1;
      while (q < stop && m_hexValue[*q] == kNotHex) ++q;
      if (q == stop) {
        split = true;  // the low digit lies beyond this window
        break;
      }
      out[done++] = static_cast<uint8_t>(m_hexValue[*p] << 4 | m_hexValue[*q]);
      p = q + 1;
    }
    m_cursor += static_cast<int32_t>(p - start);
    if (split) {
      uint8_t byte = 0;
      if (!ReadHexByte(byte)) break;
      out[done++] = byte;
    }
  }
  return done;
}

bool CMEPSStream::SkipHexBytes(int64_t count) {
  uint8_t scratch[256];
  while (count > 0) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(count, sizeof scratch));
    if (ReadHexBytes(scratch, piece) != piece) return false;
    count -= piece;
  }
  return true;
}

void CMEPSStream::SkipNonLineEndBytes(int64_t count) {
  while (count > 0 && m_cursor >= 0 && m_cursor < m_end) {
    LoadWindow();
    const uint8_t* const start = m_window.get() + m_windowOffset;
    const uint8_t* const stop = start + WindowBytesLeft();
    const uint8_t* p = start;
    for (; p < stop && count > 0; ++p) count -= IsLineEnd(*p) ? 0 : 1;
    m_cursor += static_cast<int32_t>(p - start);
  }
}
