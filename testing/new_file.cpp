/*
 * Holds a file open for writing from construction to destruction; a failed open throws, so the
 * destructor runs only for an open descriptor.
 */
#include "testing/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

NewFile::NewFile(const std::filesystem::path& path)
    : m_descriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
  if (m_descriptor < 0) {
    throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  }
}

NewFile::~NewFile() {
  close(m_descriptor);
}
