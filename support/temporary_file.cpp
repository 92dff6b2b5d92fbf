/*
 * Finds the folder for scratch files, makes such files without leaving a name behind, and blocks
 * the termination signals while a file briefly has one. A signal that arrives in that window stays
 * pending until the destructor restores the earlier mask.
 */
#include "support/temporary_file.h"

#include <fcntl.h>
#include <pthread.h>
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
  int fd = -1;
  {
    const TerminationSignalsHeld held;
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    unlink(name.c_str());
  }
  // When the process started with standard input closed, the new file can land on descriptor 0;
  // the duplicate takes the lowest free number from 1 up.
  if (fd == 0) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    fd = copy;
  }
  return fd;
}

bool IsIgnored(int signal) {
  struct sigaction action {};
  return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kTerminationSignals) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, &m_before);
}

TerminationSignalsHeld::~TerminationSignalsHeld() {
  pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}

}  // namespace meps
