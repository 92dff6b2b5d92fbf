#include "stream/eps_stream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<uint8_t, 256> MakeHexTable() {
  std::array<uint8_t, 256> table{};
  for (auto& value : table) value = 255;
  for (uint8_t digit = 0; digit < 10; ++digit) table[size_t{'0'} + digit] = digit;
  for (uint8_t digit = 0; digit < 6; ++digit) {
    table[size_t{'A'} + digit] = static_cast<uint8_t>(10 + digit);
    table[size_t{'a'} + digit] = static_cast<uint8_t>(10 + digit);
  }
  return table;
}

std::unique_ptr<CFile> OpenRecordFile(const FLTCLIPDATA& record) {
  if (record.fileHandle != nullptr) return std::make_unique<CFile>(record.fileHandle);
  // Readers may share the file (an import reads its header through a
  // second stream while its own is open); writers may not.
  if (record.fileName != nullptr) {
    return std::make_unique<CFile>(record.fileName, CFile::modeRead | CFile::shareDenyWrite);
  }
  return nullptr;
}

}  // namespace

CMEPSStream::CMEPSStream(const FLTCLIPDATA& record) : m_file(OpenRecordFile(record)) {
  m_cursor = 0;
  // Without a file there is no data at all, whatever the host's size says.
  m_end = m_file ? static_cast<int32_t>(record.fileSize) : 0;

  m_dosHeader = std::make_unique<uint8_t[]>(kDosHeaderSize);
  if (m_file) {
    m_file->Seek(0);
    m_file->Read(m_dosHeader.get(), kDosHeaderSize);
  }
  // A file that is neither plain PostScript nor DOS EPS is read as plain.
  m_previewKind = AnnouncedPreview(Dos());

  if (m_file) m_file->Seek(0);
  m_window = std::make_unique<uint8_t[]>(kWindowSize);
  m_windowIndex = -1;
  m_hexValue = MakeHexTable();
}

CMEPSStream::~CMEPSStream() = default;

int32_t CMEPSStream::DosField(DosHeaderField field) const {
  return static_cast<int32_t>(DosHeaderFieldOf({m_dosHeader.get(), kDosHeaderSize}, field));
}

int32_t CMEPSStream::PostScriptStart() const {
  return static_cast<int32_t>(FilterPostScriptStart(Dos()));
}

void CMEPSStream::RewindToPostScript() {
  m_cursor = PostScriptStart();
  // A start of 2^31 or more is a position below 0: nothing to seek to.
  if (m_file && m_cursor >= 0) m_file->Seek(static_cast<uint64_t>(m_cursor));
}

void CMEPSStream::FillWindow(int32_t index, int32_t position) {
  uint8_t* window = m_window.get();
  uint32_t got = 0;
  if (m_file) {
    m_file->Seek(static_cast<uint64_t>(index) * kWindowSize);
    got = m_file->Read(window, kWindowSize);
    m_file->Seek(static_cast<uint64_t>(position));
  }
  // Bytes past the file's real end read as 0, never as an older window's.
  std::memset(window + got, 0, kWindowSize - got);
  m_windowIndex = index;
}

int32_t CMEPSStream::WindowBytesLeft() const {
  return std::min(kWindowSize - m_windowOffset, m_end - m_cursor);
}

int32_t CMEPSStream::NextHexDigitSlow() {
  while (m_cursor >= 0 && m_cursor < m_end) {
    LoadWindow();
    const uint8_t* bytes = m_window.get() + m_windowOffset;
    const int32_t count = WindowBytesLeft();
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t value = m_hexValue[bytes[i]];
      if (value != kNotHex) {
        m_cursor += i + 1;
        return value;
      }
    }
    m_cursor += count;
  }
  return -1;
}

int32_t CMEPSStream::ReadLine(LineBuffer& line) {
  // A cursor below 0 counts as one at the end of the data.
  if (m_cursor >= 0 && m_cursor > m_end) return 0;
  line.fill(0);
  if (m_cursor < 0 || m_cursor >= m_end) return 1;
  for (int32_t i = 0; i < kLineMax; ++i) {
    LoadWindow();
    line[static_cast<std::size_t>(i)] = static_cast<char>(WindowByte());
    const int32_t next = m_cursor + 1;
    // The byte at the cursor is always copied, a carriage return too; the
    // line ends before the next one.
    if (next < m_end && m_window[static_cast<std::size_t>(WindowOffsetOf(next))] == '\r') {
      m_cursor = next + 1;
      return 1;
    }
    m_cursor = next;
    if (m_cursor >= m_end) return 1;
  }
  return 1;
}

bool CMEPSStream::FindKeyword(std::string_view keyword) {
  if (m_cursor < 0 || m_cursor >= m_end || keyword.empty()) return false;
  if (m_ledger != nullptr) {
    if (const KeywordRun* run = m_ledger->Find(keyword, m_end)) return FindAlongRun(keyword, *run);
  }
  return ScanForKeyword(keyword);
}

template <typename Watch>
bool CMEPSStream::AdvanceToKeyword(std::string_view keyword, int32_t& matched, int32_t limit,
                                   Watch watch) {
  const auto length = static_cast<int32_t>(keyword.size());
  while (m_cursor < limit) {
    LoadWindow();
    const int32_t begin = m_windowOffset;
    const int32_t stop = begin + std::min(WindowBytesLeft(), limit - m_cursor);
    const int32_t hit = MatchKeyword(m_window.get(), begin, stop, keyword, matched);
    if (hit >= 0) {
      m_cursor = WindowStart() + hit - (length - 1);
      return true;
    }
    watch(m_window.get(), begin, stop, WindowStart());
    m_cursor = WindowStart() + stop;
  }
  return false;
}

bool CMEPSStream::ScanForKeyword(std::string_view keyword) {
  const int32_t from = m_cursor;
  // The watched keywords that no earlier pass of the message has run over.
  std::array<KeywordRun, KeywordLedger::kMaxRuns> watched;
  std::size_t watchedCount = 0;
  if (m_ledger != nullptr) {
    for (const std::string_view other : m_ledger->Watched()) {
      if (other != keyword && m_ledger->Find(other, m_end) == nullptr &&
          watchedCount < watched.size()) {
        watched[watchedCount++] = KeywordRun(other, from, m_end);
      }
    }
  }
  const auto watch = [&](const uint8_t* bytes, int32_t begin, int32_t end, int32_t base) {
    for (std::size_t i = 0; i < watchedCount; ++i) watched[i].See(bytes, begin, end, base);
  };
  int32_t matched = 0;
  if (AdvanceToKeyword(keyword, matched, m_end, watch)) return true;
  m_cursor = m_end;
  if (m_ledger != nullptr) {
    m_ledger->Record(KeywordRun(keyword, from, m_end));
    for (std::size_t i = 0; i < watchedCount; ++i) m_ledger->Record(watched[i]);
  }
  return false;
}

bool CMEPSStream::RunIsIdleAtCursor(const KeywordRun& run) const {
  const std::string_view keyword = run.Keyword();
  const uint8_t* window = m_window.get();
  // A partial match of m bytes pending here would be the m bytes before the
  // cursor, begun no earlier than the run.
  for (std::size_t m = 1; m < keyword.size(); ++m) {
    const int64_t start = int64_t{m_cursor} - static_cast<int64_t>(m);
    if (start < run.From()) return true;
    if (start < WindowStart()) return false;
    if (std::memcmp(window + (start - WindowStart()), keyword.data(), m) == 0) return false;
  }
  return true;
}

bool CMEPSStream::FindAlongRun(std::string_view keyword, const KeywordRun& run) {
  const auto none = [](const uint8_t*, int32_t, int32_t, int32_t) {};
  int32_t matched = 0;
  // Before the run began, the file is all there is to go by.
  if (m_cursor < run.From() && AdvanceToKeyword(keyword, matched, run.From(), none)) return true;
  while (m_cursor < m_end) {
    LoadWindow();
    if (matched == 0 && RunIsIdleAtCursor(run)) {
      // Both are between matches here, so they see the same matches from
      // here on.
      int32_t match = 0;
      bool more = false;
      if (run.MatchFrom(m_cursor, match, more)) {
        m_cursor = match;
        return true;
      }
      if (more && AdvanceToKeyword(keyword, matched, m_end, none)) return true;
      break;
    }
    if (AdvanceToKeyword(keyword, matched, m_cursor + 1, none)) return true;
  }
  m_cursor = m_end;
  return false;
}
