/*
 * Presents fuzzer input to the filter as an anonymous memory file, and aborts when temporary files
 * remain.
 */
#include "fuzz/fuzz_host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "testing/temp_folder.h"

MemoryFile::MemoryFile(const uint8_t* data, std::size_t size)
    : m_fd(memfd_create("meps-fuzz", MFD_CLOEXEC)), m_size(static_cast<uint32_t>(size)) {
  if (m_fd < 0 || (size > 0 && write(m_fd, data, size) != static_cast<ssize_t>(size))) std::abort();
}

MemoryFile::~MemoryFile() {
  close(m_fd);
}

void MemoryFile::Attach(FLTCLIPDATA& record) const {
  // Only lent: the destructor closes the descriptor, so this object must outlive the record's
  // messages.
  record.fileHandle = reinterpret_cast<void*>(static_cast<intptr_t>(m_fd));
  record.fileSize = m_size;
}

void RequireEmptyTemporaryFolder() {
  // Static, so one folder serves all inputs of the run.
  static const TempFolder folder(TempFolder::Use::AsTemporaryFolder);
  if (folder.FileCount() != 0) {
    std::fprintf(stderr, "a file was left in %s\n", folder.Path().c_str());
    std::abort();
  }
}
