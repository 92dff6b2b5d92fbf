// A stream over a temporary file holding the given bytes.
#pragma once

#include <optional>
#include <string_view>

#include "stream/eps_stream.h"
#include "testing/records.h"

class StreamOver {
 public:
  // fileSize defaults to the real length of bytes.
  explicit StreamOver(std::string_view bytes, std::optional<uint32_t> fileSize = std::nullopt)
      : m_file(m_folder.Write("stream.eps", bytes)) {
    m_record.UseName(m_file);
    if (fileSize) m_record->fileSize = *fileSize;
    m_stream.emplace(*m_record);
  }

  CMEPSStream& operator*() { return *m_stream; }
  CMEPSStream* operator->() { return &*m_stream; }

 private:
  TempFolder m_folder;
  TestFile m_file;
  TestRecord m_record;
  std::optional<CMEPSStream> m_stream;
};
