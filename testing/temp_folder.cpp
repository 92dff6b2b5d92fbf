/*
 * Makes uniquely named folders, fills them with files and deletes them when their object goes. A
 * folder can also redirect the temporary folder of the whole process through an environment
 * variable, so another TempFolder made during that time is created inside it.
 */
#include "testing/temp_folder.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Names are random; this many taken in a row means the folder is unusable.
constexpr int kAttempts = 100;

std::filesystem::path NewFolder() {
  // The counter tells apart names within one process, the random number those of processes running
  // side by side.
  static std::atomic<unsigned> counter{0};
  static std::mt19937 random{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path folder =
        base / ("meps-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::error_code error;
    // False covers both a name already taken and a failure; either way the next attempt uses a new
    // name.
    if (std::filesystem::create_directory(folder, error)) return folder;
  }
  throw std::runtime_error("no temporary folder");
}

void SetTemporaryFolder(const std::string& folder) {
#ifdef _WIN32
  SetEnvironmentVariableA("TMP", folder.empty() ? nullptr : folder.c_str());
#else
  if (folder.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", folder.c_str(), 1);
  }
#endif
}

}  // namespace

// The path is made before the variable changes, so the folder lies under the former temporary
// folder.
TempFolder::TempFolder(Use use) : m_path(NewFolder()), m_use(use) {
  if (m_use == Use::AsTemporaryFolder) SetTemporaryFolder(m_path.string() + "/");
}

TempFolder::~TempFolder() {
  if (m_use == Use::AsTemporaryFolder) SetTemporaryFolder("");
  std::error_code ignored;
  // With an error_code, a file that cannot be removed does not throw out of the destructor.
  std::filesystem::remove_all(m_path, ignored);
}

std::set<std::string> TempFolder::Names() const {
  // Sorted, so results do not depend on directory order; a subfolder counts as one name and is not
  // entered.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::size_t TempFolder::FileCount() const {
  return Names().size();
}

TestFile TempFolder::Write(const std::string& name, std::string_view bytes) const {
  TestFile file{m_path / name, static_cast<uint32_t>(bytes.size())};
  std::ofstream out(file.path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.path.string());
  return file;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  // Opened at its end, the file gives its size as the position. If opening fails the size is 0 and
  // the read adds nothing.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::string bytes(file ? static_cast<std::size_t>(file.tellg()) : 0, '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}
