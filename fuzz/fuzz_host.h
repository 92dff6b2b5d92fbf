// What the fuzz targets share beyond testing/: the input as an open file
// handed over as the host's handle, and a temporary folder that must stay
// empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/fltclipdata.h"

// An in-memory file holding the bytes, closed at the end of its scope.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, std::size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // A zeroed record reading this file through its handle.
  void Attach(FLTCLIPDATA& record) const;

 private:
  int m_fd;
  uint32_t m_size;
};

// Stops the run when a message left a file behind in the temporary folder,
// which points at a folder of the fuzzer's own from the first call on.
void RequireEmptyTemporaryFolder();
