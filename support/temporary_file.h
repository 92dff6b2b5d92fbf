// Files the tool keeps only while it runs: a copy of standard input, a
// worker's messages, a picture too large for memory.
#pragma once

#include <signal.h>

#include <filesystem>

namespace meps {

// TMPDIR when set, else /tmp.
std::filesystem::path TemporaryFolder();

// A new file in folder, open for reading and writing and already unlinked,
// so that nothing is left behind however the tool ends. Never descriptor 0,
// which a record cannot carry. -1 with errno when none can be made.
int UnlinkedFile(const std::filesystem::path& folder);

// The signals on which the tool removes its temporary files before it
// ends, and on which a batch stops its workers; but those it was started
// with ignored, as nohup starts it with SIGHUP, stay ignored.
inline constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
bool IsIgnored(int signal);

// Holds the termination signals back on this thread while it lives, so
// that none comes between the making of a temporary file and what removes
// it on a signal.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t m_before;
};

}  // namespace meps
