/*
 * Streams sit on a duplicated descriptor, so closing one leaves the caller's open, though both
 * share one file offset; a stream from OpenForWriting should end in Close, which reports failures.
 */
#include "writers/writer_support.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "support/errors.h"
#include "support/progress.h"

namespace meps {

// A descriptor of the caller's own, for a writer that closes what it is given.
int Duplicate(int descriptor, const std::filesystem::path& path) {
  const int copy = dup(descriptor);
  if (copy < 0) throw Failure("cannot write " + path.string() + ": " + std::strerror(errno));
  return copy;
}

File OpenForWriting(int descriptor, const std::filesystem::path& path) {
  const int copy = Duplicate(descriptor, path);
  File file(fdopen(copy, "wb"));
  if (!file) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    close(copy);
    throw Failure("cannot write " + path.string() + ": " + std::strerror(error));
  }
  return file;
}

void Close(File file, const std::filesystem::path& path) {
  // Read before fclose ends the stream; fclose flushes the buffer, so late write errors show only
  // there. release() prevents a second close by CloseFile.
  const bool failed = std::ferror(file.get()) != 0;
  if (std::fclose(file.release()) != 0 || failed) {
    throw Failure("cannot write " + path.string() + ": " + std::strerror(errno));
  }
}

uint32_t PixelsPerMetre(int32_t pixelsPerKilometre) {
  // Rounds to nearest: 11811024 gives 11811.
  return static_cast<uint32_t>(std::lround(pixelsPerKilometre / 1000.0));
}

double DotsPerInch(int32_t pixelsPerKilometre) {
  return pixelsPerKilometre * 0.0254 / 1000.0;
}

bool HasResolution(const Picture& picture) {
  return picture.xResolution > 0 && picture.yResolution > 0;
}

void ShowRowsWritten(Progress* progress, int32_t rows, int32_t height) {
  // 64 bits, as rows * 100 overflows int32_t above 21474836 rows; height must not be 0.
  if (progress != nullptr) progress->Update(static_cast<int>(int64_t{rows} * 100 / height));
}

}  // namespace meps
