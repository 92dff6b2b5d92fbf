// An input file as the reading library opens it for the filter, with what
// the filter's own readers find in it: the DOS EPS header and, to word
// errors, the creator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fltclipdata.h"
#include "platform/file.h"
#include "stream/preview_kind.h"
#include "support/errors.h"

namespace meps {

struct Preview {
  PreviewKind kind = PreviewNone;
  uint32_t start = 0;
  uint32_t length = 0;
};

std::string_view PreviewName(PreviewKind kind);  // "none", "WMF", "TIFF"

// How the lines of the PostScript's first kilobytes end.
enum class LineEnds { CrLf, Cr, Lf, Mixed };

class EpsInput {
 public:
  // Throws Failure when the file cannot be opened, is no regular file, or
  // is too large for the filter (2 GiB and more); the message leaves out
  // the name.
  explicit EpsInput(std::filesystem::path path);
  // Takes descriptor over (closed here, even when this throws), which the
  // messages name as name; throws Failure as the path's constructor.
  EpsInput(int descriptor, std::filesystem::path name);
  ~EpsInput();
  EpsInput(const EpsInput&) = delete;
  EpsInput& operator=(const EpsInput&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::string DisplayName() const { return m_path.string(); }
  // Never 0, so that it can go into the record's fileHandle.
  int Descriptor() const { return m_fd; }
  uint32_t Size() const { return m_size; }

  // From the DOS EPS header: the preview the filter makes thumbnails from.
  const Preview& GetPreview() const { return m_preview; }
  // Every preview the header announces, the WMF one first.
  const std::vector<Preview>& Previews() const { return m_previews; }
  // Whether the preview's bytes run past the end of the file.
  bool PastTheEnd(const Preview& preview) const;
  // Begins with "%!" or the DOS EPS magic.
  bool LooksLikeEps() const { return m_looksLikeEps; }

  // The rest of a "%%Creator:" line near the start.
  std::optional<std::string> DscCreator() const;
  LineEnds LineEndsNearStart() const;

  // Where the filter's stream reads the PostScript from.
  uint32_t PostScriptStart() const { return m_psStart; }
  // Up to count bytes from offset; fewer at the end of the file.
  std::string ReadAt(uint64_t offset, std::size_t count) const;

 private:
  void ReadDosHeaderFacts();

  std::filesystem::path m_path;
  int m_fd = -1;
  uint32_t m_size = 0;
  Preview m_preview;
  std::vector<Preview> m_previews;
  bool m_looksLikeEps = false;
  uint32_t m_psStart = 0;
};

// Throws Failure for a file of size bytes, which the filter cannot read
// (2 GiB and more).
void RequireReadableSize(uint64_t size);

// Whether a file's first bytes (30 suffice) begin with "%!" or the DOS EPS
// magic.
bool BeginsAsEps(std::string_view head);

// A descriptor (not 0) of a file in memory holding the size bytes at data,
// for the filter, which reads through a descriptor; throws Failure.
int MemoryFile(const void* data, std::size_t size);

// A record over the file for the filter's readers that the tool runs
// itself: the descriptor and the size, nothing else.
FLTCLIPDATA RecordOver(const EpsInput& input);

// What read, one of those readers, returns; the file errors it throws
// become Failure.
template <typename Read>
auto WithFileErrors(Read read) {
  try {
    return read();
  } catch (const CFileException& error) {
    throw Failure(error.what());
  }
}

// The version on the creator line, read by the filter's creator check;
// none without the keyword or a number.
std::optional<int32_t> CreatorVersion(const EpsInput& input);

// What a failed message 3 (or the header read of message 1) means, in words
// with the code.
std::string DescribeHeaderError(uint32_t code, const EpsInput& input);
// text and the filter's code, as every message with one ends: " (code 6)".
std::string WithCode(const std::string& text, uint32_t code);
// What to add to a message that the pixel data ends early, when the file's
// line ends are the likely cause; else empty.
std::string DataEndHint(const EpsInput& input);

}  // namespace meps
