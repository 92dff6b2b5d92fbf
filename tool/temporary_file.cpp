/*
 * Picks the temporary folder and makes files that lose their name once opened.
 */
#include "tool/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace meps {

std::filesystem::path TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

int UnlinkedFile(const std::filesystem::path& folder) {
  std::string name = (folder / ".meps-XXXXXX").string();
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  unlink(name.c_str());
  if (fd == 0) {
    // Asks for the lowest free descriptor from 1 up; a failure gives -1, which is returned.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    fd = copy;
  }
  return fd;
}

}  // namespace meps
