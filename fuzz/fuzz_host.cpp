#include "fuzz/fuzz_host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path g_folder;

void* KeepRecord(FLTCLIPDATA* self, uint32_t) {
  return self;
}
constexpr FLTCLIPDATA_VTABLE kTable = {&KeepRecord};

}  // namespace

MemoryFile::MemoryFile(const uint8_t* data, std::size_t size)
    : m_fd(memfd_create("meps-fuzz", MFD_CLOEXEC)), m_size(static_cast<uint32_t>(size)) {
  if (m_fd < 0 || (size > 0 && write(m_fd, data, size) != static_cast<ssize_t>(size))) std::abort();
}

MemoryFile::~MemoryFile() {
  close(m_fd);
}

void MemoryFile::Attach(FLTCLIPDATA& record) const {
  record.fileHandle = reinterpret_cast<void*>(static_cast<intptr_t>(m_fd));
  record.fileSize = m_size;
}

void UseOwnTemporaryFolder() {
  if (!g_folder.empty()) return;
  g_folder = std::filesystem::temp_directory_path() / ("meps-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(g_folder);
  setenv("TMPDIR", g_folder.c_str(), 1);
}

void RequireEmptyTemporaryFolder() {
  if (!std::filesystem::is_empty(g_folder)) {
    std::fprintf(stderr, "a file was left in %s\n", g_folder.c_str());
    std::abort();
  }
}

FLTCLIPDATA MakeRecord() {
  FLTCLIPDATA record{};
  record.vtable = &kTable;
  return record;
}
