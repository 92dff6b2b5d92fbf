#include "thumbnail/preview_extraction.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/tvr_utils.h"

namespace {

constexpr uint32_t kCopyPiece = 51200;

// The name with its extension (after the last dot of its last component)
// replaced, or appended when it has none.
std::u16string WithExtension(std::u16string_view path, std::u16string_view extension) {
  const std::size_t folderEnd = path.find_last_of(u"/\\");
  const std::size_t nameStart = folderEnd == std::u16string_view::npos ? 0 : folderEnd + 1;
  const std::size_t dot = path.find_last_of(u'.');
  const std::size_t stem = dot != std::u16string_view::npos && dot >= nameStart ? dot : path.size();
  return std::u16string(path.substr(0, stem)) + std::u16string(extension);
}

// Removes the file it was made responsible for at the end of its scope,
// on every way out, unless it was handed on.
class FileGuard {
 public:
  explicit FileGuard(const std::u16string& path) : m_path(path) {}
  ~FileGuard() {
    if (m_owned) SystemIO::File::Delete(m_path.c_str());
  }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  void Own() { m_owned = true; }
  void HandOn() { m_owned = false; }

 private:
  const std::u16string& m_path;
  bool m_owned = false;
};

// Copies length bytes from the file's current position through one buffer;
// the bytes written, as the stream reports them.
uint64_t CopySection(CFile& file, uint32_t length, Stream& out) {
  const auto buffer = std::make_unique<uint8_t[]>(kCopyPiece);
  uint64_t requested = std::min(length, kCopyPiece);
  uint32_t got = file.Read(buffer.get(), static_cast<uint32_t>(requested));
  uint64_t total = 0;
  while (got >= 1 && total < length) {
    uint64_t written = 0;
    out.Write(buffer.get(), got, &written);
    total += written;
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(length - requested, kCopyPiece));
    requested += piece;
    got = piece != 0 ? file.Read(buffer.get(), piece) : 0;
  }
  return total;
}

}  // namespace

int32_t ExtractPreview(CMEPSStream& stream, char16_t* name) {
  int32_t start = 0;
  uint32_t length = 0;
  std::u16string_view extension;
  switch (stream.Preview()) {
    case PreviewWmf:
      start = stream.DosField(kDosWmfStart);
      length = static_cast<uint32_t>(stream.DosField(kDosWmfLength));
      extension = u".WMF";
      break;
    case PreviewTiff:
      start = stream.DosField(kDosTiffStart);
      length = static_cast<uint32_t>(stream.DosField(kDosTiffLength));
      extension = u".TIF";
      break;
    default:
      return 0;
  }
  stream.SetCursor(start);
  CFile* const file = stream.File();
  // A start of 2^31 or more lies below 0: nothing is read from there.
  const bool readable = file != nullptr && start >= 0;
  if (readable) file->Seek(static_cast<uint64_t>(start));

  const TvrStringT<wchar_t> temporary = SystemIO::Path::GetTempFileNameW(nullptr, nullptr, nullptr);
  const std::u16string path = WithExtension(temporary.View(), extension);
  if (temporary.View().empty() || path.size() + 1 > kPreviewNameSize) return 0;
  // Declared before the stream, so that the file is closed before it goes.
  FileGuard created(path);
  Stream out = FileStream::Create(path.c_str());
  if (!out) return 0;  // someone else's name: never ours to remove
  created.Own();
  if (!readable || CopySection(*file, length, out) == 0) return 0;
  std::copy(path.begin(), path.end(), name);
  name[path.size()] = 0;
  created.HandOn();
  return 1;
}
