// An output written under a temporary name beside its target and renamed
// only when complete, so that a failure leaves no half-written file and an
// existing file is replaced only by a whole one.
#pragma once

#include <filesystem>

namespace meps {

// Throws Failure when dir is missing, no directory, or not writable.
void CheckWritableDirectory(const std::filesystem::path& dir);
// The same for the directory of target, and when target is a directory.
void CheckOutputPath(const std::filesystem::path& target);

class OutputFile {
 public:
  // Creates the temporary file (mode 0666 less the umask).
  explicit OutputFile(std::filesystem::path target);
  // Removes the temporary file unless Commit ran.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary file, open for writing from the start. Writers use it
  // rather than the name, which another process could point elsewhere.
  int Descriptor() const { return m_fd; }
  const std::filesystem::path& TempPath() const { return m_temp; }
  // Closes the temporary file and renames it to the target.
  void Commit();

 private:
  std::filesystem::path m_target;
  std::filesystem::path m_temp;
  int m_fd = -1;
  bool m_committed = false;
};

// Removes the temporary file of the OutputFile alive at the time (there is
// one at a time) when the process gets SIGINT, SIGTERM or SIGHUP, then dies
// of that signal.
void RemoveTemporaryOutputOnSignals();

}  // namespace meps
