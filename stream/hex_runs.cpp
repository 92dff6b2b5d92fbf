// Whole runs of hexadecimal bytes, decoded or skipped, straight from the
// window. Each gives exactly what the byte-at-a-time rule gives.
#include "stream/eps_stream.h"

#include "kernels/kernels.h"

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
