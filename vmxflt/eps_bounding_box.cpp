#include "vmxflt/eps_bounding_box.h"

#include <charconv>
#include <memory>
#include <string_view>

#include "platform/file.h"
#include "stream/dos_header.h"

namespace {

// Header comments come first and are short; the bound keeps a large or
// hostile file from being read whole.
constexpr uint32_t kHeadBytes = 64 * 1024;
constexpr std::string_view kComment = "%%BoundingBox:";

std::string ReadAt(CFile& file, uint64_t offset, uint32_t count) {
  std::string bytes(count, '\0');
  file.Seek(offset);
  bytes.resize(file.Read(bytes.data(), count));
  return bytes;
}

// The start of the PostScript text and the most of it worth reading: of a
// DOS EPS file, its PostScript section, wherever the header puts it.
std::string ReadHead(CFile& file) {
  const std::string head = ReadAt(file, 0, kDosHeaderSize);
  const DosHeader dos = ReadDosHeader({reinterpret_cast<const uint8_t*>(head.data()), head.size()});
  if (!dos.magic) return ReadAt(file, 0, kHeadBytes);
  const DosSection& text = dos.postScript;
  return ReadAt(file, text.start, text.length < kHeadBytes ? text.length : kHeadBytes);
}

// Four numbers after the comment, blanks between them, as DSC writes them;
// "(atend)" and anything else that is not four numbers give none.
std::optional<EpsBoundingBox> ParseBox(std::string_view line) {
  double values[4] = {};
  const char* at = line.data();
  const char* const end = at + line.size();
  for (double& value : values) {
    while (at != end && (*at == ' ' || *at == '\t')) ++at;
    const auto [stop, error] = std::from_chars(at, end, value);
    if (error != std::errc()) return std::nullopt;
    at = stop;
  }
  return EpsBoundingBox{values[0], values[1], values[2], values[3]};
}

std::unique_ptr<CFile> Open(const ParentFile& file) {
  if (file.handle != nullptr) return std::make_unique<CFile>(file.handle);
  if (file.name != nullptr) return std::make_unique<CFile>(file.name, CFile::modeRead);
  return nullptr;
}

}  // namespace

std::optional<EpsBoundingBox> ReadEpsBoundingBox(const ParentFile& file) {
  std::string head;
  try {
    const std::unique_ptr<CFile> eps = Open(file);
    if (eps == nullptr) return std::nullopt;
    head = ReadHead(*eps);
  } catch (const CFileException&) {
    return std::nullopt;
  }
  const std::string_view text(head);
  for (std::size_t at = text.find(kComment); at != std::string_view::npos;
       at = text.find(kComment, at + 1)) {
    // Only a comment at the start of a line is one.
    if (at != 0 && text[at - 1] != '\r' && text[at - 1] != '\n') continue;
    const std::string_view rest = text.substr(at + kComment.size());
    if (auto box = ParseBox(rest.substr(0, rest.find_first_of("\r\n")))) return box;
  }
  return std::nullopt;
}
