/*
 * Opens input pictures in contexts of the reading library and decodes them into Picture objects. A
 * ToolFilter settles the filter first; InputFile then loads it into a context of its own and opens
 * a path, or a temporary copy of standard input, in that context. Decode sizes its buffer from an
 * image planned beforehand and has the same context fill it. Library failures become exceptions
 * worded by the context, so its message is always taken while the context is still alive.
 */
#include "tool/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/errors.h"
#include "support/temporary_file.h"

namespace meps {

namespace {

constexpr std::size_t kCopyBlock = 1 << 20;
// The filter's file positions are signed 32-bit; a copy that grows past
// them is refused by the library in its own words, so copying stops there.
constexpr uint64_t kLargestFile = INT32_MAX;

std::filesystem::path ProgramFolder() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

std::string FilterBesideProgram() {
  const std::filesystem::path dir = ProgramFolder();
  const std::filesystem::path installed = dir / MEPS_INSTALLED_FILTER_DIR;
  std::error_code error;
  // The program's own folder comes first, so a filter there wins over an installed one. A
  // candidate whose check fails with an error counts as absent, since the error_code overload
  // returns false instead of throwing.
  for (const std::filesystem::path& folder : {dir, installed}) {
    const std::filesystem::path candidate = folder / MEPS_FILTER_NAME;
    if (std::filesystem::exists(candidate, error)) return candidate.lexically_normal().string();
  }
  throw Failure("cannot find the filter " MEPS_FILTER_NAME " beside " + dir.string() + " or in " +
                installed.lexically_normal().string() + "; name it with --filter PATH");
}

// Callers build message from errno before this runs, so close() cannot change the reason reported.
[[noreturn]] void FailClosing(int fd, const std::string& message) {
  close(fd);
  throw Failure(message);
}

// write() may take only part of the block, so the rest is offered again: if 600000 of 1048576
// bytes go out, the next call starts at offset 600000 with 448576 left. On failure fd is already
// closed when the exception leaves, so the caller must not close it again.
void WriteAll(int fd, const char* bytes, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      FailClosing(fd, "cannot make a temporary copy of it: " + std::string(std::strerror(errno)));
    }
    done += static_cast<std::size_t>(wrote);
  }
}

// Standard input in an unlinked temporary file, so that nothing is left
// behind however the tool ends.
int CopyOfStandardInput() {
  const int fd = UnlinkedFile(TemporaryFolder());
  if (fd < 0) {
    throw Failure("cannot make a temporary copy of it: " + std::string(std::strerror(errno)));
  }
  std::vector<char> block(kCopyBlock);
  // The limit is tested before a read, not within it, so total can pass it by up to one block.
  // Input of exactly kLargestFile bytes is still read to its end, while longer input leaves a copy
  // just over the limit for the library to refuse.
  for (uint64_t total = 0; total <= kLargestFile;) {
    const ssize_t got = read(STDIN_FILENO, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailClosing(fd, "cannot read it: " + std::string(std::strerror(errno)));
    if (got == 0) break;
    WriteAll(fd, block.data(), static_cast<std::size_t>(got));
    total += static_cast<uint64_t>(got);
  }
  return fd;
}

bool IsFifo(const std::filesystem::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// A context whose filter is loaded, or for no filter named the library's
// own, loaded at the open; throws Failure in the library's words.
meps_read_ctx* ContextWithFilter(const std::optional<std::string>& filter) {
  meps_read_ctx* ctx = meps_read_new();
  if (ctx == nullptr) throw std::bad_alloc();
  if (filter && meps_read_set_filter(ctx, filter->c_str()) != MEPS_READ_OK) {
    // Copied into a string before the context that supplied the text is freed.
    const std::string message = meps_read_message(ctx);
    meps_read_free(ctx);
    throw Failure(message);
  }
  return ctx;
}

}  // namespace

std::optional<PixelKind> PixelKindOf(meps_read_kind kind) {
  // MEPS_READ_KIND_NONE and any value outside the enumeration both end at the nullopt below, which
  // Decode turns into a Failure.
  switch (kind) {
    case MEPS_READ_KIND_BILEVEL:
      return PixelKind::Bilevel;
    case MEPS_READ_KIND_GREY2:
      return PixelKind::Grey2;
    case MEPS_READ_KIND_GREY4:
      return PixelKind::Grey4;
    case MEPS_READ_KIND_GREY:
      return PixelKind::Grey;
    case MEPS_READ_KIND_RGB:
      return PixelKind::Rgb;
    case MEPS_READ_KIND_RGBA:
      return PixelKind::Rgba;
    case MEPS_READ_KIND_CMYK:
      return PixelKind::Cmyk;
    case MEPS_READ_KIND_NONE:
      break;
  }
  return std::nullopt;
}

std::string DisplayName(const std::filesystem::path& path) {
  return path == kStandardInput ? "standard input" : path.string();
}

ToolFilter::ToolFilter(const std::optional<std::filesystem::path>& given)
    : m_path(given ? given->string() : FilterBesideProgram()) {
  // A trial load: the context is dropped at once and only a failure matters, as an exception. Each
  // InputFile loads the filter again from m_path.
  meps_read_free(ContextWithFilter(m_path));
}

ToolFilter ToolFilter::OfTheReadingLibrary(const std::optional<std::filesystem::path>& given) {
  if (given) return ToolFilter(given);
  // Leaves m_path empty, which makes ContextWithFilter skip meps_read_set_filter.
  return ToolFilter();
}

InputFile::InputFile(const ToolFilter& filter, const std::filesystem::path& path)
    : m_ctx(ContextWithFilter(filter.Path())), m_name(meps::DisplayName(path)) {
  try {
    if (path == kStandardInput) {
      const int fd = CopyOfStandardInput();
      // The status is held while the descriptor is closed, so that it is closed even when Check
      // throws. Returning here leaves m_identity empty, and RefuseAsOutput then accepts any
      // output.
      const int status = meps_read_open_fd(m_ctx, fd);
      close(fd);
      Check(status);
      return;
    }
    if (meps_read_open_path(m_ctx, path.c_str()) != MEPS_READ_OK) {
      const std::string hint = IsFifo(path) ? "; give - to read standard input" : "";
      throw Failure(meps_read_message(m_ctx) + hint);
    }
    m_identity = IdentityOf(path);
  } catch (...) {
    meps_read_free(m_ctx);
    throw;
  }
}

InputFile::~InputFile() {
  meps_read_free(m_ctx);
}

void InputFile::RefuseAsOutput(const std::filesystem::path& output) const {
  if (m_identity) RefuseOutputThatIsInput(output, m_name, *m_identity);
}

void InputFile::Check(int status) const {
  if (status == MEPS_READ_OK) return;
  const std::string message = meps_read_message(m_ctx);
  if (status == MEPS_READ_ERR_REQUEST) throw UsageError(message);
  throw Failure(message);
}

DecodedPicture Decode(const InputFile& input, const meps_read_request& request,
                      const meps_read_image& image) {
  const std::optional<PixelKind> kind = PixelKindOf(image.kind);
  if (!kind) throw Failure("the library planned a picture of no kind");
  DecodedPicture decoded{Picture(image.width, image.height, *kind), std::nullopt};
  Picture& picture = decoded.picture;
  picture.xResolution = image.x_resolution;
  picture.yResolution = image.y_resolution;
  // The buffer was sized from image, so image must be the plan for this very request on this
  // input.
  const int status = meps_read_decode(input.Context(), &request, picture.pixels.data(),
                                      picture.RowBytes(), picture.pixels.size());
  // Must come before Check, which would throw and lose the rows already decoded. A failure without
  // a kept partial picture falls through to Check.
  if (status != MEPS_READ_OK && meps_read_kept_partial(input.Context()) != 0) {
    decoded.damage = meps_read_message(input.Context());
    return decoded;
  }
  input.Check(status);
  return decoded;
}

}  // namespace meps
