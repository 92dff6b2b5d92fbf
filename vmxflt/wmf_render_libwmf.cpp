// The host's WMF filter draws through libwmf's gd device, which plays
// placeable and plain metafiles alike. That device hands a finished picture
// out only as PNG or JPEG bytes (its own gd image cannot be freed through
// libwmf's interface), so it writes PNG into memory and libpng reads the
// pixels back.
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <png.h>

#include <algorithm>
#include <optional>

#include "vmxflt/wmf_metafile.h"

namespace {

struct ApiDestroy {
  void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};
using ApiPtr = std::unique_ptr<wmfAPI, ApiDestroy>;

// Called from C inside libwmf: a short count makes the PNG writer fail.
int AppendPng(void* context, char* bytes, int length) noexcept {
  try {
    static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes,
                                         bytes + length);
    return length;
  } catch (...) {
    return 0;
  }
}

// libwmf allocates its record buffer by the header's largest record, which
// is set to the largest the walk finds.
bool SetLargestRecord(Bytes& file) {
  const std::size_t start = IsPlaceable(file) ? kPlaceableBytes : 0;
  if (file.size() < start + kMetaHeaderBytes) return false;
  uint64_t largest = 0;
  ForEachRecord(file, start, [&](std::size_t, std::size_t bytes, uint32_t) {
    largest = std::max<uint64_t>(largest, bytes / 2);
    return true;
  });
  constexpr std::size_t kLargestRecordAt = 12;
  for (std::size_t k = 0; k < 4; ++k) {
    file[start + kLargestRecordAt + k] = static_cast<uint8_t>(largest >> (8 * k));
  }
  return true;
}

std::optional<Bytes> RenderPng(Bytes& file, PictureSize size) {
  if (!SetLargestRecord(file)) return std::nullopt;
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  wmfAPI* created = nullptr;
  // Without NO_ERROR and NO_DEBUG libwmf reports on stderr.
  const wmf_error_t error = wmf_api_create(
      &created, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG,
      &options);
  const ApiPtr api(created);
  if (error != wmf_E_None) return std::nullopt;
  auto* device = static_cast<wmf_gd_t*>(api->device_data);
  wmfD_Rect box{};
  if ((device->flags & WMF_GD_SUPPORTS_PNG) == 0 ||
      wmf_mem_open(api.get(), file.data(), static_cast<long>(file.size())) != wmf_E_None ||
      wmf_scan(api.get(), 0, &box) != wmf_E_None) {
    return std::nullopt;
  }
  Bytes png;
  device->type = wmf_gd_png;
  device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
  device->sink.context = &png;
  device->sink.function = &AppendPng;
  device->bbox = box;
  device->width = size.width;
  device->height = size.height;
  if (wmf_play(api.get(), 0, &box) != wmf_E_None || png.empty()) return std::nullopt;
  return png;
}

BitmapPtr DecodePng(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return nullptr;
  image.format = PNG_FORMAT_RGB;
  BitmapPtr bitmap = NewBitmap(image.width, image.height, 3);
  if (bitmap == nullptr) {
    png_image_free(&image);
    return nullptr;
  }
  if (png_image_finish_read(&image, nullptr, bitmap->pixels, bitmap->rowBytes, nullptr) == 0) {
    return nullptr;
  }
  return bitmap;
}

}  // namespace

BitmapPtr RenderMetafile(Bytes& file, PictureSize size) {
  const std::optional<Bytes> png = RenderPng(file, size);
  return png ? DecodePng(*png) : nullptr;
}
