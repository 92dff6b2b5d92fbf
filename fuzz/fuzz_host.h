// What the fuzz targets share: the input as an open file handed over as
// the host's handle, and a temporary folder that must stay empty.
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

// Points the temporary folder at a folder of the fuzzer's own, once.
void UseOwnTemporaryFolder();
// Stops the run when a message left a file behind in that folder.
void RequireEmptyTemporaryFolder();

// A record the host made, with its own table.
FLTCLIPDATA MakeRecord();
