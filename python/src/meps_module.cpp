// meps._meps: the filter for Python, through the tool's host layer. The
// functions take a file's path as bytes (os.fsencode) and leave the
// arguments' checks and the results' shapes to the package's Python side.
#include <dlfcn.h>
#include <pthread.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "picture/picture.h"
#include "read/eps_input.h"
#include "read/extras_block.h"
#include "read/filter_session.h"
#include "read/header_checks.h"
#include "read/info_json.h"
#include "read/page_placement.h"
#include "read/picture_import.h"
#include "read/picture_reading.h"
#include "support/errors.h"
#include "support/progress.h"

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

// This module's own file.
std::filesystem::path ModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return std::filesystem::absolute(info.dli_fname).parent_path();
}

// Beside the module once installed; in a build tree the module stands in
// python/meps/ under the folder that holds the filter.
std::filesystem::path FilterPath() {
  const std::filesystem::path folder = ModuleFolder();
  const std::filesystem::path buildTree = folder.parent_path().parent_path();
  if (std::optional<std::filesystem::path> found = FindFilterIn({folder, buildTree})) {
    return *found;
  }
  throw Failure("cannot find the filter libmeps.so beside " + folder.string() + " or in " +
                buildTree.string());
}

const FilterLibrary& Filter() {
  // A throw leaves it unmade, to be tried again on the next call. Never
  // unloaded: a daemon thread may still be inside it as the process exits.
  static const FilterLibrary* const filter = new FilterLibrary(FilterPath());
  return *filter;
}

// What the Python side gets of a picture: its pixels as rows top first,
// the kind's name and the resolution in pixels per kilometre.
using PictureResult = std::tuple<py::array, std::string, int32_t, int32_t>;

std::string_view ShortKindName(PixelKind kind) {
  switch (kind) {
    case PixelKind::Bilevel:
      return "bilevel";
    case PixelKind::Grey2:
      return "grey2";
    case PixelKind::Grey4:
      return "grey4";
    case PixelKind::Grey:
      return "grey";
    case PixelKind::Rgb:
      return "rgb";
    case PixelKind::Rgba:
      return "rgba";
    case PixelKind::Cmyk:
      break;
  }
  return "cmyk";
}

// Packed levels become bytes of 0 to 255, as the tool writes them into
// PGM; then every kind has whole bytes a sample.
Picture WholeBytes(Picture picture) {
  if (SampleBits(picture.kind) == 8) return picture;
  return Convert(picture, PixelKind::Grey);
}

// The array takes the picture's own bytes over, without a copy.
py::array ToArray(Picture picture) {
  auto* owned = new Picture(std::move(picture));
  py::capsule owner(owned, [](void* p) { delete static_cast<Picture*>(p); });
  const auto height = static_cast<py::ssize_t>(owned->height);
  const auto width = static_cast<py::ssize_t>(owned->width);
  const auto channels = static_cast<py::ssize_t>(Channels(owned->kind));
  if (channels == 1) {
    return py::array(py::dtype::of<uint8_t>(), {height, width}, {width, py::ssize_t{1}},
                     owned->pixels.data(), owner);
  }
  return py::array(py::dtype::of<uint8_t>(), {height, width, channels},
                   {width * channels, channels, py::ssize_t{1}}, owned->pixels.data(), owner);
}

struct Decoded {
  Picture picture;
  std::string kind;
};

Decoded ReadPicture(const std::string& path, const PictureRequest& request, bool thumbnail) {
  const FilterLibrary& filter = Filter();
  const EpsInput input(path);
  if (thumbnail) RequirePreview(input);
  FilterSession session(filter, input);
  const Header header = session.ReadHeader(thumbnail ? flagThumbnail : 0);
  if (thumbnail) {
    Picture picture = ImportThumbnail(session, header, input);
    std::string kind(ShortKindName(picture.kind));
    return {std::move(picture), std::move(kind)};
  }
  CheckPictureHeader(header);
  const Plan plan = PlanImport(request, header);
  CheckClaimFitsFile(header, input.Size(), false);
  Progress silent("", false);
  Imported imported = ImportPicture(filter, session, header, plan, input, false, silent);
  std::string kind(ShortKindName(imported.picture.kind));
  return {WholeBytes(std::move(imported.picture)), std::move(kind)};
}

PictureResult Read(const std::string& path,
                   std::optional<std::tuple<int32_t, int32_t, int32_t, int32_t>> crop,
                   std::optional<std::tuple<int32_t, int32_t>> size, bool thumbnail) {
  PictureRequest request;
  if (crop) {
    const auto [left, top, right, bottom] = *crop;
    request.crop = RECT{left, top, right, bottom};
  }
  if (size) {
    const auto [width, height] = *size;
    request.resample = Size{width, height};
    request.resampleGiven = "size=(" + std::to_string(width) + ", " + std::to_string(height) + ")";
    RequireResampleSize(*request.resample, request.resampleGiven);
  }
  Decoded decoded = InTheFilter([&] { return ReadPicture(path, request, thumbnail); });
  const int32_t xResolution = decoded.picture.xResolution;
  const int32_t yResolution = decoded.picture.yResolution;
  return {ToArray(std::move(decoded.picture)), decoded.kind, xResolution, yResolution};
}

// What work makes of the file at path, its header and its extras, read as
// meps info --extras reads them.
template <typename Work>
auto WithExtras(const std::string& path, Work&& work) {
  return InTheFilter([&] {
    const EpsInput input(path);
    FilterSession session(Filter(), input);
    const Header header = session.ReadHeader();
    CheckPictureHeader(header);
    return work(input, header, ImportExtras(session, header));
  });
}

// The file's header and extras, as meps info --json --extras tells them.
std::string Info(const std::string& path) {
  return WithExtras(path, [](const EpsInput& input, const Header& header, const Extras& extras) {
    return InfoJson(input, header, extras)
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  });
}

// The duotone block's bytes and the clipping path as meps info's JSON
// gives it, each or none.
std::tuple<std::optional<py::bytes>, std::optional<std::string>> ReadExtras(
    const std::string& path) {
  auto [duotone, clippingPath] =
      WithExtras(path, [](const EpsInput& input, const Header& header, Extras extras) {
        std::optional<std::string> json;
        if (extras.path) {
          const PixelMapping pixels(ReadPagePlacement(input), header.width, header.height);
          json = ClippingPathJson(*extras.path, pixels).dump();
        }
        return std::pair(std::move(extras.duotone), std::move(json));
      });
  std::optional<py::bytes> bytes;
  if (duotone) {
    bytes = py::bytes(reinterpret_cast<const char*>(duotone->data()), duotone->size());
  }
  return {std::move(bytes), std::move(clippingPath)};
}

// The creator's version as the filter reads it, none without one: whether
// the file is this program's, before anything else is read.
std::optional<int32_t> FileCreatorVersion(const std::string& path) {
  return WithoutGil([&path] { return CreatorVersion(EpsInput(path)); });
}

}  // namespace

}  // namespace meps

PYBIND11_MODULE(_meps, module) {
  module.doc() = "The MEPS filter through the meps tool's host code; see the meps package.";
  meps::RegisterForkHandlers();
  // (message, code): the tool's words and the filter's code, 0 for none.
  static py::handle failure =
      py::exception<meps::Failure>(module, "Failure", PyExc_RuntimeError).release();
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const meps::UsageError& error) {
      PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const meps::FilterFailure& error) {
      PyErr_SetObject(failure.ptr(), py::make_tuple(error.what(), error.code).ptr());
    } catch (const meps::Failure& error) {
      PyErr_SetObject(failure.ptr(), py::make_tuple(error.what(), 0).ptr());
    }
  });
  module.def("read", &meps::Read, py::arg("path"), py::arg("crop"), py::arg("size"),
             py::arg("thumbnail"));
  module.def("info", &meps::Info, py::arg("path"));
  module.def("extras", &meps::ReadExtras, py::arg("path"));
  module.def("creator_version", &meps::FileCreatorVersion, py::arg("path"));
}
