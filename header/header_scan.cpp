#include "header/header_scan.h"

#include <string_view>

#include "stream/eps_keywords.h"
#include "support/scan.h"

namespace {

// The header's fixed sequence of searches. Each step succeeds to go on or
// fails with the code the read ends with.
class HeaderScan {
 public:
  HeaderScan(const FLTCLIPDATA& record, KeywordLedger* searches) : m_stream(record) {
    m_stream.UseLedger(searches);
  }

  Status Run(ScannedHeader& header) {
    HeaderNumbers& numbers = header.numbers;
    if (const Status status = CheckCreator(m_stream); !status.Succeeded()) return status;
    if (const Status status = ReadBoundingBox(numbers); !status.Succeeded()) return status;
    header.afterBoundingBox = m_stream.Cursor();
    // Only an "EndPageSetup" after the bounding box line chooses the "@BMP"
    // route; from then on the other route is never tried.
    if (!m_stream.FindKeyword(kEndPageSetup)) return ReadImageDataLine(header);
    numbers.route = HeaderRoute::Bmp;
    header.pageSetup = m_stream.Cursor();
    if (const Status status = PassRaxLines(); !status.Succeeded()) return status;
    if (const Status status = FindBmpKeyword(header.fourPlanes); !status.Succeeded()) {
      return status;
    }
    return ReadBmpLine(header);
  }

 private:
  // A keyword missing fails the read with the stream at the PostScript
  // start, where the next search of the file begins.
  Status MissingKeyword() {
    m_stream.RewindToPostScript();
    return errorUnsupported;
  }

  bool ReadLine() { return m_stream.ReadLine(m_line); }
  std::string_view Line() const { return std::string_view(m_line.data()); }

  Status ReadBoundingBox(HeaderNumbers& numbers) {
    m_stream.RewindToPostScript();
    if (!m_stream.FindKeyword(kBoundingBox)) return MissingKeyword();
    if (!ReadLine()) return errorUnreadable;
    // A box without its four numbers describes nothing to work with.
    const int32_t count = ScanText(Line(), "%*s %d %d %d %d",
                                   {&numbers.llx, &numbers.lly, &numbers.urx, &numbers.ury});
    return SucceedsIf(count == 4, errorUnsupported);
  }

  // The "@rax" line, and the note block that a "%Note:" word opens.
  Status PassRaxLines() {
    if (!m_stream.FindKeyword(kRax)) return MissingKeyword();
    if (!ReadLine()) return errorIncomplete;
    std::string_view word;
    if (ScanText(Line(), "%*s %s", {&word}) != 1 || word != kNote) return Status::Success();
    if (!m_stream.FindKeyword(kRax)) return MissingKeyword();
    for (int line = 0; line < 3; ++line) {
      if (!ReadLine()) return errorIncomplete;
    }
    return Status::Success();
  }

  // "@BMP" after "msimage", which marks the four-plane layout, or else after
  // the first "EndPageSetup" of the whole text.
  Status FindBmpKeyword(std::optional<bool>& fourPlanes) {
    fourPlanes = m_stream.FindKeyword(kPlanar);
    if (!*fourPlanes) {
      m_stream.RewindToPostScript();
      if (!m_stream.FindKeyword(kEndPageSetup)) return MissingKeyword();
    }
    if (!m_stream.FindKeyword(kBmp)) return MissingKeyword();
    return Status::Success();
  }

  // The numbers precede "@BMP" on its line: back to the line feed before it,
  // searching down to the file's first byte, or else the PostScript start.
  Status ReadBmpLine(ScannedHeader& header) {
    MoveToLineStartBefore(m_stream.Cursor());
    header.parameterLine = m_stream.Cursor();
    if (!ReadLine()) return errorIncomplete;
    HeaderNumbers& numbers = header.numbers;
    const int32_t count =
        ScanText(Line(), "%d %d %d %d %*d %*d %d %d",
                 {&numbers.imageWidth, &numbers.imageHeight, &numbers.sampleBits,
                  &numbers.channelCount, &numbers.printWidth, &numbers.printHeight});
    return SucceedsIf(count == 6, errorUnsupported);
  }

  void MoveToLineStartBefore(int32_t position) {
    for (; position >= 0; --position) {
      m_stream.SetCursor(position);
      m_stream.LoadWindow();
      if (m_stream.WindowByte() == '\n') {
        m_stream.SetCursor(position + 1);
        return;
      }
    }
    m_stream.RewindToPostScript();
  }

  Status ReadImageDataLine(ScannedHeader& header) {
    HeaderNumbers& numbers = header.numbers;
    numbers.route = HeaderRoute::ImageData;
    m_stream.RewindToPostScript();
    if (!m_stream.FindKeyword(kImageData)) return MissingKeyword();
    header.parameterLine = m_stream.Cursor();
    if (!ReadLine()) return errorIncomplete;
    const int32_t count = ScanText(Line(), "%*s %d %d %d %d %d %d",
                                   {&numbers.imageWidth, &numbers.imageHeight, &numbers.sampleBits,
                                    &numbers.channelCount, &numbers.lineResX, &numbers.lineResY});
    return SucceedsIf(count == 6, errorUnsupported);
  }

  CMEPSStream m_stream;
  LineBuffer m_line{};
};

}  // namespace

Status ScanEpsHeader(const FLTCLIPDATA& record, KeywordLedger* searches, ScannedHeader& header) {
  return HeaderScan(record, searches).Run(header);
}

Status ReadCreatorVersion(CMEPSStream& stream, std::optional<int32_t>& version) {
  stream.RewindToPostScript();
  if (!stream.FindKeyword(kCreator)) {
    stream.RewindToPostScript();
    return errorNotMosaicWerk;
  }
  LineBuffer line;
  if (!stream.ReadLine(line)) return errorUnreadable;
  int32_t number = 0;
  version.reset();
  if (ScanText(line.data(), "%*s %*s %d", {&number}) == 1) version = number;
  return Status::Success();
}

Status CheckCreator(CMEPSStream& stream) {
  std::optional<int32_t> version;
  if (const Status status = ReadCreatorVersion(stream, version); !status.Succeeded()) {
    return status;
  }
  // A creator line without a number is version 0.
  return SucceedsIf(version.value_or(0) >= kFirstVersion, errorUnsupported);
}
