#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/utf16.h"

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

void CFile::Seek(uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX) ||
      ::lseek(static_cast<int>(m_handle), static_cast<off_t>(position), SEEK_SET) < 0) {
    ThrowErrno("cannot seek in file");
  }
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(static_cast<int>(m_handle), bytes + done, count - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot read file");
    }
    done += static_cast<uint32_t>(got);
  }
  return done;
}
