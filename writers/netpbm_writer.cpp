/*
 * Writes Netpbm pictures in two ways that share one header builder. A whole picture goes through a
 * buffered stream, with bilevel rows recoded on the way. Rows that arrive one by one gather in
 * memory while they run steadily up or down, and each such run goes to its own file offset with a
 * positioned write. A helper thread does those writes, so one band fills while the other is
 * written. A failed write reaches the caller at a later band or at the finish, which must be
 * called to write the last run.
 */
#include "writers/netpbm_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/errors.h"
#include "writers/write_options.h"
#include "writers/writer_support.h"

namespace meps {

namespace {

// The result is not tested here: a failed fwrite sets the stream's error flag, which stays set for
// the close.
void Put(std::FILE* file, const void* bytes, std::size_t size) {
  std::fwrite(bytes, 1, size, file);
}

void Put(std::FILE* file, const std::string& text) {
  Put(file, text.data(), text.size());
}

std::string_view TupleType(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bilevel:
      return "BLACKANDWHITE";
    case PixelKind::Grey2:
    case PixelKind::Grey4:
    case PixelKind::Grey:
      return "GRAYSCALE";
    case PixelKind::Rgb:
      return "RGB";
    case PixelKind::Rgba:
      return "RGB_ALPHA";
    case PixelKind::Cmyk:
      break;
  }
  return "CMYK";
}

// A band holds this many bytes of rows at most, and at least one row.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

std::string HeaderText(Format format, PixelKind kind, int32_t width, int32_t height) {
  if (format == Format::Pam) {
    const bool bilevel = kind == PixelKind::Bilevel;
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
           "\nDEPTH " + std::to_string(Channels(kind)) + "\nMAXVAL " + (bilevel ? "1" : "255") +
           "\nTUPLTYPE " + std::string(TupleType(kind)) + "\nENDHDR\n";
  }
  // PBM has no maximum value line, since its samples are single bits; the other two state 255.
  const char* magic = format == Format::Pbm ? "P4\n" : format == Format::Pgm ? "P5\n" : "P6\n";
  return magic + std::to_string(width) + " " + std::to_string(height) + "\n" +
         (format == Format::Pbm ? "" : "255\n");
}

// Bilevel rows: PBM wants 1 for black; PAM one byte a pixel, 1 for white.
void WriteBilevelRows(std::FILE* file, const Picture& picture, bool pam) {
  std::vector<uint8_t> out(pam ? static_cast<std::size_t>(picture.width) : picture.RowBytes());
  const auto width = static_cast<std::size_t>(picture.width);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.Row(y);
    if (pam) {
      // The leftmost pixel is a byte's highest bit: x = 10 reads byte 1 shifted right by 5.
      for (std::size_t x = 0; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
    } else {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~row[i]);
      // Inverting also flips the unused bits that end a row, so they are cleared: width 10 leaves
      // 2 pixels in the last byte, and 0xFF << 6 keeps just its top two bits.
      if (width % 8 != 0) out.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    }
    Put(file, out.data(), out.size());
  }
}

}  // namespace

// Only bilevel rows are recoded here, so the picture must already be of a kind the format holds.
// Other pixels go out as one block.
void WriteNetpbm(const Picture& picture, Format format, int descriptor,
                 const std::filesystem::path& path) {
  File file = OpenForWriting(descriptor, path);
  Put(file.get(), HeaderText(format, picture.kind, picture.width, picture.height));
  if (picture.kind == PixelKind::Bilevel) {
    WriteBilevelRows(file.get(), picture, format == Format::Pam);
  } else {
    Put(file.get(), picture.pixels.data(), picture.pixels.size());
  }
  Close(std::move(file), path);
}

// True where the row writer can copy rows unchanged. Bilevel is refused throughout, as its rows
// need inverting or unpacking first.
bool HoldsRowsAsTheyCome(Format format, PixelKind kind) {
  switch (format) {
    case Format::Pgm:
      return kind == PixelKind::Grey;
    case Format::Ppm:
      return kind == PixelKind::Rgb;
    case Format::Pam:
      return kind == PixelKind::Grey || kind == PixelKind::Rgb || kind == PixelKind::Cmyk;
    default:
      break;
  }
  return false;
}

WriteBehind::WriteBehind(Writer writer, void* context)
    : m_writer(writer), m_context(context), m_thread([this] { Run(); }) {}

// Lets a job under way end before stopping the thread, as its pieces point into the caller's
// buffers. A failure that Wait has not collected is dropped.
WriteBehind::~WriteBehind() {
  {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return !m_job; });
    m_stopping = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

// There is one job slot, so this blocks until the previous job is done. If that one failed, its
// exception leaves here and the new job is not taken.
void WriteBehind::Start(Job job) {
  Wait();
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_job = std::move(job);
  }
  m_changed.notify_all();
}

void WriteBehind::Wait() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait(lock, [&] { return !m_job; });
  // The exchange clears the failure, so it is thrown once.
  if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void WriteBehind::Run() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_changed.wait(lock, [&] { return m_job || m_stopping; });
    if (!m_job) return;
    // Unlocked for the slow write. The job can be read without the lock because Start does not
    // replace it until it is reset below.
    lock.unlock();
    std::exception_ptr failure;
    try {
      m_writer(m_context, *m_job);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // Failure and empty slot are set under one lock, so a waiter that sees the job gone also sees
    // how it ended.
    m_failure = failure;
    m_job.reset();
    m_changed.notify_all();
  }
}

NetpbmRowWriter::NetpbmRowWriter(PixelKind kind, int32_t width, int32_t height, Format format,
                                 int descriptor, std::filesystem::path path)
    : m_descriptor(descriptor),
      m_path(std::move(path)),
      m_rowBytes(RowBytes(kind, width)),
      m_behind(
          [](void* writer, const WriteBehind::Job& job) {
            static_cast<const NetpbmRowWriter*>(writer)->Write(job.pieces, job.at);
          },
          this) {
  const std::string text = HeaderText(format, kind, width, height);
  m_headerBytes = static_cast<off_t>(text.size());
  const iovec piece{const_cast<char*>(text.data()), text.size()};
  Write({&piece, 1}, 0);
  // Reserving from offset 0 leaves the header just written intact.
  Reserve(m_headerBytes + static_cast<off_t>(m_rowBytes) * height);
  // As many whole rows as fit, at least one, and no more than pwritev takes pieces in a call: rows
  // of 3000 bytes give 1048576 / 3000 = 349.
  const std::size_t rows = std::clamp<std::size_t>(kBandBytes / m_rowBytes, 1, IOV_MAX);
  // A row larger than a band is written from its one buffer before the
  // next fills it, so that the rows held stay one, as a picture of one row.
  m_bands[0].resize(rows * m_rowBytes);
  if (m_rowBytes <= kBandBytes) m_bands[1].resize(rows * m_rowBytes);
}

void NetpbmRowWriter::Row(int32_t y, const uint8_t* row) {
  // The distance from the last row gathered. After rows 9 and 8, m_step is -1, so row 7 gives 7 -
  // (9 - 1) = -1 and continues the run. A band of one row has no direction yet and accepts either
  // neighbour.
  const int32_t step = y - (m_firstY + m_step * (m_bandRows - 1));
  const bool continues = m_bandRows == 1 ? (step == 1 || step == -1) : step == m_step;
  std::vector<uint8_t>& band = m_bands[m_filling];
  if (m_bandRows > 0 && (!continues || band.size() == m_rowBytes * std::size_t(m_bandRows))) {
    WriteBand();
  }
  if (m_bandRows == 0) m_firstY = y;
  if (m_bandRows == 1) m_step = y - m_firstY;
  // Indexed afresh, since WriteBand may have switched m_filling and band would then name the
  // buffer being written.
  std::memcpy(m_bands[m_filling].data() + m_rowBytes * static_cast<std::size_t>(m_bandRows), row,
              m_rowBytes);
  ++m_bandRows;
}

void NetpbmRowWriter::Finish() {
  if (m_bandRows > 0) WriteBand();
  // Brings out a failure of the last band, which no later Start would report.
  m_behind.Wait();
}

// The band's rows in the file's order, from its topmost row on, handed to
// the writing thread; the other band fills meanwhile.
void NetpbmRowWriter::WriteBand() {
  WriteBehind::Job job;
  job.pieces.resize(static_cast<std::size_t>(m_bandRows));
  uint8_t* band = m_bands[m_filling].data();
  for (int32_t i = 0; i < m_bandRows; ++i) {
    // A run going up the picture lies in memory bottom row first, so its slots are taken
    // backwards: rows 9, 8, 7 give slots 2, 1, 0 and top 7.
    const std::size_t slot = static_cast<std::size_t>(m_step < 0 ? m_bandRows - 1 - i : i);
    job.pieces[static_cast<std::size_t>(i)] = {band + slot * m_rowBytes, m_rowBytes};
  }
  const int32_t top = m_step < 0 ? m_firstY - (m_bandRows - 1) : m_firstY;
  job.at = m_headerBytes + static_cast<off_t>(top) * static_cast<off_t>(m_rowBytes);
  m_behind.Start(std::move(job));
  // Without a second buffer the next row would overwrite the one being written, so the write must
  // end first.
  if (m_bands[1].empty()) {
    m_behind.Wait();
  } else {
    m_filling = 1 - m_filling;
  }
  m_bandRows = 0;
  m_step = 0;
}

// The file's blocks taken at once: a full disk fails here rather than
// part way, and the rows then go into blocks already there, which costs the
// file system less than finding one for each page written. A file system
// that cannot reserve is left to find them as the rows come.
void NetpbmRowWriter::Reserve(off_t size) {
  if (fallocate(m_descriptor, 0, 0, size) == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return;
  throw Failure("cannot write " + m_path.string() + ": " + std::strerror(errno));
}

// All of pieces at offset at, however many calls it takes.
void NetpbmRowWriter::Write(std::span<const iovec> pieces, off_t at) const {
  // A copy, because a short write moves the pieces' starts and lengths.
  std::vector<iovec> left(pieces.begin(), pieces.end());
  std::size_t first = 0;
  while (first < left.size()) {
    const ssize_t written =
        pwritev(m_descriptor, left.data() + first, static_cast<int>(left.size() - first), at);
    if (written < 0 && errno == EINTR) continue;
    // A return of 0 sets no errno, so it is reported as a full disk instead of being retried
    // forever.
    if (written <= 0) {
      throw Failure("cannot write " + m_path.string() + ": " +
                    std::strerror(written < 0 ? errno : ENOSPC));
    }
    at += written;
    // Steps past what was written: 4000 bytes of two 3000-byte pieces finish the first and leave
    // 2000 of the second.
    for (auto done = static_cast<std::size_t>(written); done > 0;) {
      const std::size_t taken = std::min(done, left[first].iov_len);
      left[first].iov_base = static_cast<uint8_t*>(left[first].iov_base) + taken;
      left[first].iov_len -= taken;
      done -= taken;
      if (left[first].iov_len == 0) ++first;
    }
  }
}

}  // namespace meps
