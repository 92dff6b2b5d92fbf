#include "stream/eps_stream.h"

namespace {

constexpr std::string_view kEndPageSetup = "EndPageSetup";
constexpr std::string_view kBmpData = "@cc load @BMP";
constexpr std::string_view kImageData = "ImageData";
constexpr std::string_view kBeginBinary = "BeginBinary";

}  // namespace

bool CMEPSStream::FindImageData() {
  RewindToPostScript();
  if (FindKeyword(kEndPageSetup)) {
    if (!FindKeyword(kBmpData)) {
      RewindToPostScript();
      return false;
    }
    m_cursor += static_cast<int32_t>(kBmpData.size());
    // The byte after the keyword is passed over, whatever it is.
    if (m_cursor < m_end) ++m_cursor;
    return true;
  }
  RewindToPostScript();
  if (!FindKeyword(kImageData)) {
    RewindToPostScript();
    return true;
  }
  if (!FindKeyword(kBeginBinary)) {
    RewindToPostScript();
    return false;
  }
  // The "BeginBinary" line and the one after it.
  LineBuffer line;
  ReadLine(line);
  ReadLine(line);
  return true;
}
