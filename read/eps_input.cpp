/*
 * Keeps an EPS file open for the filter and puts the filter's error codes into words. Both
 * constructors end up with a descriptor other than 0 on a regular file of acceptable size, then
 * read the DOS header once for the size, the previews and the start of the PostScript. Later
 * questions rest on those facts and read again through ReadAt or through a filter stream over the
 * same descriptor. The object owns that descriptor and closes it at the end, so records made from
 * it must not outlive it. The error descriptions look into the file to tell apart causes that
 * share one code.
 */
#include "read/eps_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "header/header_scan.h"
#include "stream/dos_header.h"
#include "stream/eps_keywords.h"
#include "stream/eps_stream.h"
#include "support/errors.h"

namespace meps {

namespace {

// The filter's file positions are signed 32-bit: past that it would see no
// creator and call the file foreign.
constexpr uint64_t kLargestFile = INT32_MAX;
constexpr const char* kTooLarge =
    "too large: a file of 2 GiB or more is beyond the format's reach (the filter's file "
    "positions are signed 32-bit)";

// The record cannot carry descriptor 0.
int AwayFromZero(int fd) {
  // A negative descriptor passes straight through, so the caller can still report the errno of the
  // open that failed. Descriptor 0 is copied to the lowest free number from 1 up and then closed,
  // so only the returned one may be used.
  if (fd != 0) return fd;
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  close(fd);
  return copy;
}

std::string FileTypeName(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// The message is a finished string by the time close runs, so a text taken from errno cannot be
// changed by it.
[[noreturn]] void FailClosing(int fd, const std::string& message) {
  close(fd);
  throw Failure(message);
}

// Closes fd unless it is a regular file the filter can read.
void RequireRegularFile(int fd) {
  struct stat status {};
  // This runs inside a constructor, and one that throws gets no destructor call. The descriptor
  // therefore has to be closed on every way out by failure.
  if (fstat(fd, &status) != 0) FailClosing(fd, std::strerror(errno));
  if (!S_ISREG(status.st_mode)) {
    FailClosing(fd, "not a regular file: it is " + FileTypeName(status.st_mode));
  }
  if (static_cast<uint64_t>(status.st_size) > kLargestFile) {
    FailClosing(fd, kTooLarge);
  }
}

// Opened without blocking, so that a FIFO cannot hold the tool in open
// waiting for a writer; the file type is checked before anything is read.
int OpenRegularFile(const std::filesystem::path& path) {
  const int fd = AwayFromZero(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) throw Failure(std::strerror(errno));
  RequireRegularFile(fd);
  // The flag was wanted for the open alone; the filter gets an ordinary blocking descriptor.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

std::string_view PreviewName(PreviewKind kind) {
  switch (kind) {
    case PreviewWmf:
      return "WMF";
    case PreviewTiff:
      return "TIFF";
    case PreviewNone:
      break;
  }
  return "none";
}

EpsInput::EpsInput(std::filesystem::path path) : m_path(std::move(path)) {
  m_fd = OpenRegularFile(m_path);
  ReadDosHeaderFacts();
}

// Takes the descriptor over, and closes it even if the file is then refused. The name is only kept
// as the path; nothing is opened by it.
EpsInput::EpsInput(int descriptor, std::filesystem::path name) : m_path(std::move(name)) {
  if (descriptor < 0) throw Failure(std::strerror(EBADF));
  m_fd = AwayFromZero(descriptor);
  if (m_fd < 0) throw Failure(std::strerror(errno));
  RequireRegularFile(m_fd);
  ReadDosHeaderFacts();
}

void EpsInput::ReadDosHeaderFacts() {
  struct stat status {};
  fstat(m_fd, &status);
  // Fits in 32 bits only because RequireRegularFile has refused anything above INT32_MAX, so that
  // check must come first.
  m_size = static_cast<uint32_t>(status.st_size);

  const std::string head = ReadAt(0, kDosHeaderSize);
  const DosHeader dos = ReadDosHeader({reinterpret_cast<const uint8_t*>(head.data()), head.size()});
  m_looksLikeEps = BeginsAsEps(head);
  // Set before the return below, because a plain file starting with "%!" has no DOS header but
  // needs its PostScript start all the same.
  m_psStart = FilterPostScriptStart(dos);
  if (!dos.magic) return;
  // In the filter's order of preference.
  for (const auto& [kind, section] :
       {std::pair(PreviewWmf, dos.wmf), std::pair(PreviewTiff, dos.tiff)}) {
    if (section.Announced()) m_previews.push_back({kind, section.start, section.length});
  }
  // The WMF section is looked at first, so it becomes the preview when both are announced; the
  // TIFF stays second in the list.
  if (!m_previews.empty()) m_preview = m_previews.front();
}

// The same limit and words as for an opened file, for a caller that has only a size to go by.
void RequireReadableSize(uint64_t size) {
  if (size > kLargestFile) throw Failure(kTooLarge);
}

bool BeginsAsEps(std::string_view head) {
  return head.starts_with("%!") ||
         ReadDosHeader({reinterpret_cast<const uint8_t*>(head.data()), head.size()}).magic;
}

// Copies the bytes into an anonymous file, since the filter reads from a descriptor. The caller
// owns the one returned.
int MemoryFile(const void* data, std::size_t size) {
  const int fd = AwayFromZero(memfd_create("meps-read", MFD_CLOEXEC));
  if (fd < 0) {
    throw Failure("cannot make a file in memory: " + std::string(std::strerror(errno)));
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (std::size_t done = 0; done < size;) {
    // One write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted write is tried again, and one that takes nothing is reported as no space left.
    const ssize_t wrote = write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      FailClosing(fd, "cannot copy the bytes into memory: " +
                          std::string(std::strerror(wrote < 0 ? errno : ENOSPC)));
    }
    done += static_cast<std::size_t>(wrote);
  }
  return fd;
}

std::string WithCode(const std::string& text, uint32_t code) {
  return text + " (code " + std::to_string(code) + ")";
}

bool EpsInput::PastTheEnd(const Preview& preview) const {
  // Added in 64 bits: a start of 4294967280 and a length of 32 would wrap to 16 in 32 bits and
  // seem to fit. A preview that ends exactly at the end of the file is not past it.
  return uint64_t{preview.start} + preview.length > m_size;
}

EpsInput::~EpsInput() {
  close(m_fd);
}

// Reads at an offset without moving the file position that others using the descriptor depend on.
// The result is shorter than count at the end of the file or on a read error, so callers must go
// by its length.
std::string EpsInput::ReadAt(uint64_t offset, std::size_t count) const {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n =
        pread(m_fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

FLTCLIPDATA RecordOver(const EpsInput& input) {
  FLTCLIPDATA record{};
  // The descriptor travels as the value of a pointer, so 0 would look like a null handle. The
  // record borrows it, and input must stay alive while it is used.
  record.fileHandle = reinterpret_cast<void*>(static_cast<intptr_t>(input.Descriptor()));
  record.fileSize = input.Size();
  return record;
}

std::optional<int32_t> CreatorVersion(const EpsInput& input) {
  return WithFileErrors([&input]() -> std::optional<int32_t> {
    CMEPSStream stream(RecordOver(input));
    std::optional<int32_t> version;
    if (!ReadCreatorVersion(stream, version).Succeeded()) return std::nullopt;
    return version;
  });
}

// Looks only at the first 4096 bytes of the PostScript. "%%Creator:  Foo 1.2 " gives "Foo 1.2"; a
// blank name counts as none, and a long one is cut to 80 bytes.
std::optional<std::string> EpsInput::DscCreator() const {
  constexpr std::string_view kDsc = "%%Creator:";
  const std::string head = ReadAt(PostScriptStart(), 4096);
  const std::size_t found = head.find(kDsc);
  if (found == std::string::npos) return std::nullopt;
  std::string_view name = FirstLine(std::string_view(head).substr(found + kDsc.size()));
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  return std::string(name.substr(0, 80));
}

LineEnds EpsInput::LineEndsNearStart() const {
  const std::string head = ReadAt(PostScriptStart(), 4096);
  std::size_t crlf = 0;
  std::size_t cr = 0;
  std::size_t lf = 0;
  for (std::size_t i = 0; i < head.size(); ++i) {
    // A CR followed by LF is one line end, so the LF is skipped and not counted again. "a\r\nb\n"
    // gives one CRLF and one LF, hence Mixed.
    if (head[i] == '\r' && i + 1 < head.size() && head[i + 1] == '\n') {
      ++crlf;
      ++i;
    } else if (head[i] == '\r') {
      ++cr;
    } else if (head[i] == '\n') {
      ++lf;
    }
  }
  // Text with no line end at all also lands here, and so draws neither the CR nor the LF hint.
  if (cr == 0 && lf == 0) return LineEnds::CrLf;
  if (crlf == 0 && lf == 0) return LineEnds::Cr;
  if (crlf == 0 && cr == 0) return LineEnds::Lf;
  return LineEnds::Mixed;
}

namespace {

// Searches with a stream of its own from the start of the PostScript, so the result does not
// depend on where an earlier read stopped.
bool HasKeyword(const EpsInput& input, std::string_view keyword) {
  return WithFileErrors([&] {
    CMEPSStream stream(RecordOver(input));
    stream.RewindToPostScript();
    return stream.FindKeyword(keyword);
  });
}

// The filter finds the start of the "@BMP" line by the line feed before
// it, so a file of CR line ends alone fails there with code 6.
std::string CrLineEndHint(const EpsInput& input) {
  if (input.LineEndsNearStart() != LineEnds::Cr) return "";
  return "; its lines end in CR alone, and the filter finds the image parameter line by a line "
         "feed before it";
}

}  // namespace

std::string DataEndHint(const EpsInput& input) {
  // Without "EndPageSetup" the filter takes the ImageData route, where it
  // skips the line after "BeginBinary" up to a carriage return: in a file
  // of LF line ends alone that takes pixel data with it.
  if (input.LineEndsNearStart() != LineEnds::Lf || HasKeyword(input, kEndPageSetup)) return "";
  return "; its lines end in LF alone, and the filter skips the line after \"BeginBinary\" up to "
         "a carriage return, taking part of the pixel data with it";
}

std::string DescribeHeaderError(uint32_t code, const EpsInput& input) {
  // Comes before the codes, because an empty file would otherwise be called foreign or unreadable.
  if (input.Size() == 0) return WithCode("empty file", code);
  switch (code) {
    case errorNotMosaicWerk: {
      if (!input.LooksLikeEps()) {
        return WithCode("not an EPS file: it begins with neither \"%!\" nor a DOS EPS header",
                        code);
      }
      const std::optional<std::string> creator = input.DscCreator();
      return WithCode("not a MOSAIC-WERK EPS file: creator not found" +
                          (creator ? " (its creator is \"" + *creator + "\")" : std::string()),
                      code);
    }
    // The filter gives this one code for several causes. They are ruled out in turn: no version, a
    // version too old, and what remains is a missing keyword, where CR line ends may be the
    // reason.
    case errorUnsupported: {
      const std::optional<int32_t> version = CreatorVersion(input);
      if (!version) return WithCode("the creator line gives no version", code);
      if (*version < kFirstVersion) {
        return WithCode("version " + std::to_string(*version) + " is older than " +
                            std::to_string(kFirstVersion),
                        code);
      }
      return WithCode(
          "a keyword the header needs is missing (BoundingBox, or @rax and @BMP, or ImageData)" +
              CrLineEndHint(input),
          code);
    }
    case errorUnreadable:
      return WithCode("the creator or bounding-box line, or the file itself, cannot be read", code);
    case errorIncomplete:
      return WithCode(
          "the header ends early: a line that must follow one of its keywords is missing", code);
    case 0:
      return "the header was not read (no code given)";
    default:
      break;
  }
  return WithCode("the header was not read", code);
}

}  // namespace meps
