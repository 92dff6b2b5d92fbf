#include "tool/eps_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tool/errors.h"

namespace meps {

namespace {

constexpr std::string_view kCreator = "Tavro MOSAIC-WERK";
constexpr std::size_t kDosHeaderSize = 30;
constexpr std::size_t kLineSize = 240;  // the longest line the filter reads
constexpr std::size_t kScanBlock = 1 << 20;
constexpr int32_t kFirstVersion = 7;

uint32_t Le32(std::string_view bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string Coded(const std::string& text, uint32_t code) {
  return text + " (code " + std::to_string(code) + ")";
}

}  // namespace

std::string_view PreviewName(PreviewKind kind) {
  switch (kind) {
    case PreviewKind::Wmf:
      return "WMF";
    case PreviewKind::Tiff:
      return "TIFF";
    case PreviewKind::None:
      break;
  }
  return "none";
}

EpsInput::EpsInput(std::filesystem::path path) : m_path(std::move(path)) {
  m_fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd == 0) {
    // The record cannot carry descriptor 0.
    const int copy = fcntl(m_fd, F_DUPFD_CLOEXEC, 1);
    close(m_fd);
    m_fd = copy;
  }
  if (m_fd < 0) throw Failure(std::strerror(errno));
  struct stat status {};
  if (fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(m_fd);
    throw Failure("not a regular file");
  }
  if (status.st_size > INT32_MAX) {
    close(m_fd);
    throw Failure("too large: the filter reads files below 2 GiB");
  }
  m_size = static_cast<uint32_t>(status.st_size);

  const std::string head = ReadAt(0, kDosHeaderSize);
  const bool dos = head.size() >= 4 && head.compare(0, 4, "\xC5\xD0\xD3\xC6") == 0;
  m_looksLikeEps = dos || head.starts_with("%!");
  if (dos && head.size() == kDosHeaderSize) {
    m_psStart = Le32(head, 4);
    if (Le32(head, 12) != 0 || Le32(head, 16) != 0) {
      m_preview = {PreviewKind::Wmf, Le32(head, 12), Le32(head, 16)};
    } else if (Le32(head, 20) != 0 || Le32(head, 24) != 0) {
      m_preview = {PreviewKind::Tiff, Le32(head, 20), Le32(head, 24)};
    }
  }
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
  return m_preview.kind == PreviewKind::None ? 0 : m_psStart;
}

std::optional<int32_t> EpsInput::CreatorVersion() const {
  for (uint64_t at = PostScriptStart(); at < m_size; at += kScanBlock) {
    const std::string block = ReadAt(at, kScanBlock + kCreator.size() - 1);
    const std::size_t found = block.find(kCreator);
    if (found == std::string::npos) continue;
    const std::string line(FirstLine(ReadAt(at + found, kLineSize)));
    int version = 0;
    if (std::sscanf(line.c_str(), "%*s %*s %d", &version) != 1) return std::nullopt;
    return version;
  }
  return std::nullopt;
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

std::string DescribeHeaderError(uint32_t code, const EpsInput& input) {
  switch (code) {
    case 7: {
      if (!input.LooksLikeEps()) {
        return Coded("not an EPS file: it begins with neither \"%!\" nor a DOS EPS header", code);
      }
      const std::optional<std::string> creator = input.DscCreator();
      return Coded("not a MOSAIC-WERK EPS file: creator not found" +
                       (creator ? " (its creator is \"" + *creator + "\")" : std::string()),
                   code);
    }
    case 6: {
      const std::optional<int32_t> version = input.CreatorVersion();
      if (!version) return Coded("the creator line gives no version", code);
      if (*version < kFirstVersion) {
        return Coded("version " + std::to_string(*version) + " is older than 7", code);
      }
      return Coded(
          "a keyword the header needs is missing (BoundingBox, or @rax and @BMP, or ImageData)",
          code);
    }
    case 8:
      return Coded("the creator or bounding-box line, or the file itself, cannot be read", code);
    case 2:
      return Coded("the header ends early: a line that must follow one of its keywords is missing",
                   code);
    case 0:
      return "the header was not read (no code given)";
    default:
      break;
  }
  return Coded("the header was not read", code);
}

}  // namespace meps
