// Thumbnails through the substitute host library's real TIFF and WMF filters.
#include <gtest/gtest.h>

#include <optional>

#include "eps_writer/eps_writer.h"
#include "host/vmxflt.h"
#include "testing/records.h"

class ThumbnailThroughTheHostLibrary : public testing::Test {
 protected:
  // A DOS EPS file of image with the previews options ask for, and its
  // thumbnail's header read.
  void ReadThumbnailHeader(const epswriter::Image& image, const epswriter::Options& options) {
    m_file = m_inputs.Write("file.eps", epswriter::WriteEps(image, options));
    // Made after the input, so that only what the filter leaves is counted.
    m_temporary.emplace(TempFolder::Use::AsTemporaryFolder);
    m_record.UseName(m_file);
    m_record->flags = flagThumbnail;
    ASSERT_EQ(FilterEntry(MsgReadHeader, m_record.get()), 1);
    EXPECT_EQ(m_record->errorCode, 0u);
  }

  // The picture the import left in the record; null, and a failure, when
  // there is none of that size.
  const VMXBITMAP* ImportThumbnail(int32_t width, int32_t height, int32_t channels) {
    EXPECT_EQ(FilterEntry(MsgImport, m_record.get()), 1);
    EXPECT_EQ(m_record->errorCode, 0u);
    const auto* bitmap = reinterpret_cast<const VMXBITMAP*>(m_record->importResult);
    if (bitmap == nullptr || bitmap->width != width || bitmap->height != height ||
        bitmap->channels != channels) {
      ADD_FAILURE() << "no thumbnail of " << width << " x " << height << " x " << channels;
      return nullptr;
    }
    return bitmap;
  }

  void TearDown() override {
    FMReleaseImportResult(m_record->importResult);
    m_record->importResult = 0;
    EXPECT_EQ(FilterEntry(MsgRelease, m_record.get()), 1);
    if (m_temporary) {
      EXPECT_EQ(m_temporary->FileCount(), 0u);
    }
  }

  TempFolder m_inputs;
  TestFile m_file;
  std::optional<TempFolder> m_temporary;
  TestRecord m_record;
};

TEST_F(ThumbnailThroughTheHostLibrary, TiffPreviewGivesItsHeaderAndPixels) {
  const epswriter::Image image = epswriter::Gradient(64, 48, 8, 1);
  epswriter::Options options;
  options.tiffPreview = true;
  ReadThumbnailHeader(image, options);
  EXPECT_EQ(m_record->width, 64);
  EXPECT_EQ(m_record->height, 48);
  EXPECT_EQ(m_record->bitsPerPixel, 8);
  EXPECT_NEAR(m_record->xResolution, 2834646, 1);  // 72 dpi in pixels per kilometre
  EXPECT_NEAR(m_record->yResolution, 2834646, 1);

  const VMXBITMAP* bitmap = ImportThumbnail(64, 48, 1);
  ASSERT_NE(bitmap, nullptr);
  // The bitmap's top row is the picture's top row, the file's last data row.
  for (int32_t row = 0; row < 48; ++row) {
    for (int32_t x = 0; x < 64; ++x) {
      ASSERT_EQ(bitmap->pixels[row * bitmap->rowBytes + x],
                image.data[static_cast<std::size_t>((47 - row) * 64 + x)])
          << row << "," << x;
    }
  }
}

// The metafile's size at 96 pixels per inch; the record's header is the
// filter's own for a WMF preview.
TEST_F(ThumbnailThroughTheHostLibrary, WmfPreviewGivesItsRenderedPicture) {
  const epswriter::Image image = epswriter::Gradient(64, 48, 8, 3);
  epswriter::Options options;
  options.wmfPreview = true;
  ReadThumbnailHeader(image, options);
  EXPECT_EQ(m_record->width, 85);
  EXPECT_EQ(m_record->height, 64);

  const VMXBITMAP* bitmap = ImportThumbnail(85, 64, 3);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(m_record->width, 85);
  EXPECT_EQ(m_record->height, 64);
  // The picture's top-left pixel, the file's last data row's first.
  const std::size_t topLeft = static_cast<std::size_t>(47 * image.RowBytes());
  for (std::size_t channel = 0; channel < 3; ++channel) {
    EXPECT_EQ(bitmap->pixels[channel], image.data[topLeft + channel]) << channel;
  }
}
