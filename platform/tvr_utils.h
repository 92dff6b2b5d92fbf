// The maker's utility library, as far as preview extraction uses it:
// temporary names, a file stream that creates a new file, and deletion.
#pragma once

#include <cstdint>

#include "platform/tvr_string.h"

namespace SystemIO {

struct Path {
  // A name in the temporary folder ($TMPDIR, else /tmp, on POSIX; the
  // system's temporary folder on Windows) that no file has, or an empty one
  // when none can be found; no file is made under it. The arguments are
  // unused and null.
  static TvrStringT<wchar_t> GetTempFileNameW(const char16_t* folder, const char16_t* prefix,
                                              const char16_t* extension);
};

struct File {
  // True when path named a file and it is gone.
  static bool Delete(const char16_t* path);
};

}  // namespace SystemIO

// Writes a file that Create made; closes it when destroyed.
class Stream {
 public:
  Stream() = default;
  Stream(Stream&& other) noexcept;
  Stream& operator=(Stream&&) = delete;
  ~Stream();

  explicit operator bool() const { return m_handle != kNoHandle; }
  // Appends size bytes; written tells how many were.
  bool Write(const void* data, uint64_t size, uint64_t* written);

 private:
  friend struct FileStream;
  static constexpr intptr_t kNoHandle = -1;
  explicit Stream(intptr_t handle) : m_handle(handle) {}
  intptr_t m_handle = kNoHandle;
};

struct FileStream {
  // A new file under path, readable and writable by its owner only. An
  // existing file or link of that name is not touched: the Stream is false.
  static Stream Create(const char16_t* path);
};
