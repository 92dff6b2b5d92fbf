/*
 * Seek only stores the position; Read starts there and joins short ReadAt results until count is
 * reached or one returns 0.
 */
#include "platform/file.h"

#include <climits>

void CFile::Seek(uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) throw CFileException("cannot seek in file");
  m_position = position;
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t got = ReadAt(m_position, bytes + done, count - done);
    if (got == 0) break;
    done += got;
    // Moved piece by piece, so if a later ReadAt throws, the bytes already read stay counted.
    m_position += got;
  }
  return done;
}
