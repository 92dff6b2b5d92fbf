#include "picture/cmyk_transform.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/parallel.h"

namespace meps {

namespace {

// Bands of about 64 Ki pixels (a couple of milliseconds each): enough work
// to outweigh handing it out, enough bands to keep every thread busy.
struct Bands {
  explicit Bands(const Picture& picture)
      : width(static_cast<std::size_t>(std::max(picture.width, 1))),
        height(static_cast<std::size_t>(picture.height)),
        rows(std::max<std::size_t>(1, (std::size_t{1} << 16) / width)),
        count((height + rows - 1) / rows) {}
  std::size_t Top(std::size_t band) const { return band * rows; }
  std::size_t Rows(std::size_t band) const { return std::min(rows, height - Top(band)); }

  std::size_t width;
  std::size_t height;
  std::size_t rows;
  std::size_t count;
};

}  // namespace

Picture ConvertCmyk(const Picture& picture, const CmykTransform& transform, unsigned threads) {
  Picture out(picture.width, picture.height, PixelKind::Rgb);
  out.xResolution = picture.xResolution;
  out.yResolution = picture.yResolution;
  const Bands bands(picture);
  ParallelFor(bands.count, threads, [&](std::size_t band) {
    const auto y = static_cast<int32_t>(bands.Top(band));
    transform.Convert(picture.Row(y), out.Row(y), bands.Rows(band) * bands.width);
  });
  return out;
}

// A wave of bands, one a thread, is converted into buffers of its own, then
// copied into place in order: RGB row y ends before CMYK row y does, so no
// band's RGB lands on bytes that a later wave has still to read.
Picture ConvertCmyk(Picture&& picture, const CmykTransform& transform, unsigned threads) {
  const Bands bands(picture);
  const std::size_t wave = std::max(threads, 1u);
  std::vector<std::vector<uint8_t>> converted(wave);
  for (std::size_t first = 0; first < bands.count; first += wave) {
    const std::size_t count = std::min(wave, bands.count - first);
    ParallelFor(count, threads, [&](std::size_t i) {
      const std::size_t pixels = bands.Rows(first + i) * bands.width;
      converted[i].resize(3 * pixels);
      const auto y = static_cast<int32_t>(bands.Top(first + i));
      transform.Convert(picture.Row(y), converted[i].data(), pixels);
    });
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(picture.pixels.data() + 3 * bands.Top(first + i) * bands.width,
                  converted[i].data(), converted[i].size());
    }
  }
  picture.pixels.ShrinkTo(3 * bands.width * bands.height);
  picture.kind = PixelKind::Rgb;
  return std::move(picture);
}

}  // namespace meps
