// The commands' input files, each open in a context of the reading
// library, and the filter they are read through.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "meps/read.h"
#include "picture/picture.h"
#include "tool/output_file.h"

namespace meps {

// The name that stands for standard input (and, as an output, standard
// output).
inline const std::filesystem::path kStandardInput = "-";

// The path as messages name it: "-" is "standard input".
std::string DisplayName(const std::filesystem::path& path);

// The picture's kind of the library's; none for MEPS_READ_KIND_NONE.
std::optional<PixelKind> PixelKindOf(meps_read_kind kind);

// The filter every file is read through: --filter, else the one beside
// this program, else the one in the library folder of its install. Loaded
// at once, so that a missing one is reported before any file; throws
// Failure.
class ToolFilter {
 public:
  explicit ToolFilter(const std::optional<std::filesystem::path>& given);
  // Without --filter, the one the reading library finds beside itself or
  // in the library folder of its install, for a caller that is no program
  // of the tool's, such as the Python package. Loaded with the first file.
  static ToolFilter OfTheReadingLibrary(const std::optional<std::filesystem::path>& given);
  // None for the reading library's own.
  const std::optional<std::string>& Path() const { return m_path; }

 private:
  ToolFilter() = default;
  std::optional<std::string> m_path;
};

// One input file open in a context of its own. "-" reads standard input,
// copied first into a temporary file, since the filter seeks.
class InputFile {
 public:
  // Throws Failure when the file cannot be opened, with the reason alone.
  InputFile(const ToolFilter& filter, const std::filesystem::path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  meps_read_ctx* Context() const { return m_ctx; }
  const std::string& DisplayName() const { return m_name; }
  // Throws UsageError when output is this file, which writing would
  // destroy; standard input's copy is no output.
  void RefuseAsOutput(const std::filesystem::path& output) const;

  // Throws unless status is MEPS_READ_OK: UsageError for a request the
  // picture cannot carry out, else Failure, in the context's words.
  void Check(int status) const;

 private:
  meps_read_ctx* m_ctx = nullptr;
  std::string m_name;
  std::optional<FileIdentity> m_identity;
};

// What request gives of input, planned as image, in a picture of its own
// (held as SetPictureMemory says); with MEPS_READ_PARTIAL a damaged
// picture is kept, with its damage in words. Throws as InputFile::Check.
struct DecodedPicture {
  Picture picture;
  std::optional<std::string> damage;
};
DecodedPicture Decode(const InputFile& input, const meps_read_request& request,
                      const meps_read_image& image);

}  // namespace meps
