// The Netpbm formats, written by hand: PBM, PGM, PPM and PAM.
#pragma once

#include <sys/uio.h>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "picture/picture.h"

namespace meps {

class Progress;

enum class Format;

// Writes picture, of a kind format holds as it is, through a copy of
// descriptor, naming path in errors. Netpbm files carry no resolution.
// Throws Failure.
void WriteNetpbm(const Picture& picture, Format format, int descriptor,
                 const std::filesystem::path& path);

// Whether the rows of kind go into format byte for byte, as they come from
// the filter: grey into PGM, RGB into PPM, and those and CMYK into PAM.
bool HoldsRowsAsTheyCome(Format format, PixelKind kind);

// One piece of writing at a time, on a thread of its own, so that the next
// band fills while the last goes out.
class WriteBehind {
 public:
  struct Job {
    std::vector<iovec> pieces;
    off_t at = 0;
  };
  using Writer = void (*)(void* context, const Job& job);

  WriteBehind(Writer writer, void* context);
  // Waits for the piece in flight; a failure of it is lost.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Waits for the piece before, rethrowing its failure, then starts job.
  void Start(Job job);
  // Waits for the piece in flight, rethrowing its failure.
  void Wait();

 private:
  void Run();

  Writer m_writer;
  void* m_context;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::optional<Job> m_job;
  std::exception_ptr m_failure;
  bool m_stopping = false;
  std::thread m_thread;
};

// The rows of a decode written straight into a Netpbm file, each at its
// place, with no picture held: rows are gathered in a band while they come
// in order up or down the picture, and each band is written while the next
// one fills.
class NetpbmRowWriter {
 public:
  // For a width x height picture of kind, which HoldsRowsAsTheyCome for
  // format, into descriptor, a file open for writing, whose name path is
  // for errors. Throws Failure.
  NetpbmRowWriter(PixelKind kind, int32_t width, int32_t height, Format format, int descriptor,
                  std::filesystem::path path);

  // Row y from the top, of RowBytes(kind, width) bytes, each row once.
  void Row(int32_t y, const uint8_t* row);
  // Writes the last band. Throws Failure unless every band was written.
  void Finish();

 private:
  void WriteBand();
  void Reserve(off_t size);
  void Write(std::span<const iovec> pieces, off_t at) const;

  int m_descriptor;
  std::filesystem::path m_path;
  std::size_t m_rowBytes;
  off_t m_headerBytes;
  // Two bands: one filling, slots of m_rowBytes in arrival order, while
  // the other is written.
  std::vector<uint8_t> m_bands[2];
  int m_filling = 0;
  int32_t m_bandRows = 0;  // slots taken
  int32_t m_firstY = 0;    // the band's first row, from the top
  int32_t m_step = 0;      // +1 or -1 between the band's rows; 0 below two rows
  WriteBehind m_behind;    // last, so that it stops before the bands go
};

}  // namespace meps
