// Temporary folders and files of the tests, fuzz targets and benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

// A file a TempFolder wrote: where it is and how many bytes it holds.
struct TestFile {
  std::filesystem::path path;
  uint32_t size = 0;

  const std::filesystem::path& Path() const { return path; }
  std::u16string Path16() const { return path.u16string(); }
  uint32_t Size() const { return size; }
};

// A new, empty folder of its own under the system's temporary folder,
// removed with everything in it at the end of its scope. Made with
// Use::AsTemporaryFolder it also stands in as the process's temporary
// folder ($TMPDIR, or TMP on Windows) for its lifetime, so that the files
// the code under test leaves there can be counted.
class TempFolder {
 public:
  enum class Use { Own, AsTemporaryFolder };

  explicit TempFolder(Use use = Use::Own);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
  // The names of what the folder holds, hidden files included.
  std::set<std::string> Names() const;
  std::size_t FileCount() const;

  // A file of the given bytes in the folder.
  TestFile Write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path m_path;
  Use m_use;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
