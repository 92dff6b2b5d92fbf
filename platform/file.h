// The file under every EPS stream: opened over the host's handle (borrowed)
// or by path (owned), read with absolute seeks. Failures throw
// CFileException, as the file layer of the host's platform does.
//
// The position is the object's own, from 0: each read names its offset to the
// system, so a seek costs no call. On POSIX systems the host's handle keeps
// its own position; Windows moves it past each read.
#pragma once

#include <cstdint>
#include <stdexcept>

class CFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CFile {
 public:
  enum OpenFlags : uint32_t {
    modeRead = 0x0000,
    shareDenyWrite = 0x0020,  // other readers allowed, writers refused
  };

  // Reads through the host's handle (a HANDLE on Windows, a descriptor
  // carried as the pointer's value elsewhere); never closes it.
  explicit CFile(void* hostHandle);
  // Opens path (UTF-16) read-only with the given sharing.
  CFile(const char16_t* path, uint32_t openFlags);
  virtual ~CFile();

  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Sets where the next read starts; positions past 2^63 - 1 throw.
  void Seek(uint64_t position);
  // Reads up to count bytes from the position and moves it past them;
  // fewer only at the end of the file.
  uint32_t Read(void* buffer, uint32_t count);

 private:
  // One read at offset of at most count bytes; 0 at the end of the file.
  uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t count);

  intptr_t m_handle;
  bool m_owned;
  uint64_t m_position = 0;
};
