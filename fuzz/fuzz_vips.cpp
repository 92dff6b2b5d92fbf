// libvips' own calls on any file, with the loader module this build made:
// the loader libvips finds for the bytes as a source in memory must be
// ours, else the input is skipped; then the header, and the pixels, whole
// and shrunk by 2 to 8 (the input's last byte), from the source and, as
// the byte before it chooses, from the same bytes as a file, which must
// give the same pictures.
#include <glib.h>
#include <gmodule.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "glib_warnings.h"

namespace {

// Larger pictures are read for their header alone: their whole decode,
// which a shrink the filter cannot make also needs, would take the
// fuzzer's memory and time, not reach other code.
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 20;

void Require(bool holds) {
  if (!holds) std::abort();
}

// The file the bytes are written to, opened again by its /proc name.
int MemoryFile() {
  static const int fd = memfd_create("fuzz_vips", MFD_CLOEXEC);
  return fd;
}

struct Loaded {
  VipsImage* image;
  bool ok;
};

// A failure has words, which the error buffer then holds.
void CheckFailure() {
  Require(vips_error_buffer()[0] != '\0');
  vips_error_clear();
}

const char* LoaderName(VipsImage* image) {
  const char* name = nullptr;
  return vips_image_get_string(image, "vips-loader", &name) == 0 ? name : "";
}

// The header is the picture's plan: its size, 1, 3 or 4 bands of bytes.
void CheckHeader(VipsImage* image, const char* loader, int width, int height) {
  Require(std::strcmp(LoaderName(image), loader) == 0);
  Require(vips_image_get_width(image) == width && vips_image_get_height(image) == height);
  const int bands = vips_image_get_bands(image);
  Require(bands == 1 || bands == 3 || bands == 4);
  Require(vips_image_get_format(image) == VIPS_FORMAT_UCHAR);
}

// What a load gave; the pixels where they were read.
struct Outcome {
  enum { kRefused, kHeaderOnly, kReadFailed, kRead } result;
  std::string pixels;
  bool operator==(const Outcome&) const = default;
};

// Every pixel, decoded now.
Outcome ReadPixels(VipsImage* image) {
  size_t size = 0;
  void* pixels = vips_image_write_to_memory(image, &size);
  if (pixels == nullptr) {
    CheckFailure();
    return {Outcome::kReadFailed, ""};
  }
  // Bytes, without padding.
  Require(size == static_cast<std::size_t>(vips_image_get_width(image)) *
                      static_cast<std::size_t>(vips_image_get_height(image)) *
                      static_cast<std::size_t>(vips_image_get_bands(image)));
  Outcome read{Outcome::kRead, std::string(static_cast<const char*>(pixels), size)};
  g_free(pixels);
  return read;
}

// shrink 1 is the whole picture; a shrunk one is its size divided,
// rounded up.
Outcome LoadAndRead(VipsImage* (*load)(const void*, int), const void* from, const char* loader,
                    int shrink, int whole_width, int whole_height) {
  VipsImage* image = load(from, shrink);
  if (image == nullptr) {
    CheckFailure();
    return {Outcome::kRefused, ""};
  }
  CheckHeader(image, loader, (whole_width + shrink - 1) / shrink,
              (whole_height + shrink - 1) / shrink);
  Outcome outcome{Outcome::kHeaderOnly, ""};
  if (int64_t{whole_width} * whole_height <= kMaxDecodedPixels) outcome = ReadPixels(image);
  g_object_unref(image);
  return outcome;
}

struct Bytes {
  const uint8_t* data;
  std::size_t size;
};

VipsImage* FromSource(const void* from, int shrink) {
  const auto* bytes = static_cast<const Bytes*>(from);
  VipsSource* source = vips_source_new_from_memory(bytes->data, bytes->size);
  VipsImage* image = vips_image_new_from_source(source, "", "shrink", shrink, nullptr);
  g_object_unref(source);
  return image;
}

VipsImage* FromFile(const void* from, int shrink) {
  return vips_image_new_from_file(static_cast<const std::string*>(from)->c_str(), "shrink", shrink,
                                  nullptr);
}

// The loader libvips picks for the bytes, by content; null for none.
const char* FoundLoader(const Bytes& bytes) {
  VipsSource* source = vips_source_new_from_memory(bytes.data, bytes.size);
  const char* found = vips_foreign_find_load_source(source);
  g_object_unref(source);
  if (found == nullptr) vips_error_clear();
  return found;
}

// The whole picture's size, from a load that reads the header alone;
// false where the file is refused there.
bool WholeSize(const Bytes& bytes, int* width, int* height) {
  VipsImage* image = FromSource(&bytes, 1);
  if (image == nullptr) {
    CheckFailure();
    return false;
  }
  *width = vips_image_get_width(image);
  *height = vips_image_get_height(image);
  g_object_unref(image);
  return true;
}

// A file is read by position, a source in memory from memory: the same
// bytes give the same pictures.
void LoadFile(const Bytes& bytes, int shrink, int width, int height, const Outcome& whole,
              const Outcome& shrunk) {
  const int fd = MemoryFile();
  Require(fd >= 0 && ftruncate(fd, 0) == 0);
  Require(pwrite(fd, bytes.data, bytes.size, 0) == static_cast<ssize_t>(bytes.size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const char* found = vips_foreign_find_load(path.c_str());
  Require(found != nullptr && std::strcmp(found, "VipsForeignLoadMepsFile") == 0);
  Require(LoadAndRead(FromFile, &path, "mepsload", 1, width, height) == whole);
  Require(LoadAndRead(FromFile, &path, "mepsload", shrink, width, height) == shrunk);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  // No folder of libvips' modules: the system's would load ImageMagick's,
  // which hands EPS files to Ghostscript. Ours loads as libvips loads a
  // module, and its coverage counts from the first input.
  setenv("VIPSHOME", "/nonexistent-meps-fuzz-vipshome", 1);
  AbortOnGlibWarnings();
  Require(VIPS_INIT((*argv)[0]) == 0);
  Require(g_module_open(MEPS_FUZZ_VIPS_MODULE, G_MODULE_BIND_LOCAL) != nullptr);
  // libvips 8.14's thread pool may lose a failure on its way to the
  // caller with more threads; a load's result is never cached, so every
  // input is read afresh and nothing outlives it.
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // libvips takes no source of no memory, as a replay of an empty file has.
  if (size == 0) return 0;
  const Bytes bytes{data, size};
  const char* found = FoundLoader(bytes);
  if (found == nullptr || std::strcmp(found, "VipsForeignLoadMepsSource") != 0) return 0;
  int width = 0;
  int height = 0;
  if (!WholeSize(bytes, &width, &height)) return 0;
  const int shrink = 2 + data[size - 1] % 7;
  const Outcome whole = LoadAndRead(FromSource, &bytes, "mepsload_source", 1, width, height);
  const Outcome shrunk = LoadAndRead(FromSource, &bytes, "mepsload_source", shrink, width, height);
  if (size > 1 && (data[size - 2] & 0x80) != 0)
    LoadFile(bytes, shrink, width, height, whole, shrunk);
  return 0;
}
