// The byte source under every parser: the record's file seen through one
// 51200-byte window, with a cursor that parsers move freely.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/fltclipdata.h"
#include "platform/file.h"
#include "stream/dos_header.h"
#include "stream/keyword_ledger.h"
#include "stream/preview_kind.h"

inline constexpr int32_t kWindowSize = 51200;
inline constexpr int32_t kLineMax = 240;

// What ReadLine fills: up to kLineMax bytes of a line and a terminating zero.
using LineBuffer = std::array<char, kLineMax + 1>;

class CMEPSStream {
 public:
  // Opens the record's file: its fileHandle (borrowed) before its fileName.
  // A record naming neither gives a stream without a file, which reads as
  // an empty one. Throws CFileException when the file cannot be opened.
  explicit CMEPSStream(const FLTCLIPDATA& record);
  ~CMEPSStream();

  CMEPSStream(const CMEPSStream&) = delete;
  CMEPSStream& operator=(const CMEPSStream&) = delete;

  // Makes the byte at the cursor available as WindowByte(). Requires a
  // cursor of 0 or more.
  void LoadWindow() { m_windowOffset = WindowOffsetOf(m_cursor); }
  uint8_t WindowByte() const { return m_window[static_cast<std::size_t>(m_windowOffset)]; }

  // One byte written as two hexadecimal digits, skipping every other byte
  // before and between them. 0 at the end of the data; out then holds the
  // high half if only the first digit was found.
  int32_t ReadHexByte(uint8_t& out) {
    const int32_t high = NextHexDigit();
    if (high < 0) return 0;
    out = static_cast<uint8_t>(high << 4);
    const int32_t low = NextHexDigit();
    if (low < 0) return 0;
    out = static_cast<uint8_t>(out | low);
    return 1;
  }

  // Copies the bytes from the cursor up to the next carriage return (at most
  // kLineMax) and moves past that carriage return. 0 only when the
  // cursor lies beyond the end of the data.
  int32_t ReadLine(LineBuffer& line);

  // Scans forward from the cursor; on success the cursor stands on the
  // keyword's first byte, on failure at the end of the data. A byte that
  // breaks a partial match is not tried again as the keyword's start: files
  // in the field are read this way.
  bool FindKeyword(std::string_view keyword);
  // Lets this stream's searches read and add to ledger, which must outlive
  // them and belong to the message that made it; null reads the file
  // every time.
  void UseLedger(KeywordLedger* ledger) { m_ledger = ledger; }

  // Decodes up to count bytes as ReadHexByte would, one after the other,
  // through the kernel table's decoder; the number decoded, fewer only at
  // the end of the data.
  int32_t ReadHexBytes(uint8_t* out, int32_t count);
  // Reads and discards count bytes as ReadHexByte would; false when the
  // data ends first.
  bool SkipHexBytes(int64_t count);

  // Places the cursor on the first byte of the pixel data: after "@cc load
  // @BMP" and one separator, or after the line that follows "BeginBinary"
  // in the "ImageData" layout. 0 with the cursor at the PostScript
  // start when a layout's second keyword is missing.
  int32_t FindImageData();

  void RewindToPostScript();
  int32_t PostScriptStart() const;

  int32_t Cursor() const { return m_cursor; }
  void SetCursor(int32_t position) { m_cursor = position; }
  int32_t End() const { return m_end; }
  PreviewKind Preview() const { return m_previewKind; }
  // A field of the DOS EPS header as a signed file position or length.
  int32_t DosField(DosHeaderField field) const;
  CFile* File() const { return m_file.get(); }

 private:
  static constexpr uint8_t kNotHex = 255;

  DosHeader Dos() const { return ReadDosHeader({m_dosHeader.get(), kDosHeaderSize}); }

  // FindKeyword reading the file from the cursor, noting what the ledger
  // watches when it reads to the end.
  bool ScanForKeyword(std::string_view keyword);
  // FindKeyword answered from run: the file is read only until this search
  // and the run agree.
  bool FindAlongRun(std::string_view keyword, const KeywordRun& run);
  // Moves the cursor under keyword's rule, matched bytes matched, up to
  // limit: true with the cursor on the match's first byte, false with it at
  // limit. Every byte passed is shown to watch, if any.
  template <typename Watch>
  bool AdvanceToKeyword(std::string_view keyword, int32_t& matched, int32_t limit, Watch watch);
  // Whether run has no partial match pending at the cursor, as far as the
  // loaded window shows; the cursor's byte must be loaded.
  bool RunIsIdleAtCursor(const KeywordRun& run) const;

  // Index in m_window of position, loading the window that holds it.
  int32_t WindowOffsetOf(int32_t position) {
    const int32_t index = position / kWindowSize;
    if (index != m_windowIndex) FillWindow(index, position);
    return position - index * kWindowSize;
  }
  void FillWindow(int32_t index, int32_t position);
  int32_t WindowStart() const { return m_windowIndex * kWindowSize; }
  // Bytes from the cursor to the end of the loaded window or of the data.
  int32_t WindowBytesLeft() const;

  // The next hexadecimal digit's value, or -1 at the end of the data.
  int32_t NextHexDigit() {
    if (m_cursor >= 0 && m_cursor < m_end) {
      LoadWindow();
      const uint8_t value = m_hexValue[WindowByte()];
      if (value != kNotHex) {
        ++m_cursor;
        return value;
      }
    }
    return NextHexDigitSlow();
  }
  int32_t NextHexDigitSlow();

  int32_t m_cursor = 0;
  int32_t m_end = 0;
  std::array<uint8_t, 256> m_hexValue{};
  std::unique_ptr<uint8_t[]> m_dosHeader;
  std::unique_ptr<CFile> m_file;
  std::unique_ptr<uint8_t[]> m_window;
  int32_t m_windowOffset = 0;
  int32_t m_windowIndex = -1;
  PreviewKind m_previewKind = PreviewNone;
  KeywordLedger* m_ledger = nullptr;
};
