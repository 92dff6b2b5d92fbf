// Thumbnails through the substitute host library's real TIFF and WMF filters.
#include <gtest/gtest.h>

#include "eps_writer/eps_writer.h"
#include "host/vmxflt.h"
#include "testing/host_record.h"

TEST(ThumbnailThroughTheHostLibrary, TiffPreviewGivesItsHeaderAndPixels) {
  const epswriter::Image image = epswriter::Gradient(64, 48, 8, 1);
  epswriter::Options options;
  options.tiffPreview = true;
  const TempFolder inputs;
  const TestFile file = inputs.Write("file.eps", epswriter::WriteEps(image, options));
  const TempFolder folder(TempFolder::Use::AsTemporaryFolder);
  TestRecord record;
  record.UseName(file);
  record->flags = flagThumbnail;
  ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  EXPECT_EQ(record->errorCode, 0u);
  EXPECT_EQ(record->width, 64);
  EXPECT_EQ(record->height, 48);
  EXPECT_EQ(record->bitsPerPixel, 8);
  EXPECT_NEAR(record->xResolution, 2834646, 1);  // 72 dpi in pixels per kilometre
  EXPECT_NEAR(record->yResolution, 2834646, 1);

  ASSERT_EQ(FilterEntry(MsgImport, record.get()), 1);
  const auto* bitmap = reinterpret_cast<const VMXBITMAP*>(record->importResult);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->width, 64);
  ASSERT_EQ(bitmap->height, 48);
  ASSERT_EQ(bitmap->channels, 1);
  // The bitmap's top row is the picture's top row, the file's last data row.
  for (int32_t row = 0; row < 48; ++row) {
    for (int32_t x = 0; x < 64; ++x) {
      ASSERT_EQ(bitmap->pixels[row * bitmap->rowBytes + x],
                image.data[static_cast<std::size_t>((47 - row) * 64 + x)])
          << row << "," << x;
    }
  }
  FMReleaseImportResult(record->importResult);
  record->importResult = 0;
  EXPECT_EQ(FilterEntry(MsgRelease, record.get()), 1);
  EXPECT_EQ(folder.FileCount(), 0u);
}

// The metafile's size at 96 pixels per inch; the record's header is the
// filter's own for a WMF preview.
TEST(ThumbnailThroughTheHostLibrary, WmfPreviewGivesItsRenderedPicture) {
  const epswriter::Image image = epswriter::Gradient(64, 48, 8, 3);
  epswriter::Options options;
  options.wmfPreview = true;
  const TempFolder inputs;
  const TestFile file = inputs.Write("file.eps", epswriter::WriteEps(image, options));
  const TempFolder folder(TempFolder::Use::AsTemporaryFolder);
  TestRecord record;
  record.UseName(file);
  record->flags = flagThumbnail;
  ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
  EXPECT_EQ(record->errorCode, 0u);
  EXPECT_EQ(record->width, 85);
  EXPECT_EQ(record->height, 64);

  ASSERT_EQ(FilterEntry(MsgImport, record.get()), 1);
  EXPECT_EQ(record->errorCode, 0u);
  EXPECT_EQ(record->width, 85);
  EXPECT_EQ(record->height, 64);
  const auto* bitmap = reinterpret_cast<const VMXBITMAP*>(record->importResult);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->width, 85);
  ASSERT_EQ(bitmap->height, 64);
  ASSERT_EQ(bitmap->channels, 3);
  // The picture's top-left pixel, the file's last data row's first.
  const std::size_t topLeft = static_cast<std::size_t>(47 * image.RowBytes());
  for (std::size_t channel = 0; channel < 3; ++channel) {
    EXPECT_EQ(bitmap->pixels[channel], image.data[topLeft + channel]) << channel;
  }
  FMReleaseImportResult(record->importResult);
  record->importResult = 0;
  EXPECT_EQ(FilterEntry(MsgRelease, record.get()), 1);
  EXPECT_EQ(folder.FileCount(), 0u);
}
