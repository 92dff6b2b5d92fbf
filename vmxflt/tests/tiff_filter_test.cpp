// The TIFF filter over files written here: header fields, decoded pixels,
// failures, and the life of the palette it lends a record. The same files
// and pixels serve the libtiff filter and the Windows one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vmxflt/tests/test_support.h"
#include "vmxflt/tiff_fields.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tag values for the cases below. With kNoUnit the resolution is only a ratio, so
// BilevelWithoutUnit stores 72 by 72 and expects 0 per kilometre.
constexpr uint16_t kRgb = 2;
constexpr uint16_t kNoUnit = 1;

// One image, both as it is stored and as the filter should report it. The fields up to
// eightBitColourMap, and extraSample, shape the file; the kilometre values, channels and pixels
// are only compared with the results, and palette serves both ends.
struct TiffCase {
  const char* name;
  uint16_t photometric;
  uint16_t bitsPerSample;
  uint16_t samplesPerPixel;
  uint32_t width;
  uint32_t height;
  // In Palette4WithoutResolution the bytes 0x01, 0x20 hold the indices 0, 1, 2, high half first,
  // and the last half byte is padding.
  Bytes rows;               // as stored: packed, each row starting on a byte
  uint16_t resolutionUnit;  // 0: no resolution tags
  float xResolution;
  float yResolution;
  Bytes palette;           // leading entries, red, green, blue; the rest black
  bool eightBitColourMap;  // the map holds the 8-bit values as they are
  // An inch is 0.0254 m, so 300 per inch is 11811023.6 per kilometre, expected as 11811024; 100
  // per centimetre is 10000000.
  int32_t xPerKilometre;
  int32_t yPerKilometre;
  int32_t channels;
  // In BilevelWithoutUnit, 0xA0 and 0x40 give the bits 1010000001 for ten pixels, and each set bit
  // decodes to 0, each clear one to 255.
  Bytes pixels;              // decoded, top row first
  // In RgbWithAlpha the first pixel has alpha 128, so its 254 becomes 254 * 128 / 255 = 127.5 less
  // a trace, hence 127, and its 129 becomes 65. An alpha of 0 clears the colour.
  uint16_t extraSample = 0;  // with one sample more than the colour needs
};

// GoogleTest finds this by argument lookup, so it must share TiffCase's namespace; a failure then
// shows the case's name and not the raw bytes of the struct.
void PrintTo(const TiffCase& c, std::ostream* out) {
  *out << c.name;
}

// A little-endian TIFF of one uncompressed strip: the header, the strip,
// then the directory and the values too long for its entries.
class TiffWriter {
 public:
  // Values are held as 32-bit numbers whatever their type; Write narrows them to the width the
  // type calls for.
  void Field(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
    m_fields.push_back({tag, type, std::move(values)});
  }
  void Short(uint16_t tag, std::vector<uint32_t> values) { Field(tag, 3, std::move(values)); }
  void Long(uint16_t tag, uint32_t value) { Field(tag, 4, {value}); }
  // Hundredths, enough for the resolutions here.
  void Rational(uint16_t tag, float value) {
    // Stored as numerator and denominator, so 300 becomes 30000 / 100.
    Field(tag, 5, {static_cast<uint32_t>(std::lround(value * 100)), 100});
  }

  // Offsets are worked out before anything is written: the directory's from the strip's length,
  // and that of the long values from the number of fields. All fields must therefore be added
  // before this call.
  std::string Write(const Bytes& strip) {
    // TIFF wants directory entries in ascending order of tag, so callers may add fields in any
    // order.
    std::sort(m_fields.begin(), m_fields.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // The directory has to start at an even offset: a strip of 1 byte puts it at 8 + 1 + 1 = 10,
    // one of 6 bytes at 14.
    const uint32_t directory = static_cast<uint32_t>(8 + strip.size() + strip.size() % 2);
    // The first offset past the directory, which is a 2-byte count, 12 bytes for each entry and a
    // 4-byte link. With 11 fields and the directory at 10 that is 10 + 2 + 132 + 4 = 148.
    uint32_t extra = directory + 2 + 12 * static_cast<uint32_t>(m_fields.size()) + 4;
    std::string out = "II";
    Put(out, 42, 2);
    Put(out, directory, 4);
    out.append(strip.begin(), strip.end());
    // Adds the padding byte after a strip of odd length, so that the directory lands at the offset
    // already written in the header.
    out.resize(directory);
    std::string values;
    Put(out, static_cast<uint32_t>(m_fields.size()), 2);
    for (const Entry& field : m_fields) {
      const uint32_t size = field.type == 3 ? 2 : 4;  // a rational is two of 4
      // The count is in units of the type, so the two numbers of a rational count as one.
      const uint32_t count = static_cast<uint32_t>(field.values.size()) / (field.type == 5 ? 2 : 1);
      std::string bytes;
      for (const uint32_t value : field.values) Put(bytes, value, size);
      Put(out, field.tag, 2);
      Put(out, field.type, 2);
      Put(out, count, 4);
      // Up to four bytes sit in the entry itself, padded with zeros; longer data goes after the
      // directory and the entry holds its offset. One bits-per-sample value is 2 bytes and fits,
      // while three take 6 and do not.
      if (bytes.size() <= 4) {
        bytes.resize(4, '\0');
        out += bytes;
      } else {
        Put(out, extra, 4);
        // Must grow in step with values, or later entries would point at the wrong data. Sizes are
        // multiples of 2, so the offsets stay even.
        extra += static_cast<uint32_t>(bytes.size());
        values += bytes;
      }
    }
    Put(out, 0, 4);  // no further directory
    return out + values;
  }

 private:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;
  };
  // Writes the lowest byte first, to match the "II" mark: 42 in two bytes is 0x2A, 0x00.
  static void Put(std::string& out, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  std::vector<Entry> m_fields;
};

// Writes the stored half of a case as a file. Its strip offset relies on TiffWriter placing the
// strip straight after the 8-byte header.
void WriteTiff(const std::filesystem::path& path, const TiffCase& c) {
  TiffWriter tiff;
  tiff.Long(256, c.width);
  tiff.Long(257, c.height);
  // One entry for each sample, so an RGB image lists 8 three times.
  tiff.Short(258, std::vector<uint32_t>(c.samplesPerPixel, c.bitsPerSample));
  tiff.Short(259, {1});  // no compression
  tiff.Short(262, {c.photometric});
  tiff.Long(273, 8);  // the strip follows the header
  tiff.Short(277, {c.samplesPerPixel});
  tiff.Long(278, c.height);
  tiff.Long(279, static_cast<uint32_t>(c.rows.size()));
  tiff.Short(284, {1});  // samples interleaved
  // Unit 0 leaves out all three resolution tags, which differs from kNoUnit, where they are
  // present.
  if (c.resolutionUnit != 0) {
    tiff.Rational(282, c.xResolution);
    tiff.Rational(283, c.yResolution);
    tiff.Short(296, {c.resolutionUnit});
  }
  if (c.photometric == kTiffPalette) {
    const std::size_t entries = std::size_t{1} << c.bitsPerSample;
    // Starts out as zeros, so entries beyond the case's palette stay black.
    std::vector<uint32_t> map(entries * 3);
    for (std::size_t component = 0; component < 3; ++component) {
      for (std::size_t entry = 0; entry * 3 < c.palette.size(); ++entry) {
        const uint32_t value = c.palette[entry * 3 + component];
        // The map holds all reds, then all greens, then all blues, while the case lists colours
        // one by one. With 16 entries, the green of entry 1 goes to 1 * 16 + 1 = 17. Multiplying
        // by 257 spreads 8 bits over 16: 255 becomes 65535 and 0x12 becomes 0x1212.
        map[component * entries + entry] = c.eightBitColourMap ? value : value * 257;
      }
    }
    tiff.Short(320, std::move(map));
  }
  if (c.extraSample != 0) tiff.Short(338, {c.extraSample});
  WriteFile(path, tiff.Write(c.rows));
}

class TiffFilter : public testing::TestWithParam<TiffCase> {};

// Takes one record through header read, import and end of import, as each step leaves its results
// in that record.
TEST_P(TiffFilter, ReadsTheHeaderAndDecodesThePixels) {
  const TiffCase& c = GetParam();
  const TempFolder folder;
  const std::filesystem::path file = folder / "file.tif";
  WriteTiff(file, c);
  const RecordPtr sub = SubRecordFor(file, vmxFilterTiff);

  ASSERT_NE(FMReadHeaderCB(sub.get()), 0);
  EXPECT_EQ(sub->width, static_cast<int32_t>(c.width));
  EXPECT_EQ(sub->height, static_cast<int32_t>(c.height));
  // Counts bits as stored and not as decoded: 4 for the 4-bit palette image, though its bitmap has
  // three 8-bit channels.
  EXPECT_EQ(sub->bitsPerPixel, c.bitsPerSample * c.samplesPerPixel);
  EXPECT_EQ(sub->dataBitsPerPixel, sub->bitsPerPixel);
  EXPECT_EQ(sub->xResolution, c.xPerKilometre);
  EXPECT_EQ(sub->yResolution, c.yPerKilometre);
  // These four header fields are the same for each case, whatever the image's kind.
  EXPECT_EQ(sub->headerField10, 1u);
  EXPECT_EQ(sub->headerField14, 1u);
  EXPECT_EQ(sub->headerField38, 0u);
  EXPECT_EQ(sub->headerField160, 1u);
  if (c.photometric == kTiffPalette) {
    ASSERT_EQ(sub->paletteSize, 1u << c.bitsPerSample);
    Bytes expected = c.palette;
    // The record's palette covers each possible index, so the 9 bytes given for a 4-bit image are
    // filled up with zeros to 48.
    expected.resize(sub->paletteSize * 3);
    EXPECT_EQ(Bytes(sub->palette, sub->palette + expected.size()), expected);
  } else {
    EXPECT_EQ(sub->paletteSize, 0u);
    EXPECT_EQ(sub->palette, nullptr);
  }

  ASSERT_NE(FMImportClipCB(sub.get()), 0);
  // Moves ownership out of the record, so the bitmap is released once, through
  // FMReleaseImportResult, when this goes out of scope.
  const ImportedBitmap bitmap = TakeImportResult(*sub);
  EXPECT_EQ(bitmap->width, static_cast<int32_t>(c.width));
  EXPECT_EQ(bitmap->height, static_cast<int32_t>(c.height));
  EXPECT_EQ(bitmap->channels, c.channels);
  // Rows carry no padding, which lets the pixels be compared as a single run of bytes.
  EXPECT_EQ(bitmap->rowBytes, bitmap->width * c.channels);
  EXPECT_EQ(Bytes(bitmap->pixels, bitmap->pixels + c.pixels.size()), c.pixels);

  EXPECT_EQ(FMEndImportCB(sub.get()), 1);
  // The end of import must also clear the pointer, or deleting the record would meet a palette
  // already freed.
  EXPECT_EQ(sub->palette, nullptr);
}

// 300 and 150 per inch, 100 and 50 per centimetre, in pixels per kilometre.
INSTANTIATE_TEST_SUITE_P(
    Images, TiffFilter,
    testing::Values(TiffCase{"Grey8PerInch",
                             kTiffMinIsBlack,
                             8,
                             1,
                             3,
                             2,
                             {0, 128, 255, 10, 20, 30},
                             kTiffPerInch,
                             300,
                             150,
                             {},
                             false,
                             11811024,
                             5905512,
                             1,
                             {0, 128, 255, 10, 20, 30}},
                    TiffCase{"RgbPerCentimetre",
                             kRgb,
                             8,
                             3,
                             2,
                             1,
                             {255, 0, 0, 0, 128, 255},
                             kTiffPerCentimetre,
                             100,
                             50,
                             {},
                             false,
                             10000000,
                             5000000,
                             3,
                             {255, 0, 0, 0, 128, 255}},
                    TiffCase{"Palette4WithoutResolution",
                             kTiffPalette,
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
                             kTiffPalette,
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
                             kTiffMinIsWhite,
                             1,
                             1,
                             10,
                             1,
                             {0xA0, 0x40},
                             kNoUnit,
                             72,
                             72,
                             {},
                             false,
                             0,
                             0,
                             1,
                             {0, 255, 0, 255, 255, 255, 255, 255, 255, 0}},
                    // The colour comes multiplied by alpha, rounded to the nearest.
                    TiffCase{"RgbWithAlpha",
                             kRgb,
                             8,
                             4,
                             3,
                             1,
                             {1, 254, 129, 128, 200, 100, 50, 255, 90, 60, 30, 0},
                             0,
                             0,
                             0,
                             {},
                             false,
                             0,
                             0,
                             4,
                             {1, 127, 65, 128, 200, 100, 50, 255, 0, 0, 0, 0},
                             kTiffUnassociatedAlpha}),
    [](const testing::TestParamInfo<TiffCase>& param) { return std::string(param.param.name); });

// A single pixel of index 0, whose colour is 9, 8, 7: the smallest image that still makes the
// filter give the record a palette.
const TiffCase& SmallPaletteImage() {
  static const TiffCase image{"", kTiffPalette, 8,     1, 1, 1, {0},      0, 0,
                              0,  {9, 8, 7},    false, 0, 0, 3, {9, 8, 7}};
  return image;
}

TEST(TiffFilterFailures, FilesTheDecoderCannotReadFail) {
  const TempFolder folder;
  const std::filesystem::path garbage = folder / "garbage.tif";
  WriteFile(garbage, "this is no TIFF at all");
  const std::filesystem::path truncated = folder / "truncated.tif";
  // The length is given because the literal contains zero bytes, at the first of which it would
  // otherwise end.
  WriteFile(truncated,
            std::string_view("II*\0\x40\0\0\0", 8));  // the first directory lies past the end
  const std::filesystem::path missing = folder / "missing.tif";
  for (const std::filesystem::path* file : {&garbage, &truncated, &missing}) {
    const RecordPtr sub = SubRecordFor(*file, vmxFilterTiff);
    EXPECT_EQ(FMReadHeaderCB(sub.get()), 0) << *file;
    // Import is tried even though the header read failed, since it opens the file by itself and
    // must fail by itself too.
    EXPECT_EQ(FMImportClipCB(sub.get()), 0) << *file;
    EXPECT_EQ(sub->importResult, 0u);
    EXPECT_EQ(sub->palette, nullptr);
  }
}

// The file is a valid TIFF, so a refusal here can only come from the filter id.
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
  // The palette of the second read must be alive and filled after the first was let go.
  EXPECT_EQ(sub->palette[0], 9);
  sub.reset();

  // A caller that clears the field keeps the palette, and frees it itself.
  sub = SubRecordFor(file, vmxFilterTiff);
  ASSERT_NE(FMReadHeaderCB(sub.get()), 0);
  // Frees with delete[], so this holds only as long as the library allocates the palette as an
  // array with new[].
  const std::unique_ptr<uint8_t[]> taken(sub->palette);
  // Without this, both the record and taken would own the same array and it would be freed twice.
  sub->palette = nullptr;
  // Ending the import still succeeds when there is no palette left to free.
  EXPECT_EQ(FMEndImportCB(sub.get()), 1);
  sub.reset();
  // Read after the record is gone, which shows that the palette's life no longer depends on it.
  EXPECT_EQ(taken[2], 7);
}

}  // namespace
