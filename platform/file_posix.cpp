/*
 * Implements the file over POSIX descriptors, kept as integers in m_handle. Both constructors set
 * m_owned, which alone decides whether the destructor closes the descriptor. System failures
 * become exceptions carrying the errno text.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file.h"
#include "support/utf16.h"

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
  throw CFileException(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

CFile::CFile(void* hostHandle) : m_handle(reinterpret_cast<intptr_t>(hostHandle)), m_owned(false) {}

CFile::CFile(const char16_t* path, uint32_t openFlags) : m_handle(-1), m_owned(true) {
  const auto name = Utf16ToUtf8(std::u16string_view(path, Utf16Length(path)));
  if (!name) throw CFileException("file name is not valid UTF-16");
  const int fd = ::open(name->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("cannot open file");
  // Sharing is advisory here: it holds against writers that take a lock.
  if ((openFlags & shareDenyWrite) != 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    // close may change errno, so the flock error is kept for the message. The descriptor is closed
    // here because the destructor does not run when a constructor throws.
    const int error = errno;
    ::close(fd);
    errno = error;
    ThrowErrno("file is in use");
  }
  m_handle = fd;
}

CFile::~CFile() {
  if (m_owned) ::close(static_cast<int>(m_handle));
}

uint32_t CFile::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
  for (;;) {
    const ssize_t got =
        ::pread(static_cast<int>(m_handle), buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<uint32_t>(got);
    // A signal that interrupts the read before any byte arrives is no failure; the same read is
    // tried again.
    if (errno != EINTR) ThrowErrno("cannot read file");
  }
}
