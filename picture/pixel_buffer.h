// The bytes of a picture: zero as fresh pages from the system are, never
// cleared by a pass of their own (most pictures have every row written
// over), and past a limit held in an unlinked temporary file mapped into
// memory, so that a picture larger than the memory pages out to that file
// rather than to swap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace meps {

// Where pictures go: larger than limit bytes, into a file in folder.
struct PictureMemory {
  std::size_t limit = 0;
  std::filesystem::path folder;
  std::string setting;  // what set them, for messages: "--memory"; none by default
};

// A quarter of the physical memory.
std::size_t DefaultMemoryLimit();
// The folder for the pictures' files of an output written at output (none
// for standard output): TMPDIR when set, else beside the output, else /tmp.
std::filesystem::path PictureFolder(const std::filesystem::path* output);

// For the pictures allocated from now on, process-wide; until it is called,
// DefaultMemoryLimit and PictureFolder(nullptr).
void SetPictureMemory(PictureMemory memory);

// Huge pages for the whole 2 MiB pages inside a block: a picture of tens
// of megabytes otherwise takes a page fault every 4 KiB as rows land. A
// hint; a kernel that declines it changes nothing.
void AskForHugePages(uint8_t* data, std::size_t size);

class PixelBuffer {
 public:
  using value_type = uint8_t;
  using size_type = std::size_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  PixelBuffer() = default;
  // size zero bytes, in memory or a file as SetPictureMemory says. Throws
  // Failure when the file cannot be made that large.
  explicit PixelBuffer(std::size_t size);
  PixelBuffer(std::initializer_list<uint8_t> bytes);
  explicit PixelBuffer(const std::vector<uint8_t>& bytes);
  PixelBuffer(const PixelBuffer& other);
  PixelBuffer(PixelBuffer&& other) noexcept;
  PixelBuffer& operator=(const PixelBuffer& other);
  PixelBuffer& operator=(PixelBuffer&& other) noexcept;
  PixelBuffer& operator=(const std::vector<uint8_t>& bytes);
  PixelBuffer& operator=(std::initializer_list<uint8_t> bytes);
  ~PixelBuffer();

  uint8_t* data() { return m_data; }
  const uint8_t* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  uint8_t* begin() { return m_data; }
  uint8_t* end() { return m_data + m_size; }
  const uint8_t* begin() const { return m_data; }
  const uint8_t* end() const { return m_data + m_size; }
  uint8_t& operator[](std::size_t i) { return m_data[i]; }
  const uint8_t& operator[](std::size_t i) const { return m_data[i]; }

  // Whether the bytes live in a mapped file.
  bool Mapped() const { return m_mapped; }
  // Keeps the first size bytes (at most size()) and gives the rest back.
  void ShrinkTo(std::size_t size);

  friend bool operator==(const PixelBuffer& a, const PixelBuffer& b);
  friend bool operator==(const PixelBuffer& a, const std::vector<uint8_t>& b);

 private:
  void Release() noexcept;

  uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_mappedBytes = 0;  // the mapping's length when mapped
  bool m_mapped = false;
};

}  // namespace meps
