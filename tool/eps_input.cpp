#include "tool/eps_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/extras_layout.h"
#include "host/fltclipdata.h"
#include "tool/errors.h"
#include "tool/temporary_file.h"

namespace meps {

namespace {

constexpr std::string_view kCreator = "Tavro MOSAIC-WERK";
constexpr std::size_t kDosHeaderSize = 30;
constexpr std::size_t kLineSize = 240;  // the longest line the filter reads
constexpr std::size_t kScanBlock = 1 << 20;
constexpr int32_t kFirstVersion = 7;
// The filter's file positions are signed 32-bit: past that it would see no
// creator and call the file foreign.
constexpr uint64_t kLargestFile = INT32_MAX;
constexpr const char* kTooLarge =
    "too large: a file of 2 GiB or more is beyond the format's reach (the filter's file "
    "positions are signed 32-bit)";

// The record cannot carry descriptor 0.
int AwayFromZero(int fd) {
  if (fd != 0) return fd;
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  close(fd);
  return copy;
}

std::string FileTypeName(mode_t mode, Dash dash) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) {
    const std::string fifo = "a FIFO (named pipe)";
    return dash == Dash::StandardInput ? fifo + "; give - to read standard input" : fifo;
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

[[noreturn]] void FailClosing(int fd, const std::string& message) {
  close(fd);
  throw Failure(message);
}

// Opened without blocking, so that a FIFO cannot hold the tool in open
// waiting for a writer; the file type is checked before anything is read.
int OpenRegularFile(const std::filesystem::path& path, Dash dash) {
  const int fd = AwayFromZero(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) throw Failure(std::strerror(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0) FailClosing(fd, std::strerror(errno));
  if (!S_ISREG(status.st_mode)) {
    FailClosing(fd, "not a regular file: it is " + FileTypeName(status.st_mode, dash));
  }
  if (static_cast<uint64_t>(status.st_size) > kLargestFile) {
    FailClosing(fd, kTooLarge);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The filter seeks and needs the file's size, so standard input is copied
// into a temporary file first, unlinked at once so that nothing is left
// behind however the tool ends.
int CopyOfStandardInput() {
  const int fd = UnlinkedFile(TemporaryFolder());
  if (fd < 0)
    throw Failure("cannot make a temporary copy of it: " + std::string(std::strerror(errno)));
  std::vector<char> block(kScanBlock);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailClosing(fd, "cannot read it: " + std::string(std::strerror(errno)));
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (total > kLargestFile) FailClosing(fd, kTooLarge);
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = write(fd, block.data() + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        FailClosing(fd, "cannot make a temporary copy of it: " + std::string(std::strerror(errno)));
      }
      done += wrote;
    }
  }
  return fd;
}

// Where the DOS EPS header gives each preview's start, its length after it;
// in the filter's order of preference.
struct PreviewFields {
  PreviewKind kind;
  std::size_t start;
};
constexpr PreviewFields kPreviewFields[] = {{PreviewWmf, 12}, {PreviewTiff, 20}};

uint32_t Le32(std::string_view bytes, std::size_t at) {
  return MepsReadLE32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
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

EpsInput::EpsInput(std::filesystem::path path, Dash dash)
    : m_path(std::move(path)),
      m_standardInput(dash == Dash::StandardInput && m_path == kStandardInput) {
  m_fd = m_standardInput ? CopyOfStandardInput() : OpenRegularFile(m_path, dash);
  struct stat status {};
  fstat(m_fd, &status);
  m_size = static_cast<uint32_t>(status.st_size);
  m_identity = {status.st_dev, status.st_ino};

  const std::string head = ReadAt(0, kDosHeaderSize);
  const bool dos = head.size() >= 4 && head.compare(0, 4, "\xC5\xD0\xD3\xC6") == 0;
  m_looksLikeEps = dos || head.starts_with("%!");
  if (dos && head.size() == kDosHeaderSize) {
    m_psStart = Le32(head, 4);
    // A section is announced by either of its fields.
    for (const PreviewFields& section : kPreviewFields) {
      const Preview preview{section.kind, Le32(head, section.start), Le32(head, section.start + 4)};
      if (preview.start != 0 || preview.length != 0) m_previews.push_back(preview);
    }
    if (!m_previews.empty()) m_preview = m_previews.front();
  }
}

std::string WithCode(const std::string& text, uint32_t code) {
  return text + " (code " + std::to_string(code) + ")";
}

std::string DisplayName(const std::filesystem::path& path) {
  return path == kStandardInput ? "standard input" : path.string();
}

bool EpsInput::PastTheEnd(const Preview& preview) const {
  return uint64_t{preview.start} + preview.length > m_size;
}

EpsInput::~EpsInput() {
  close(m_fd);
}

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

// As the filter takes it: the PostScript section of a DOS EPS file with a
// preview, else the file from its first byte.
uint32_t EpsInput::PostScriptStart() const {
  return m_preview.kind == PreviewNone ? 0 : m_psStart;
}

std::optional<int32_t> EpsInput::CreatorVersion() const {
  const std::optional<uint32_t> found = FindKeyword(kCreator, PostScriptStart());
  if (!found) return std::nullopt;
  const std::string line(FirstLine(ReadAt(*found, kLineSize)));
  int version = 0;
  if (std::sscanf(line.c_str(), "%*s %*s %d", &version) != 1) return std::nullopt;
  return version;
}

std::optional<uint32_t> EpsInput::FindKeyword(std::string_view keyword, uint32_t from) const {
  if (keyword.empty()) return std::nullopt;
  std::size_t matched = 0;
  for (uint64_t at = from; at < m_size; at += kScanBlock) {
    const std::string block = ReadAt(at, kScanBlock);
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (matched == 0) {
        i = block.find(keyword[0], i);
        if (i == std::string::npos) break;
        matched = 1;
      } else if (block[i] == keyword[matched]) {
        ++matched;
      } else {
        matched = 0;
      }
      if (matched == keyword.size()) return static_cast<uint32_t>(at + i + 1 - matched);
    }
    if (block.size() < kScanBlock) break;
  }
  return std::nullopt;
}

std::optional<EpsInput::Line> EpsInput::ReadLine(uint32_t offset) const {
  if (offset > m_size) return std::nullopt;
  // One byte past the longest line, to see the carriage return after it.
  const std::string bytes = ReadAt(offset, kLineSize + 1);
  std::size_t length = 0;
  uint32_t next = offset;
  while (length < std::min(kLineSize, bytes.size())) {
    ++length;
    next = offset + static_cast<uint32_t>(length);
    if (length < bytes.size() && bytes[length] == '\r') {
      ++next;
      break;
    }
  }
  const std::string_view line(bytes.data(), length);
  return Line{std::string(line.substr(0, line.find('\0'))), next};
}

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
    if (head[i] == '\r' && i + 1 < head.size() && head[i + 1] == '\n') {
      ++crlf;
      ++i;
    } else if (head[i] == '\r') {
      ++cr;
    } else if (head[i] == '\n') {
      ++lf;
    }
  }
  if (cr == 0 && lf == 0) return LineEnds::CrLf;
  if (crlf == 0 && lf == 0) return LineEnds::Cr;
  if (crlf == 0 && cr == 0) return LineEnds::Lf;
  return LineEnds::Mixed;
}

namespace {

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
  if (input.LineEndsNearStart() != LineEnds::Lf ||
      input.FindKeyword("EndPageSetup", input.PostScriptStart()))
    return "";
  return "; its lines end in LF alone, and the filter skips the line after \"BeginBinary\" up to "
         "a carriage return, taking part of the pixel data with it";
}

std::string DescribeHeaderError(uint32_t code, const EpsInput& input) {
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
    case errorUnsupported: {
      const std::optional<int32_t> version = input.CreatorVersion();
      if (!version) return WithCode("the creator line gives no version", code);
      if (*version < kFirstVersion) {
        return WithCode("version " + std::to_string(*version) + " is older than 7", code);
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
