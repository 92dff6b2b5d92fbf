// The previews the EPS writer puts into DOS EPS files, through the host's
// filters of either build. A TIFF preview decodes to its pixels exactly.
// A WMF preview's one DIB is resampled to the picture's size, and the
// renderers resample differently: libwmf's gd device samples the DIB
// endpoint to endpoint onto one pixel more than the picture (column i of W
// at i * (w - 1) / W, bilinear, truncated), so that even a DIB drawn at its
// own size comes out shifted by up to a pixel and blended; GDI copies a DIB
// drawn at its own size and otherwise smooths it (HALFTONE). What both give
// is the size, the top-left pixel, and every pixel between the darkest and
// lightest of the DIB's pixels under it and one around.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "eps_writer/eps_writer.h"
#include "vmxflt/tests/test_support.h"

namespace {

#ifdef _WIN32
constexpr bool kCopiesADibAtItsOwnSize = true;
#else
constexpr bool kCopiesADibAtItsOwnSize = false;
#endif

struct PreviewCase {
  const char* name;
  int32_t width;  // the EPS image's, a preview's too below 129 pixels a side
  int32_t height;
  int32_t channels;
  double dpi;
  int32_t wmfWidth;  // the metafile's size at 96 pixels per inch
  int32_t wmfHeight;
};

void PrintTo(const PreviewCase& c, std::ostream* out) {
  *out << c.name;
}

uint32_t Le32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The DOS EPS header's sections: the WMF's start and length at 12 and 16,
// the TIFF's at 20 and 24.
std::string Section(const std::string& eps, std::size_t field) {
  return eps.substr(Le32(eps, field), Le32(eps, field + 4));
}

testing::AssertionResult Equal(int value, int expected) {
  if (value == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << value << ", not " << expected;
}

class WriterPreview : public testing::TestWithParam<PreviewCase> {
 protected:
  WriterPreview()
      : m_image(epswriter::Gradient(GetParam().width, GetParam().height, 8, GetParam().channels)) {
    epswriter::Options options;
    options.dpi = GetParam().dpi;
    options.tiffPreview = true;
    options.wmfPreview = true;
    m_eps = epswriter::WriteEps(m_image, options);
  }

  // The preview's channel c at x, y, top row first: the image's file rows
  // run from the bottom.
  int Source(int32_t x, int32_t y, int32_t c) const {
    const int32_t channel = std::min(c, m_image.channels - 1);
    return m_image.data[static_cast<std::size_t>((m_image.height - 1 - y) * m_image.RowBytes() +
                                                 x * m_image.channels + channel)];
  }

  // The preview's bitmap through the filter; null, and a failure, when its
  // header read fails or the bitmap is not of the size that read gives.
  ImportedBitmap Import(uint32_t filterId, RecordPtr& sub) const {
    const std::filesystem::path file = m_folder / "preview";
    WriteFile(file, Section(m_eps, filterId == vmxFilterWmf ? 12 : 20));
    sub = SubRecordFor(file, filterId);
    ImportedBitmap bitmap;
    if (FMReadHeaderCB(sub.get()) != 0 && FMImportClipCB(sub.get()) != 0) {
      bitmap = TakeImportResult(*sub);
    }
    if (bitmap == nullptr || bitmap->width != sub->width || bitmap->height != sub->height) {
      ADD_FAILURE() << "no bitmap of the header's size";
      return nullptr;
    }
    return bitmap;
  }

  epswriter::Image m_image;
  std::string m_eps;
  TempFolder m_folder;
};

// Checks each sample of the bitmap, up to the first that fails.
template <typename Check>
void ExpectEverySample(const VMXBITMAP& bitmap, Check check) {
  for (int32_t y = 0; y < bitmap.height; ++y) {
    for (int32_t x = 0; x < bitmap.width; ++x) {
      for (int32_t channel = 0; channel < bitmap.channels; ++channel) {
        const int value = bitmap.pixels[y * bitmap.rowBytes + x * bitmap.channels + channel];
        const testing::AssertionResult result = check(x, y, channel, value);
        if (!result) {
          ADD_FAILURE() << x << "," << y << " channel " << channel << ": " << result.message();
          return;
        }
      }
    }
  }
}

TEST_P(WriterPreview, TiffGivesThePreviewsPixels) {
  const PreviewCase& c = GetParam();
  RecordPtr sub;
  const ImportedBitmap bitmap = Import(vmxFilterTiff, sub);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(sub->width, c.width);
  ASSERT_EQ(sub->height, c.height);
  ASSERT_EQ(bitmap->channels, c.channels);
  EXPECT_EQ(sub->bitsPerPixel, 8 * c.channels);
  EXPECT_EQ(sub->xResolution, epswriter::PixelsPerKilometre(c.dpi));
  EXPECT_EQ(sub->yResolution, epswriter::PixelsPerKilometre(c.dpi));
  ExpectEverySample(*bitmap, [&](int32_t x, int32_t y, int32_t channel, int value) {
    return Equal(value, Source(x, y, channel));
  });
}

// The first and last index of the source pixels under destination pixel at
// of count, widened by one each way.
std::pair<int32_t, int32_t> Under(int32_t at, int32_t count, int32_t sourceCount) {
  const int32_t first = at * sourceCount / count - 1;
  const int32_t last = ((at + 1) * sourceCount + count - 1) / count;
  return {std::max(first, 0), std::min(last, sourceCount - 1)};
}

TEST_P(WriterPreview, WmfGivesThePreviewResampled) {
  const PreviewCase& c = GetParam();
  RecordPtr sub;
  const ImportedBitmap bitmap = Import(vmxFilterWmf, sub);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(sub->width, c.wmfWidth);
  ASSERT_EQ(sub->height, c.wmfHeight);
  ASSERT_EQ(bitmap->channels, 3);
  const bool copied = kCopiesADibAtItsOwnSize && c.wmfWidth == c.width && c.wmfHeight == c.height;
  ExpectEverySample(*bitmap, [&](int32_t x, int32_t y, int32_t channel, int value) {
    if (copied || (x == 0 && y == 0)) return Equal(value, Source(x, y, channel));
    const auto [left, right] = Under(x, c.wmfWidth, c.width);
    const auto [top, bottom] = Under(y, c.wmfHeight, c.height);
    int least = 255;
    int most = 0;
    for (int32_t v = top; v <= bottom; ++v) {
      for (int32_t u = left; u <= right; ++u) {
        least = std::min(least, Source(u, v, channel));
        most = std::max(most, Source(u, v, channel));
      }
    }
    if (value >= least && value <= most) return testing::AssertionSuccess();
    return testing::AssertionFailure() << value << ", outside " << least << " to " << most;
  });
}

// 96 dpi draws the preview at its own size; 72 enlarges it by 4 / 3, 300
// reduces it to 0.32.
INSTANTIATE_TEST_SUITE_P(Previews, WriterPreview,
                         testing::Values(PreviewCase{"GreyAtItsOwnSize", 40, 30, 1, 96, 40, 30},
                                         PreviewCase{"RgbAtItsOwnSize", 40, 30, 3, 96, 40, 30},
                                         PreviewCase{"RgbEnlarged", 30, 20, 3, 72, 40, 27},
                                         PreviewCase{"GreyReduced", 100, 60, 1, 300, 32, 19}),
                         [](const testing::TestParamInfo<PreviewCase>& param) {
                           return std::string(param.param.name);
                         });

// A preview cut short, as a damaged DOS EPS file gives it: each filter
// refuses it or gives a picture of the size its header read says.
TEST(WriterPreviewCutShort, IsReadOrRefused) {
  epswriter::Options options;
  options.tiffPreview = true;
  options.wmfPreview = true;
  const std::string eps = epswriter::WriteEps(epswriter::Gradient(6, 4, 8, 3), options);
  const TempFolder folder;
  const std::filesystem::path file = folder / "preview";
  for (const uint32_t filterId : {uint32_t{vmxFilterTiff}, uint32_t{vmxFilterWmf}}) {
    const std::string preview = Section(eps, filterId == vmxFilterWmf ? 12 : 20);
    for (std::size_t length = 0; length < preview.size(); ++length) {
      WriteFile(file, preview.substr(0, length));
      const RecordPtr sub = SubRecordFor(file, filterId);
      const bool header = FMReadHeaderCB(sub.get()) != 0;
      if (FMImportClipCB(sub.get()) == 0) continue;
      const ImportedBitmap bitmap = TakeImportResult(*sub);
      ASSERT_TRUE(header) << filterId << " cut at " << length;
      EXPECT_EQ(bitmap->width, sub->width) << filterId << " cut at " << length;
      EXPECT_EQ(bitmap->height, sub->height) << filterId << " cut at " << length;
    }
  }
}

}  // namespace
