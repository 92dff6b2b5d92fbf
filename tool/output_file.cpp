#include "tool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "support/errors.h"
#include "support/temporary_file.h"

namespace meps {

namespace {

// The temporary name, where a signal handler can reach it without
// allocating.
char g_pendingTemp[4096];
volatile std::sig_atomic_t g_pending = 0;

void OnSignal(int signal) {
  if (g_pending != 0) unlink(g_pendingTemp);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::filesystem::path DirectoryOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

std::string ErrnoText() {
  return std::strerror(errno);
}

std::size_t LongestName(const std::filesystem::path& dir) {
  const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

// The hidden template for mkstemp: the output's name cut short (at the
// start of a character) where it would make the temporary name longer than
// the folder allows, so that every output name that fits has one. The
// random part keeps it unique.
std::string TemporaryTemplate(const std::string& name, std::size_t longest) {
  constexpr std::string_view kRandom = ".XXXXXX";
  const std::size_t room = longest > kRandom.size() + 1 ? longest - kRandom.size() - 1 : 0;
  std::size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() && (static_cast<uint8_t>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return "." + name.substr(0, keep) + std::string(kRandom);
}

// A rename is durable once the folder holding the name is flushed.
void SyncDirectory(const std::filesystem::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  const std::string reason = synced ? "" : ErrnoText();
  if (fd >= 0) close(fd);
  if (!synced) throw Failure("cannot flush the output directory " + dir.string() + ": " + reason);
}

}  // namespace

void CheckWritableDirectory(const std::filesystem::path& dir) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    throw Failure("output directory " + dir.string() + " does not exist");
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    throw Failure("cannot write to the output directory " + dir.string() + ": " + ErrnoText());
  }
}

void MakeDirectory(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    throw Failure("cannot make the output directory " + dir.string() + ": " + error.message());
  }
}

void CheckOutputPath(const std::filesystem::path& target, Replacing replacing) {
  struct stat status {};
  const bool exists = stat(target.c_str(), &status) == 0;
  if (!exists && errno == ENAMETOOLONG) {
    throw UsageError("the output " + target.string() + " cannot be made: " + ErrnoText());
  }
  if (exists) {
    if (S_ISDIR(status.st_mode)) {
      throw UsageError("the output " + target.string() + " is a directory");
    }
    // Renaming over a FIFO or a device would replace its name, not write
    // to it.
    if (!S_ISREG(status.st_mode)) {
      throw UsageError("the output " + target.string() +
                       " is not a regular file; give - to write to standard output");
    }
    // By the permission bits as well as access(), which lets root write
    // anything.
    const bool protectedFile = (status.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0;
    if (protectedFile && !replacing.force) {
      throw Failure("the output " + target.string() +
                    " is write-protected; give --force to replace it");
    }
  }
  CheckWritableDirectory(DirectoryOf(target));
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

void RefuseOutputThatIsInput(const std::filesystem::path& output, const std::string& inputName,
                             const FileIdentity& input) {
  if (IdentityOf(output) == input) {
    throw UsageError("the output " + output.string() + " is the input " + inputName +
                     " (the same file), which writing would destroy");
  }
}

OutputFile::OutputFile(std::filesystem::path target, Replacing replacing)
    : m_target(std::move(target)) {
  CheckOutputPath(m_target, replacing);
  const std::filesystem::path dir = DirectoryOf(m_target);
  std::string name =
      (dir / TemporaryTemplate(m_target.filename().string(), LongestName(dir))).string();
  if (name.size() >= sizeof g_pendingTemp) throw Failure("output path too long: " + name);
  const TerminationSignalsHeld held;
  const int fd = mkstemp(name.data());
  if (fd < 0) throw Failure("cannot create a file in " + dir.string() + ": " + ErrnoText());
  std::memcpy(g_pendingTemp, name.c_str(), name.size() + 1);
  g_pending = 1;
  // mkstemp makes the file private; give it the mode of the file it
  // replaces, or the one a new file would get.
  struct stat existing {};
  if (stat(m_target.c_str(), &existing) == 0) {
    fchmod(fd, existing.st_mode & 0777);  // no set-id bits on a picture
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  m_fd = fd;
  m_temp = name;
}

// The name is removed before the signal handler forgets it.
OutputFile::~OutputFile() {
  if (!m_committed) unlink(m_temp.c_str());
  g_pending = 0;
  if (m_fd >= 0) close(m_fd);
}

void OutputFile::Commit(Flush flush) {
  const int fd = std::exchange(m_fd, -1);
  const bool synced = flush == Flush::None || fsync(fd) == 0;
  if (!synced || close(fd) != 0) {
    throw Failure("cannot write " + m_target.string() + ": " + ErrnoText());
  }
  if (rename(m_temp.c_str(), m_target.c_str()) != 0) {
    throw Failure("cannot rename the output to " + m_target.string() + ": " + ErrnoText());
  }
  m_committed = true;
  g_pending = 0;
  if (flush == Flush::ToDisk) SyncDirectory(DirectoryOf(m_target));
}

void RemoveTemporaryOutputOnSignals() {
  for (const int signal : kTerminationSignals) {
    if (!IsIgnored(signal)) std::signal(signal, &OnSignal);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace meps
