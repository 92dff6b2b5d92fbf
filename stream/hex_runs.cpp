// Whole runs of hexadecimal bytes and of skipped bytes, straight from the
// window. Each gives exactly what the byte-at-a-time rule gives.
#include "stream/eps_stream.h"

#include "support/kernels.h"

namespace {

bool IsLineEnd(uint8_t byte) {
  return byte == '\r' || byte == '\n' || byte == '\f';
}

}  // namespace

int32_t CMEPSStream::ReadHexBytes(uint8_t* out, int32_t count) {
  const KernelTable& kernels = Kernels();
  int32_t done = 0;
  // A high digit at a window's end waits there for its low digit.
  uint8_t pendingDigit = 0;
  while (done < count && m_cursor >= 0 && m_cursor < m_end) {
    LoadWindow();
    const HexRun run = kernels.decodeHex(m_window.get() + m_windowOffset, WindowBytesLeft(),
                                         out + done, count - done, pendingDigit);
    m_cursor += run.read;
    done += run.written;
  }
  return done;
}

bool CMEPSStream::SkipHexBytes(int64_t count) {
  uint8_t scratch[4096];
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
