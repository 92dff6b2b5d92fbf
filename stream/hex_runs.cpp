// Whole runs of hexadecimal bytes and of skipped bytes, straight from the
// window. Each gives exactly what the byte-at-a-time rule gives.
#include "stream/eps_stream.h"

namespace {

bool IsLineEnd(uint8_t byte) {
  return byte == '\r' || byte == '\n' || byte == '\f';
}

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
