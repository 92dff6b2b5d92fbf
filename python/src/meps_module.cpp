// meps._meps: the filter for Python, through the reading library, and the
// meps tool's conversion of one file. The functions take a file's path as bytes (os.fsencode) and
// leave the arguments' checks and the results' shapes to the package's Python side.
#include <pthread.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <meps/read.h>

#include "tool/convert.h"
#include "tool/freed_memory.h"
#include "writers/image_writers.h"

namespace py = pybind11;

namespace meps {

namespace {

// Reads run side by side; a fork waits until none is under way and holds
// new ones back till it is done, so that the child inherits no lock, static
// initialisation or library state (the filter's loading, libtiff's,
// libwmf's) that another thread was in the middle of. Atomics only: a child
// would take over a mutex's or condition variable's waiters, threads that
// do not exist there.
std::atomic<int> g_reads{0};
std::atomic<int> g_forks{0};

void WaitWhileForking() {
  for (int forks; (forks = g_forks.load()) != 0;) g_forks.wait(forks);
}

void LeaveRead() {
  if (g_reads.fetch_sub(1) == 1) g_reads.notify_all();
}

void EnterRead() {
  for (;;) {
    WaitWhileForking();
    g_reads.fetch_add(1);
    // A fork that began meanwhile either sees this read or is seen here.
    if (g_forks.load() == 0) return;
    LeaveRead();
  }
}

void HoldReadsForFork() {
  g_forks.fetch_add(1);
  for (int reads; (reads = g_reads.load()) != 0;) g_reads.wait(reads);
}

void FreeReadsInParent() {
  if (g_forks.fetch_sub(1) == 1) g_forks.notify_all();
}

// The child's one thread is the one that forked: whatever the counts hold
// is the steps of threads left behind, none of them inside a read.
void FreeReadsInChild() {
  g_reads.store(0);
  g_forks.store(0);
}

// Once a process, however often the module is initialised.
void RegisterForkHandlers() {
  static const int failed = pthread_atfork(HoldReadsForFork, FreeReadsInParent, FreeReadsInChild);
  if (failed != 0) {
    throw std::runtime_error(std::string("cannot register the fork handlers: ") +
                             std::strerror(failed));
  }
}

// work() with the GIL released. The GIL is taken back in an ordinary call,
// not in a destructor: Python ends a daemon thread that comes back while
// the interpreter exits by unwinding its stack from there, which a
// destructor, being noexcept, would turn into std::terminate.
template <typename Work>
auto WithoutGil(Work&& work) {
  PyThreadState* const state = PyEval_SaveThread();
  std::optional<decltype(work())> result;
  std::exception_ptr failure;
  try {
    result.emplace(work());
  } catch (...) {
    failure = std::current_exception();
  }
  PyEval_RestoreThread(state);
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

struct ReadUnderWay {
  ReadUnderWay() { EnterRead(); }
  ~ReadUnderWay() { LeaveRead(); }
  ReadUnderWay(const ReadUnderWay&) = delete;
  ReadUnderWay& operator=(const ReadUnderWay&) = delete;
};

// work() with the GIL released, beside other threads' reads, never across
// a fork.
template <typename Work>
auto InTheFilter(Work&& work) {
  return WithoutGil([&work] {
    const ReadUnderWay read;
    return work();
  });
}

// A failure in the reading library's words, with the filter's code (0 for
// none); a request it refused becomes a ValueError.
struct ReadFailure : std::runtime_error {
  ReadFailure(const std::string& message, uint32_t filterCode)
      : std::runtime_error(message), code(filterCode) {}
  uint32_t code;
};

struct RequestRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FreeContext {
  void operator()(meps_read_ctx* ctx) const { meps_read_free(ctx); }
};

// A failure on ctx as the exception for Python.
void Check(meps_read_ctx* ctx, int status) {
  if (status == MEPS_READ_OK) return;
  if (status == MEPS_READ_ERR_MEMORY) throw std::bad_alloc();
  const std::string message = meps_read_message(ctx);
  if (status == MEPS_READ_ERR_REQUEST) throw RequestRefused(message);
  throw ReadFailure(message, meps_read_filter_code(ctx));
}

// One file opened by the reading library, for one call. A request given
// is checked first as far as it goes without the file, so that a size
// Python can never have is refused before the file is looked for.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path, const meps_read_request* request = nullptr)
      : m_ctx(meps_read_new()) {
    if (!m_ctx) throw std::bad_alloc();
    if (request != nullptr) CheckWithoutTheFile(*request);
    Check(meps_read_open_path(get(), path.c_str()));
  }

  meps_read_ctx* get() const { return m_ctx.get(); }
  void Check(int status) const { meps::Check(get(), status); }

 private:
  // Before an open, a plan refuses what the request says alone and
  // otherwise that no file is open.
  void CheckWithoutTheFile(const meps_read_request& request) const {
    meps_read_image image{};
    const int status = meps_read_plan(get(), &request, &image);
    if (status != MEPS_READ_ERR_ARGUMENT) Check(status);
  }

  std::unique_ptr<meps_read_ctx, FreeContext> m_ctx;
};

// What the Python side gets of a picture: its pixels as rows top first,
// the kind's name and the resolution in pixels per kilometre.
using PictureResult = std::tuple<py::array, std::string, int32_t, int32_t>;

std::string ShortKindName(meps_read_kind kind) {
  switch (kind) {
    case MEPS_READ_KIND_BILEVEL:
      return "bilevel";
    case MEPS_READ_KIND_GREY2:
      return "grey2";
    case MEPS_READ_KIND_GREY4:
      return "grey4";
    case MEPS_READ_KIND_GREY:
      return "grey";
    case MEPS_READ_KIND_RGB:
      return "rgb";
    case MEPS_READ_KIND_RGBA:
      return "rgba";
    default:
      break;
  }
  return "cmyk";
}

struct FreePixels {
  void operator()(uint8_t* pixels) const { std::free(pixels); }
};

struct Decoded {
  std::unique_ptr<uint8_t, FreePixels> pixels;
  meps_read_image image{};
  meps_read_kind kind = MEPS_READ_KIND_NONE;
};

// Packed levels come as bytes of 0 to 255, as the tool writes them into
// PGM; then every kind has whole bytes a sample, straight into the
// array's own buffer.
Decoded Decode(const std::string& path, meps_read_request request) {
  const OpenFile file(path, &request);
  Decoded decoded;
  file.Check(meps_read_plan(file.get(), &request, &decoded.image));
  decoded.kind = decoded.image.kind;
  if (decoded.kind == MEPS_READ_KIND_BILEVEL || decoded.kind == MEPS_READ_KIND_GREY2 ||
      decoded.kind == MEPS_READ_KIND_GREY4) {
    request.format = MEPS_READ_GREY8;
    file.Check(meps_read_plan(file.get(), &request, &decoded.image));
  }
  decoded.pixels.reset(static_cast<uint8_t*>(std::malloc(std::max<size_t>(decoded.image.size, 1))));
  if (!decoded.pixels) throw std::bad_alloc();
  file.Check(meps_read_decode(file.get(), &request, decoded.pixels.get(), decoded.image.row_bytes,
                              decoded.image.size));
  return decoded;
}

py::array ToArray(Decoded& decoded) {
  const meps_read_image& image = decoded.image;
  const auto height = static_cast<py::ssize_t>(image.height);
  const auto width = static_cast<py::ssize_t>(image.width);
  const auto rowBytes = static_cast<py::ssize_t>(image.row_bytes);
  const py::ssize_t channels = rowBytes / std::max<py::ssize_t>(width, 1);
  uint8_t* const pixels = decoded.pixels.release();
  py::capsule owner(pixels, [](void* p) { std::free(p); });
  if (channels == 1) {
    return py::array(py::dtype::of<uint8_t>(), {height, width}, {rowBytes, py::ssize_t{1}}, pixels,
                     owner);
  }
  return py::array(py::dtype::of<uint8_t>(), {height, width, channels},
                   {rowBytes, channels, py::ssize_t{1}}, pixels, owner);
}

PictureResult Read(const std::string& path,
                   std::optional<std::tuple<int32_t, int32_t, int32_t, int32_t>> crop,
                   std::optional<std::tuple<int32_t, int32_t>> size, bool thumbnail) {
  meps_read_request request;
  meps_read_request_init(&request);
  std::string sizeName;
  if (crop) {
    request.region = MEPS_READ_CROP;
    std::tie(request.left, request.top, request.right, request.bottom) = *crop;
  } else if (size) {
    request.region = MEPS_READ_RESAMPLE;
    std::tie(request.width, request.height) = *size;
    sizeName =
        "size=(" + std::to_string(request.width) + ", " + std::to_string(request.height) + ")";
    request.size_name = sizeName.c_str();
  } else if (thumbnail) {
    request.region = MEPS_READ_THUMBNAIL;
  }
  Decoded decoded = InTheFilter([&] { return Decode(path, request); });
  const meps_read_image image = decoded.image;
  return {ToArray(decoded), ShortKindName(decoded.kind), image.x_resolution, image.y_resolution};
}

// The line meps info --json --extras prints, naming the file as given.
std::string InfoLine(const OpenFile& file, const std::string& path) {
  const char* json = nullptr;
  file.Check(meps_read_info_json(file.get(), path.c_str(), MEPS_READ_JSON_EXTRAS, &json));
  return json;
}

std::string Info(const std::string& path) {
  return InTheFilter([&path] { return InfoLine(OpenFile(path), path); });
}

// The duotone block's bytes, none without one, and the info line, which
// gives the clipping path.
std::tuple<std::optional<py::bytes>, std::string> ReadExtras(const std::string& path) {
  auto [duotone, line] = InTheFilter([&path] {
    const OpenFile file(path);
    meps_read_extras extras{};
    file.Check(meps_read_get_extras(file.get(), &extras));
    std::optional<std::string> bytes;
    if (extras.has_duotone) {
      bytes.emplace(reinterpret_cast<const char*>(extras.duotone), extras.duotone_size);
    }
    return std::pair(std::move(bytes), InfoLine(file, path));
  });
  std::optional<py::bytes> bytes;
  if (duotone) bytes = py::bytes(*duotone);
  return {std::move(bytes), std::move(line)};
}

// What the bytes, a file's first, tell: meps_read_sniff's answer and the
// creator's version, none without one.
std::tuple<int, std::optional<int32_t>> Sniff(const py::bytes& head) {
  const std::string_view bytes = head;
  int32_t version = -1;
  const int answer = meps_read_sniff(bytes.data(), bytes.size(), &version);
  if (answer == -MEPS_READ_ERR_MEMORY) throw std::bad_alloc();
  if (answer < 0) throw std::runtime_error(meps_read_strerror(-answer));
  return {answer, version < 0 ? std::nullopt : std::optional<int32_t>(version)};
}

// (format, warning) of meps convert's command line run in this process:
// the arguments after the program's name, as bytes.
std::tuple<std::string, std::optional<std::string>> ConvertWithTheTool(
    const std::vector<std::string>& args) {
  ConvertedFile converted = InTheFilter([&args] { return ConvertInProcess(args); });
  return {std::move(converted.format), std::move(converted.warning)};
}

// The extension, without the dot, that meps convert --out-dir gives a
// format ("tif" for "tiff"); none for a name it does not know.
std::optional<std::string> FormatExtension(const std::string& name) {
  const std::optional<Format> format = FormatNamed(name);
  if (!format) return std::nullopt;
  return ExtensionOf(*format).substr(1);
}

}  // namespace

}  // namespace meps

PYBIND11_MODULE(_meps, module) {
  module.doc() = "The MEPS filter through the reading library libmeps-read; see the meps package.";
  meps::RegisterForkHandlers();
  // (message, code): the reading library's words and the filter's code, 0
  // for none.
  static py::handle failure =
      py::exception<meps::ReadFailure>(module, "Failure", PyExc_RuntimeError).release();
  // (words, status): the tool's words after "meps: " and its exit status.
  static py::handle conversionFailure =
      py::exception<meps::ConversionFailed>(module, "ConversionFailure", PyExc_RuntimeError)
          .release();
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const meps::ConversionFailed& failed) {
      PyErr_SetObject(conversionFailure.ptr(), py::make_tuple(failed.what(), failed.status).ptr());
    } catch (const meps::RequestRefused& refused) {
      PyErr_SetString(PyExc_ValueError, refused.what());
    } catch (const meps::ReadFailure& error) {
      PyErr_SetObject(failure.ptr(), py::make_tuple(error.what(), error.code).ptr());
    }
  });
  module.def("read", &meps::Read, py::arg("path"), py::arg("crop"), py::arg("size"),
             py::arg("thumbnail"));
  module.def("info", &meps::Info, py::arg("path"));
  module.def("extras", &meps::ReadExtras, py::arg("path"));
  module.def("sniff", &meps::Sniff, py::arg("head"));
  module.def("convert", &meps::ConvertWithTheTool, py::arg("args"));
  module.def("format_extension", &meps::FormatExtension, py::arg("name"));
  // For a process that is there to convert, such as a cluster's worker.
  module.def("keep_freed_memory", &meps::KeepFreedMemory);
  module.attr("SNIFF_NO") = static_cast<int>(MEPS_READ_SNIFF_NO);
  module.attr("SNIFF_YES") = static_cast<int>(MEPS_READ_SNIFF_YES);
  module.attr("SNIFF_MORE") = static_cast<int>(MEPS_READ_SNIFF_MORE);
}
