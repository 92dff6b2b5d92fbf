/*
 * Finds temporary names and creates, writes and deletes files with POSIX calls, turning the UTF-16
 * paths it is given into UTF-8 for the system. A caller asks for a free name, creates the file
 * under it, writes through the Stream and deletes by the same path. The name is only looked up,
 * not reserved, so the exclusive create settles whether it is still free.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/tvr_utils.h"
#include "support/utf16.h"

namespace {

// Names are random; this many taken in a row means the folder is unusable.
constexpr int kAttempts = 100;

std::string Narrow(const char16_t* path) {
  return path != nullptr ? Utf16ToUtf8(std::u16string_view(path, Utf16Length(path))).value_or("")
                         : std::string();
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // A folder that is not valid UTF-8 is passed over, as the name has to go back as UTF-16.
  // GetTempFileNameW relies on this when it dereferences the converted name without a test.
  return folder != nullptr && *folder != '\0' && Utf8ToUtf16(folder) ? folder : "/tmp";
}

}  // namespace

namespace SystemIO {

TvrStringT<wchar_t> Path::GetTempFileNameW(const char16_t*, const char16_t*, const char16_t*) {
  const std::string folder = TemporaryFolder();
  // A device of its own per name: hosts make names on several threads at once.
  std::random_device random;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = folder + "/meps" + std::to_string(random() % 100000000) + ".tmp";
    struct stat status;
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    if (::lstat(name.c_str(), &status) != 0 && errno == ENOENT) {
      return TvrStringT<wchar_t>(Utf8ToUtf16(name)->c_str());
    }
  }
  return TvrStringT<wchar_t>();
}

bool File::Delete(const char16_t* path) {
  const std::string name = Narrow(path);
  return !name.empty() && ::unlink(name.c_str()) == 0;
}

}  // namespace SystemIO

Stream::Stream(Stream&& other) noexcept : m_handle(other.m_handle) {
  other.m_handle = kNoHandle;
}

Stream::~Stream() {
  if (m_handle != kNoHandle) ::close(static_cast<int>(m_handle));
}

bool Stream::Write(const void* data, uint64_t size, uint64_t* written) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(static_cast<int>(m_handle), bytes + done, size - done);
    // A signal that comes before any byte is written is no failure: the same piece is tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<uint64_t>(wrote);
  }
  if (written != nullptr) *written = done;
  return done == size;
}

Stream FileStream::Create(const char16_t* path) {
  const std::string name = Narrow(path);
  if (name.empty()) return Stream();
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd >= 0 ? Stream(fd) : Stream();
}
