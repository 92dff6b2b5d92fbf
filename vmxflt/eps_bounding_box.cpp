#include "vmxflt/eps_bounding_box.h"

#include <charconv>
#include <memory>
#include <string_view>

#include "host/extras_layout.h"
#include "platform/file.h"

namespace {

constexpr std::string_view kDosMagic = "\xC5\xD0\xD3\xC6";
constexpr uint32_t kDosHeaderBytes = 30;
// Header comments come first and are short; the bound keeps a large or
// hostile file from being read whole.
constexpr uint32_t kHeadBytes = 64 * 1024;
constexpr std::string_view kComment = "%%BoundingBox:";

uint32_t Le32(std::string_view bytes, std::size_t at) {
  return MepsReadLE32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}

std::string ReadAt(CFile& file, uint64_t offset, uint32_t count) {
  std::string bytes(count, '\0');
  file.Seek(offset);
  bytes.resize(file.Read(bytes.data(), count));
  return bytes;
}

// The start of the PostScript text and the most of it worth reading.
std::string ReadHead(CFile& file) {
  const std::string dos = ReadAt(file, 0, kDosHeaderBytes);
  if (dos.size() < kDosHeaderBytes || !dos.starts_with(kDosMagic)) {
    return ReadAt(file, 0, kHeadBytes);
  }
  const uint32_t length = Le32(dos, 8);
  return ReadAt(file, Le32(dos, 4), length < kHeadBytes ? length : kHeadBytes);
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
