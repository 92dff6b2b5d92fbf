// Whole runs of hexadecimal bytes and of skipped bytes, straight from the
// window. Each gives exactly what the byte-at-a-time rule gives.
#include "stream/eps_stream.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool IsLineEnd(uint8_t byte) {
  return byte == '\r' || byte == '\n' || byte == '\f';
}

#ifdef __SSE2__
// Sixteen bytes that are all hexadecimal digits, as eight bytes; false, with
// nothing written, when any of them is not a digit.
bool DecodeSixteenDigits(const uint8_t* in, uint8_t* out) {
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  // Setting bit 5 folds A-F onto a-f and leaves no other byte there.
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(text, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) return false;
  const __m128i value =
      _mm_or_si128(_mm_and_si128(isDigit, digit),
                   _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
  // Little-endian pairs: the high digit is the low byte of each 16-bit lane.
  const __m128i high = _mm_and_si128(value, _mm_set1_epi16(0x00FF));
  const __m128i low = _mm_srli_epi16(value, 8);
  const __m128i bytes = _mm_or_si128(_mm_slli_epi16(high, 4), low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
  return true;
}
#endif

}  // namespace

int32_t CMEPSStream::ReadHexBytes(uint8_t* out, int32_t count) {
  int32_t done = 0;
  while (done < count && m_cursor >= 0 && m_cursor < m_end) {
    LoadWindow();
    const uint8_t* const start = m_window.get() + m_windowOffset;
    const uint8_t* const stop = start + WindowBytesLeft();
    const uint8_t* p = start;
    bool split = false;
    while (done < count) {
#ifdef __SSE2__
      while (count - done >= 8 && stop - p >= 16 && DecodeSixteenDigits(p, out + done)) {
        p += 16;
        done += 8;
      }
      if (done == count) break;
#endif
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
      if (ReadHexByte(byte) == 0) break;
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
