#include "stream/eps_stream.h"

namespace {

constexpr std::string_view kEndPageSetup = "EndPageSetup";
constexpr std::string_view kBmpData = "@cc load @BMP";
constexpr std::string_view kImageData = "ImageData";
constexpr std::string_view kBeginBinary = "BeginBinary";

}  // namespace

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
