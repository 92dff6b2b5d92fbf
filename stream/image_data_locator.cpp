#include "stream/eps_keywords.h"
#include "stream/eps_stream.h"

int32_t CMEPSStream::FindImageData() {
  RewindToPostScript();
  if (FindKeyword(kEndPageSetup)) {
    if (!FindKeyword(kBmpData)) {
      RewindToPostScript();
      return 0;
    }
    m_cursor += static_cast<int32_t>(kBmpData.size());
    // The byte after the keyword is passed over, whatever it is.
    if (m_cursor < m_end) ++m_cursor;
    return 1;
  }
  RewindToPostScript();
  if (!FindKeyword(kImageData)) {
    RewindToPostScript();
    return 1;
  }
  if (!FindKeyword(kBeginBinary)) {
    RewindToPostScript();
    return 0;
  }
  // The "BeginBinary" line and the one after it.
  LineBuffer line;
  ReadLine(line);
  ReadLine(line);
  return 1;
}
