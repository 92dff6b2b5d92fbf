/*
 * Allocates, moves, shrinks and frees the bytes of pictures, on the heap or in a mapped file. The
 * constructor that takes a size makes the choice from the process-wide PictureMemory, and the
 * copying constructors all delegate to it. Each buffer records in m_mapped which kind it holds, so
 * Release and ShrinkTo stay right even after the settings change. Failure to get heap memory
 * throws std::bad_alloc, while failure to make the file throws Failure with the folder and the
 * reason.
 */
#include "picture/pixel_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "support/errors.h"
#include "support/temporary_file.h"

namespace meps {

namespace {

// Built on first use with the defaults. No lock guards a later replacement, so SetPictureMemory
// must not run while another thread allocates a picture.
PictureMemory& Memory() {
  static PictureMemory memory{DefaultMemoryLimit(), PictureFolder(nullptr), {}};
  return memory;
}

std::size_t PageSize() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A large block is mapped afresh, zero already: calloc then clears nothing.
uint8_t* Allocate(std::size_t size) {
  // At least one byte is asked for, since calloc may return null for zero bytes and that would
  // look like a failure.
  auto* data = static_cast<uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1));
  if (data == nullptr) throw std::bad_alloc();
  AskForHugePages(data, size);
  return data;
}

std::string FileFailure(std::size_t size, const PictureMemory& memory, int error) {
  const std::string see = memory.setting.empty() ? "" : " (see " + memory.setting + ")";
  return "cannot hold the picture's " + std::to_string(size) + " bytes in a file in " +
         memory.folder.string() + see + ": " + std::strerror(error);
}

// An unlinked file of size zero bytes, its blocks reserved so that a full
// disk fails here rather than as a fault while rows are written.
uint8_t* MapFile(std::size_t size, const PictureMemory& memory) {
  const int fd = UnlinkedFile(memory.folder);
  if (fd < 0) throw Failure(FileFailure(size, memory, errno));
  // posix_fallocate returns its error number and does not set errno, hence the two sources of
  // error below.
  const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(size));
  void* data =
      reserved == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  // Taken before close, which may change errno.
  const int error = reserved != 0 ? reserved : errno;
  // The mapping keeps the unlinked file alive without the descriptor; its space is freed once the
  // mapping goes.
  close(fd);
  if (data == MAP_FAILED) throw Failure(FileFailure(size, memory, error));
  return static_cast<uint8_t*>(data);
}

}  // namespace

void AskForHugePages(uint8_t* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // Start is rounded up and end down to 2 MiB, so memory outside the block is never advised. A
  // block of 5 MiB starting at 3 MiB covers 4 to 8 MiB, two huge pages; a block holding no whole
  // one makes no call.
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

std::size_t DefaultMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  // sysconf gives -1 when it cannot tell; the limit is then 1 GiB.
  if (pages <= 0) return std::size_t{1} << 30;
  return static_cast<std::size_t>(pages) / 4 * PageSize();
}

std::filesystem::path PictureFolder(const std::filesystem::path* output) {
  // An empty TMPDIR counts as unset.
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
  // /tmp is often held in memory, which the file is meant to spare.
  if (output != nullptr) return output->has_parent_path() ? output->parent_path() : ".";
  return TemporaryFolder();
}

void SetPictureMemory(PictureMemory memory) {
  Memory() = std::move(memory);
}

PixelBuffer::PixelBuffer(std::size_t size) : m_size(size) {
  const PictureMemory& memory = Memory();
  // A size equal to the limit stays in memory. Zero bytes never exceed it, so mmap is never asked
  // for an empty mapping, which it refuses.
  if (size > memory.limit) {
    m_data = MapFile(size, memory);
    m_mappedBytes = size;
    m_mapped = true;
  } else {
    m_data = Allocate(size);
  }
}

PixelBuffer::PixelBuffer(std::initializer_list<uint8_t> bytes) : PixelBuffer(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), m_data);
}

PixelBuffer::PixelBuffer(const std::vector<uint8_t>& bytes) : PixelBuffer(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), m_data);
}

// The copy picks its own storage by the present limit, so a copy of a mapped buffer may land on
// the heap.
PixelBuffer::PixelBuffer(const PixelBuffer& other) : PixelBuffer(other.size()) {
  std::copy(other.begin(), other.end(), m_data);
}

// The source is left empty and unmapped, so its destructor only frees a null pointer.
PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mappedBytes(std::exchange(other.m_mappedBytes, 0)),
      m_mapped(std::exchange(other.m_mapped, false)) {}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
  // The copy is complete before the old bytes are released, so a failed allocation leaves this
  // buffer as it was.
  if (this != &other) *this = PixelBuffer(other);
  return *this;
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_mappedBytes = std::exchange(other.m_mappedBytes, 0);
    m_mapped = std::exchange(other.m_mapped, false);
  }
  return *this;
}

PixelBuffer& PixelBuffer::operator=(const std::vector<uint8_t>& bytes) {
  return *this = PixelBuffer(bytes);
}

PixelBuffer& PixelBuffer::operator=(std::initializer_list<uint8_t> bytes) {
  return *this = PixelBuffer(bytes);
}

PixelBuffer::~PixelBuffer() {
  Release();
}

// Unmaps m_mappedBytes rather than m_size, as the two differ after ShrinkTo. The size fields are
// left for the caller, which overwrites them or is being destroyed.
void PixelBuffer::Release() noexcept {
  if (m_mapped) {
    munmap(m_data, m_mappedBytes);
  } else {
    std::free(m_data);
  }
  m_data = nullptr;
}

void PixelBuffer::ShrinkTo(std::size_t size) {
  if (size >= m_size) return;
  m_size = size;
  // The block may move, so pointers into it do not survive this call. One byte is kept at least,
  // because realloc to zero may free the block.
  if (!m_mapped) {
    // A smaller block never fails in practice; keep the larger one if it does.
    if (void* smaller = std::realloc(m_data, std::max<std::size_t>(size, 1))) {
      m_data = static_cast<uint8_t*>(smaller);
    }
    return;
  }
  // munmap needs a page boundary, so the last page in use is kept whole: with 4096-byte pages,
  // 10000 bytes keep 12288. If the unmapping fails, m_mappedBytes still covers the full range for
  // Release.
  const std::size_t kept = (size + PageSize() - 1) / PageSize() * PageSize();
  if (kept < m_mappedBytes && munmap(m_data + kept, m_mappedBytes - kept) == 0) {
    m_mappedBytes = kept;
  }
}

bool operator==(const PixelBuffer& a, const PixelBuffer& b) {
  // Compares length and content only; a mapped buffer can equal one on the heap.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const PixelBuffer& a, const std::vector<uint8_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace meps
