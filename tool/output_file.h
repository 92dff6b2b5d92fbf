// An output written under a temporary name beside its target and renamed
// only when complete, so that a failure leaves no half-written file and an
// existing file is replaced only by a whole one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace meps {

// Throws Failure when dir is missing, no directory, or not writable.
void CheckWritableDirectory(const std::filesystem::path& dir);
// Makes dir and its parents when missing; throws Failure with the reason.
void MakeDirectory(const std::filesystem::path& dir);

// What replacing an existing output needs.
struct Replacing {
  bool force = false;  // also a file without write permission
};

// Throws UsageError when target cannot be an output: a name too long, a
// directory or another file that is not regular. Throws Failure when it
// cannot be written as asked: its directory as CheckWritableDirectory;
// target without write permission and no force.
void CheckOutputPath(const std::filesystem::path& target, Replacing replacing = {});

// Which file a name leads to, through any links.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file a name leads to, through links; none when there is none.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// Throws UsageError when output names the file input is (the same device
// and inode, whichever links lead there): writing it would destroy the
// input.
void RefuseOutputThatIsInput(const std::filesystem::path& output, const std::string& inputName,
                             const FileIdentity& input);

enum class Flush { None, ToDisk };

class OutputFile {
 public:
  // Creates the temporary file: with the permission bits of the file it
  // replaces, or for a new file 0666 less the umask. Checks target as
  // CheckOutputPath.
  explicit OutputFile(std::filesystem::path target, Replacing replacing = {});
  // Removes the temporary file unless Commit ran.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The temporary file, open for writing from the start. Writers use it
  // rather than the name, which another process could point elsewhere.
  int Descriptor() const { return m_fd; }
  const std::filesystem::path& TempPath() const { return m_temp; }
  // Closes the temporary file and renames it to the target; with
  // Flush::ToDisk it first has the file's bytes written out and after the
  // rename its folder's entry, so that the new file survives a crash.
  void Commit(Flush flush = Flush::None);

 private:
  std::filesystem::path m_target;
  std::filesystem::path m_temp;
  int m_fd = -1;
  bool m_committed = false;
};

// Removes the temporary file of the OutputFile alive at the time (there is
// one at a time) when the process gets SIGINT, SIGTERM or SIGHUP, then dies
// of that signal; a signal the process was started with ignored stays so. Ignores SIGXFSZ, so that
// a write past the file size limit fails as any other write and the temporary file is removed.
void RemoveTemporaryOutputOnSignals();

}  // namespace meps
