// A new file for a writer under test, open for writing under its own name
// until the end of the scope.
#pragma once

#include <filesystem>

class NewFile {
 public:
  // Replaces any file of that name. Throws std::runtime_error.
  explicit NewFile(const std::filesystem::path& path);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int Descriptor() const { return m_descriptor; }

 private:
  int m_descriptor;
};
