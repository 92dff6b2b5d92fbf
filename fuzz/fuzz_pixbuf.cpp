// gdk-pixbuf's own calls on any file, with the loader module this build
// made: a load of type "meps" fed in pieces, at the size a viewer, a
// thumbnailer or gdk_pixbuf_get_file_info asks at size-prepared, then the
// same bytes as a file through gdk_pixbuf_new_from_file. The input's last
// byte chooses the size, the one before it the pieces and whether the
// file is loaded too.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "glib_warnings.h"

namespace {

// Larger pictures are asked at a size that fits, or at none: their whole
// decode would take the fuzzer's memory and time, not reach other code.
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 20;
// The box of a thumbnailer's normal size.
constexpr int kThumbnailBox = 128;

void Require(bool holds) {
  if (!holds) std::abort();
}

bool Fits(int64_t width, int64_t height) {
  return width * height <= kMaxDecodedPixels;
}

// The file the bytes are written to, opened again by its /proc name.
int MemoryFile() {
  static const int fd = memfd_create("fuzz_pixbuf", MFD_CLOEXEC);
  return fd;
}

struct SizeChoice {
  uint8_t choice;
  // The picture's own size as size-prepared told it; 0 until then.
  int width = 0;
  int height = 0;
};

void FitInBox(int box, int* width, int* height) {
  const double scale = std::min(1.0, static_cast<double>(box) / std::max(*width, *height));
  *width = std::max(1, static_cast<int>(*width * scale));
  *height = std::max(1, static_cast<int>(*height * scale));
}

// The picture whole; or reduced by the choice's divisors, as a viewer
// fitting a window; or 0 x 0, as gdk_pixbuf_get_file_info asks; or fitted
// in a thumbnail's box.
void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* size = static_cast<SizeChoice*>(data);
  size->width = width;
  size->height = height;
  int wanted_width = width;
  int wanted_height = height;
  switch (size->choice % 4) {
    case 1:
      wanted_width = std::max(1, width / (1 + (size->choice >> 2 & 7)));
      wanted_height = std::max(1, height / (1 + (size->choice >> 5)));
      break;
    case 2:
      wanted_width = wanted_height = 0;
      break;
    case 3:
      FitInBox(kThumbnailBox, &wanted_width, &wanted_height);
      break;
    default:
      break;
  }
  if (!Fits(wanted_width, wanted_height)) FitInBox(kThumbnailBox, &wanted_width, &wanted_height);
  gdk_pixbuf_loader_set_size(loader, wanted_width, wanted_height);
}

// A failure has words.
void CheckOutcome(gboolean ok, GError* error) {
  Require(ok == (error == nullptr));
  if (error != nullptr) {
    Require(error->message != nullptr && error->message[0] != '\0');
    g_error_free(error);
  }
}

// A first piece of 0 to 4247 bytes, on either side of what the sniff
// needs, then the rest in one to four equal parts. A failed write closes
// the load itself.
void LoadInPieces(const uint8_t* data, std::size_t size, uint8_t choice, SizeChoice* wanted) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("meps", &error);
  Require(loader != nullptr && error == nullptr);
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), wanted);
  const std::size_t parts = 1 + (choice & 3u);
  std::size_t at = std::min(size, std::size_t{(choice >> 2) & 31u} * 137);
  const std::size_t part = std::max<std::size_t>((size - at + parts - 1) / parts, 1);
  bool written = at == 0 || gdk_pixbuf_loader_write(loader, data, at, &error);
  while (written && at < size) {
    const std::size_t piece = std::min(size - at, part);
    written = gdk_pixbuf_loader_write(loader, data + at, piece, &error);
    at += piece;
  }
  if (written) {
    const gboolean closed = gdk_pixbuf_loader_close(loader, &error);
    CheckOutcome(closed, error);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    Require(!closed || pixbuf != nullptr || wanted->choice % 4 == 2);
  } else {
    CheckOutcome(FALSE, error);
  }
  g_object_unref(loader);
}

void LoadFile(const uint8_t* data, std::size_t size) {
  const int fd = MemoryFile();
  Require(fd >= 0 && ftruncate(fd, 0) == 0);
  Require(size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  CheckOutcome(pixbuf != nullptr, error);
  if (pixbuf != nullptr) g_object_unref(pixbuf);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Only the loaders cache and MIME database this build made, which know
  // this module alone. The loader's contract faults (an error not set,
  // gdk-pixbuf's calls misused) are GLib warnings and criticals.
  const std::string env = MEPS_FUZZ_PIXBUF_ENV;
  setenv("GDK_PIXBUF_MODULE_FILE", (env + "/loaders.cache").c_str(), 1);
  setenv("XDG_DATA_DIRS", (env + "/share").c_str(), 1);
  setenv("XDG_DATA_HOME", (env + "/share").c_str(), 1);
  AbortOnGlibWarnings();
  // The module loads now, so that its coverage counts from the first input.
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("meps", &error);
  Require(loader != nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const uint8_t size_choice = size > 0 ? data[size - 1] : 0;
  const uint8_t load_choice = size > 1 ? data[size - 2] : 0;
  SizeChoice wanted{size_choice};
  LoadInPieces(data, size, load_choice, &wanted);
  // The file is read whole; a picture refused before its size is read the
  // same from the file, through the descriptor rather than memory.
  if ((load_choice & 0x80) != 0 && Fits(wanted.width, wanted.height)) LoadFile(data, size);
  return 0;
}
