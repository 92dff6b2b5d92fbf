// An input file as the tool opens it for the filter, and what the tool reads
// of it by itself: the DOS EPS header and, to word errors, the creator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace meps {

enum class PreviewKind { None, Wmf, Tiff };

struct Preview {
  PreviewKind kind = PreviewKind::None;
  uint32_t start = 0;
  uint32_t length = 0;
};

std::string_view PreviewName(PreviewKind kind);  // "none", "WMF", "TIFF"

class EpsInput {
 public:
  // Throws Failure when the file cannot be opened, is no regular file, or
  // is too large for the filter (2 GiB and more); the message leaves out
  // the name.
  explicit EpsInput(std::filesystem::path path);
  ~EpsInput();
  EpsInput(const EpsInput&) = delete;
  EpsInput& operator=(const EpsInput&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // Never 0, so that it can go into the record's fileHandle.
  int Descriptor() const { return m_fd; }
  uint32_t Size() const { return m_size; }

  // From the DOS EPS header (magic C5 D0 D3 C6): the preview the filter
  // makes thumbnails from, where a WMF preview wins over a TIFF preview.
  const Preview& GetPreview() const { return m_preview; }
  // Every preview the header announces, the WMF one first.
  const std::vector<Preview>& Previews() const { return m_previews; }
  // Whether the preview's bytes run past the end of the file.
  bool PastTheEnd(const Preview& preview) const;
  // Begins with "%!" or the DOS EPS magic.
  bool LooksLikeEps() const { return m_looksLikeEps; }

  // The number after "Tavro MOSAIC-WERK", as the filter reads it; none
  // without the keyword or a number.
  std::optional<int32_t> CreatorVersion() const;
  // The rest of a "%%Creator:" line near the start.
  std::optional<std::string> DscCreator() const;

 private:
  std::string ReadAt(uint64_t offset, std::size_t count) const;
  uint32_t PostScriptStart() const;

  std::filesystem::path m_path;
  int m_fd = -1;
  uint32_t m_size = 0;
  Preview m_preview;
  std::vector<Preview> m_previews;
  bool m_looksLikeEps = false;
  uint32_t m_psStart = 0;
};

// What a failed message 3 (or the header read of message 1) means, in words
// with the code.
std::string DescribeHeaderError(uint32_t code, const EpsInput& input);

}  // namespace meps
