// The GIMP plug-in's reading on any file, as the plug-in hands it to GIMP:
// the whole picture with its path strokes and duotone bytes, and the
// thumbnail at a size the file's last byte picks. Every byte GIMP would
// be given is touched, so that a short buffer shows.
#include <cmath>
#include <cstdlib>

#include "gimp_picture.h"

namespace {

// Larger pictures are refused by the size limit before their decode, which
// would take the fuzzer's memory and time, not reach other code.
constexpr int32_t kMaxSide = 1024;

void Require(bool holds) {
  if (!holds) std::abort();
}

unsigned TouchPixels(const MepsGimpPicture& picture) {
  Require(picture.width > 0 && picture.height > 0 && picture.pixels != nullptr);
  const std::size_t pixel = picture.base == MEPS_GIMP_RGB ? (picture.alpha ? 4 : 3) : 1;
  Require(picture.row_bytes >= pixel * static_cast<std::size_t>(picture.width));
  unsigned sum = 0;
  const std::size_t bytes = picture.row_bytes * static_cast<std::size_t>(picture.height);
  for (std::size_t i = 0; i < bytes; ++i) {
    Require(picture.base != MEPS_GIMP_INDEXED || picture.pixels[i] <= 1);
    sum += picture.pixels[i];
  }
  return sum;
}

// GIMP takes a stroke as whole anchors of finite coordinates, at least one.
void CheckStrokes(const MepsGimpPicture& picture) {
  Require(!picture.has_path || g_utf8_validate(picture.path_name, -1, nullptr));
  for (std::size_t i = 0; i < picture.stroke_count; ++i) {
    const MepsGimpStroke& stroke = picture.strokes[i];
    Require(stroke.coordinate_count > 0 && stroke.coordinate_count % 6 == 0);
    for (std::size_t c = 0; c < stroke.coordinate_count; ++c) {
      Require(std::isfinite(stroke.coordinates[c]));
    }
  }
}

unsigned TouchDuotone(const MepsGimpPicture& picture) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < picture.duotone_size; ++i) sum += picture.duotone[i];
  return sum;
}

// A failure has words, and leaves nothing to free.
void CheckFailure(GError* error, const MepsGimpPicture& picture) {
  Require(error != nullptr && error->message[0] != '\0');
  Require(picture.pixels == nullptr && picture.strokes == nullptr && picture.duotone == nullptr);
  g_error_free(error);
}

void ReadPicture(const uint8_t* data, std::size_t size, uint8_t choice) {
  meps_read_ctx* ctx = meps_read_new();
  Require(ctx != nullptr);
  GError* error = nullptr;
  if (meps_gimp_open_memory(ctx, data, size, &error)) {
    // The default profile's transform costs a fifth of a second to build,
    // so most CMYK inputs take the formula.
    const char* cmyk_profile = choice % 16 == 0 ? "" : "none";
    const MepsGimpOptions options = {cmyk_profile, kMaxSide, nullptr, nullptr};
    MepsGimpPicture picture;
    if (meps_gimp_read_picture(ctx, &options, &picture, &error)) {
      static_cast<void>(TouchPixels(picture) + TouchDuotone(picture));
      CheckStrokes(picture);
      meps_gimp_picture_clear(&picture);
    } else {
      CheckFailure(error, picture);
    }
  } else {
    g_error_free(error);
  }
  meps_read_free(ctx);
}

void ReadThumbnail(const uint8_t* data, std::size_t size, uint8_t choice) {
  meps_read_ctx* ctx = meps_read_new();
  Require(ctx != nullptr);
  GError* error = nullptr;
  MepsGimpPicture picture;
  const int32_t side = 1 + choice % 128;
  if (meps_gimp_open_memory(ctx, data, size, &error) &&
      meps_gimp_read_thumbnail(ctx, side, &picture, &error)) {
    Require(picture.width <= side && picture.height <= side);
    static_cast<void>(TouchPixels(picture));
    meps_gimp_picture_clear(&picture);
  } else {
    g_error_free(error);
  }
  meps_read_free(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const uint8_t choice = size > 0 ? data[size - 1] : 0;
  ReadPicture(data, size, choice);
  ReadThumbnail(data, size, choice);
  return 0;
}
