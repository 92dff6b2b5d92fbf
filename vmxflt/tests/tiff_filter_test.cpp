// The TIFF filter over files libtiff writes here: header fields, decoded
// pixels, failures, and the life of the palette it lends a record.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "vmxflt/tests/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TiffCase {
  const char* name;
  uint16_t photometric;
  uint16_t bitsPerSample;
  uint16_t samplesPerPixel;
  uint32_t width;
  uint32_t height;
  Bytes rows;               // as stored: packed, each row starting on a byte
  uint16_t resolutionUnit;  // 0: no resolution tags
  float xResolution;
  float yResolution;
  Bytes palette;           // leading entries, red, green, blue; the rest black
  bool eightBitColourMap;  // the map holds the 8-bit values as they are
  int32_t xPerKilometre;
  int32_t yPerKilometre;
  int32_t channels;
  Bytes pixels;  // decoded, top row first
};

void PrintTo(const TiffCase& c, std::ostream* out) {
  *out << c.name;
}

void WriteTiff(const std::filesystem::path& path, const TiffCase& c) {
  TIFF* tiff = TIFFOpen(path.string().c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, c.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, c.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bitsPerSample);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.samplesPerPixel);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (c.resolutionUnit != 0) {
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, c.resolutionUnit);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, c.xResolution);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, c.yResolution);
  }
  std::vector<uint16_t> map[3];
  if (c.photometric == PHOTOMETRIC_PALETTE) {
    const std::size_t entries = std::size_t{1} << c.bitsPerSample;
    for (std::size_t component = 0; component < 3; ++component) {
      map[component].resize(entries);
      for (std::size_t entry = 0; entry * 3 < c.palette.size(); ++entry) {
        const uint16_t value = c.palette[entry * 3 + component];
        map[component][entry] = c.eightBitColourMap ? value : static_cast<uint16_t>(value * 257);
      }
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  const std::size_t rowBytes = (c.width * c.bitsPerSample * c.samplesPerPixel + 7) / 8;
  Bytes rows = c.rows;
  for (uint32_t row = 0; row < c.height; ++row) {
    ASSERT_EQ(TIFFWriteScanline(tiff, rows.data() + row * rowBytes, row, 0), 1);
  }
  TIFFClose(tiff);
}

class TiffFilter : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffFilter, ReadsTheHeaderAndDecodesThePixels) {
  const TiffCase& c = GetParam();
  const TempFolder folder;
  const std::filesystem::path file = folder / "file.tif";
  WriteTiff(file, c);
  const RecordPtr sub = SubRecordFor(file, vmxFilterTiff);

  ASSERT_NE(FMReadHeaderCB(sub.get()), 0);
  EXPECT_EQ(sub->width, static_cast<int32_t>(c.width));
  EXPECT_EQ(sub->height, static_cast<int32_t>(c.height));
  EXPECT_EQ(sub->bitsPerPixel, c.bitsPerSample * c.samplesPerPixel);
  EXPECT_EQ(sub->dataBitsPerPixel, sub->bitsPerPixel);
  EXPECT_EQ(sub->xResolution, c.xPerKilometre);
  EXPECT_EQ(sub->yResolution, c.yPerKilometre);
  EXPECT_EQ(sub->headerField10, 1u);
  EXPECT_EQ(sub->headerField14, 1u);
  EXPECT_EQ(sub->headerField38, 0u);
  EXPECT_EQ(sub->headerField160, 1u);
  if (c.photometric == PHOTOMETRIC_PALETTE) {
    ASSERT_EQ(sub->paletteSize, 1u << c.bitsPerSample);
    Bytes expected = c.palette;
    expected.resize(sub->paletteSize * 3);
    EXPECT_EQ(Bytes(sub->palette, sub->palette + expected.size()), expected);
  } else {
    EXPECT_EQ(sub->paletteSize, 0u);
    EXPECT_EQ(sub->palette, nullptr);
  }

  ASSERT_NE(FMImportClipCB(sub.get()), 0);
  const ImportedBitmap bitmap = TakeImportResult(*sub);
  EXPECT_EQ(bitmap->width, static_cast<int32_t>(c.width));
  EXPECT_EQ(bitmap->height, static_cast<int32_t>(c.height));
  EXPECT_EQ(bitmap->channels, c.channels);
  EXPECT_EQ(bitmap->rowBytes, bitmap->width * c.channels);
  EXPECT_EQ(Bytes(bitmap->pixels, bitmap->pixels + c.pixels.size()), c.pixels);

  EXPECT_EQ(FMEndImportCB(sub.get()), 1);
  EXPECT_EQ(sub->palette, nullptr);
}

// 300 and 150 per inch, 100 and 50 per centimetre, in pixels per kilometre.
INSTANTIATE_TEST_SUITE_P(
    Images, TiffFilter,
    testing::Values(TiffCase{"Grey8PerInch",
                             PHOTOMETRIC_MINISBLACK,
                             8,
                             1,
                             3,
                             2,
                             {0, 128, 255, 10, 20, 30},
                             RESUNIT_INCH,
                             300,
                             150,
                             {},
                             false,
                             11811024,
                             5905512,
                             1,
                             {0, 128, 255, 10, 20, 30}},
                    TiffCase{"RgbPerCentimetre",
                             PHOTOMETRIC_RGB,
                             8,
                             3,
                             2,
                             1,
                             {255, 0, 0, 0, 128, 255},
                             RESUNIT_CENTIMETER,
                             100,
                             50,
                             {},
                             false,
                             10000000,
                             5000000,
                             3,
                             {255, 0, 0, 0, 128, 255}},
                    TiffCase{"Palette4WithoutResolution",
                             PHOTOMETRIC_PALETTE,
                             4,
                             1,
                             3,
                             1,
                             {0x01, 0x20},
                             0,
                             0,
                             0,
                             {255, 0, 0, 0, 128, 0, 0x12, 0x34, 0x56},
                             false,
                             0,
                             0,
                             3,
                             {255, 0, 0, 0, 128, 0, 0x12, 0x34, 0x56}},
                    TiffCase{"Palette8With8BitColourMap",
                             PHOTOMETRIC_PALETTE,
                             8,
                             1,
                             2,
                             1,
                             {1, 0},
                             0,
                             0,
                             0,
                             {10, 20, 30, 200, 100, 50},
                             true,
                             0,
                             0,
                             3,
                             {200, 100, 50, 10, 20, 30}},
                    // Ten pixels cross a byte; under min-is-white a set bit is black.
                    TiffCase{"BilevelWithoutUnit",
                             PHOTOMETRIC_MINISWHITE,
                             1,
                             1,
                             10,
                             1,
                             {0xA0, 0x40},
                             RESUNIT_NONE,
                             72,
                             72,
                             {},
                             false,
                             0,
                             0,
                             1,
                             {0, 255, 0, 255, 255, 255, 255, 255, 255, 0}}),
    [](const testing::TestParamInfo<TiffCase>& param) { return std::string(param.param.name); });

const TiffCase& SmallPaletteImage() {
  static const TiffCase image{"", PHOTOMETRIC_PALETTE, 8,     1, 1, 1, {0},      0, 0,
                              0,  {9, 8, 7},           false, 0, 0, 3, {9, 8, 7}};
  return image;
}

TEST(TiffFilterFailures, FilesLibtiffCannotReadFail) {
  const TempFolder folder;
  const std::filesystem::path garbage = folder / "garbage.tif";
  WriteFile(garbage, "this is no TIFF at all");
  const std::filesystem::path truncated = folder / "truncated.tif";
  WriteFile(truncated,
            std::string_view("II*\0\x40\0\0\0", 8));  // the first directory lies past the end
  const std::filesystem::path missing = folder / "missing.tif";
  for (const std::filesystem::path* file : {&garbage, &truncated, &missing}) {
    const RecordPtr sub = SubRecordFor(*file, vmxFilterTiff);
    EXPECT_EQ(FMReadHeaderCB(sub.get()), 0) << *file;
    EXPECT_EQ(FMImportClipCB(sub.get()), 0) << *file;
    EXPECT_EQ(sub->importResult, 0u);
    EXPECT_EQ(sub->palette, nullptr);
  }
}

TEST(TiffFilterFailures, OnlyTheTiffFilterIdReadsATiff) {
  const TempFolder folder;
  const std::filesystem::path file = folder / "file.tif";
  WriteTiff(file, SmallPaletteImage());
  for (const uint32_t filterId : {0u, 771u, 773u, uint32_t{vmxFilterWmf}}) {
    const RecordPtr sub = SubRecordFor(file, filterId);
    EXPECT_EQ(FMReadHeaderCB(sub.get()), 0) << filterId;
    EXPECT_EQ(FMImportClipCB(sub.get()), 0) << filterId;
    EXPECT_EQ(sub->importResult, 0u);
  }
}

// Leaks and double frees here show under AddressSanitizer.
TEST(TiffFilterPalette, BelongsToTheRecordUntilTakenOver) {
  const TempFolder folder;
  const std::filesystem::path file = folder / "file.tif";
  WriteTiff(file, SmallPaletteImage());

  // A second header read replaces the first palette; deleting the record
  // without FMEndImportCB frees the second.
  RecordPtr sub = SubRecordFor(file, vmxFilterTiff);
  ASSERT_NE(FMReadHeaderCB(sub.get()), 0);
  ASSERT_NE(FMReadHeaderCB(sub.get()), 0);
  EXPECT_EQ(sub->palette[0], 9);
  sub.reset();

  // A caller that clears the field keeps the palette, and frees it itself.
  sub = SubRecordFor(file, vmxFilterTiff);
  ASSERT_NE(FMReadHeaderCB(sub.get()), 0);
  const std::unique_ptr<uint8_t[]> taken(sub->palette);
  sub->palette = nullptr;
  EXPECT_EQ(FMEndImportCB(sub.get()), 1);
  sub.reset();
  EXPECT_EQ(taken[2], 7);
}

}  // namespace
