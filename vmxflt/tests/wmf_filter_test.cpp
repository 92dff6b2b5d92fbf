// The WMF filter over metafiles built here: a placeable header and one
// META_STRETCHDIB record that draws a 2 x 2 DIB over the whole picture.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "vmxflt/tests/test_support.h"

namespace {

class Writer {
 public:
  void Word(uint32_t value) {
    m_bytes += static_cast<char>(value & 0xFF);
    m_bytes += static_cast<char>((value >> 8) & 0xFF);
  }
  void DoubleWord(uint32_t value) {
    Word(value & 0xFFFF);
    Word(value >> 16);
  }
  void Append(const std::string& bytes) { m_bytes += bytes; }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

struct Box {
  int16_t left, top, right, bottom;
};

// Red, green over blue, white: as a bottom-up 24-bit DIB, rows padded to four bytes.
std::string Dib() {
  Writer dib;
  for (const uint32_t field : {40u, 2u, 2u}) dib.DoubleWord(field);  // size, width, height
  dib.Word(1);                                                       // planes
  dib.Word(24);                                                      // bits per pixel
  for (const uint32_t field : {0u, 16u, 0u, 0u, 0u, 0u}) dib.DoubleWord(field);
  dib.Append(std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8));  // blue, white (BGR)
  dib.Append(std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8));  // red, green
  return dib.Bytes();
}

std::string Metafile(Box box, uint16_t unitsPerInch) {
  Writer records;
  const auto record = [&](uint32_t function, std::initializer_list<uint32_t> words,
                          const std::string& tail = {}) {
    records.DoubleWord(static_cast<uint32_t>(3 + words.size() + tail.size() / 2));
    records.Word(function);
    for (const uint32_t word : words) records.Word(word);
    records.Append(tail);
  };
  const uint32_t width = static_cast<uint16_t>(box.right - box.left);
  const uint32_t height = static_cast<uint16_t>(box.bottom - box.top);
  record(0x020B, {0, 0});           // META_SETWINDOWORG y, x
  record(0x020C, {height, width});  // META_SETWINDOWEXT y, x
  // META_STRETCHDIB: SRCCOPY, DIB_RGB_COLORS, source 2 x 2 at 0, 0, the
  // destination's height, width, y and x.
  record(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, height, width, 0, 0}, Dib());
  record(0x0000, {});  // META_EOF

  Writer file;
  const auto word = [](int16_t edge) { return uint32_t{static_cast<uint16_t>(edge)}; };
  // The key, a handle word, the box, units per inch, a reserved double word.
  const uint32_t placeable[10] = {
      0xCDD7,       0x9AC6, 0, word(box.left), word(box.top), word(box.right), word(box.bottom),
      unitsPerInch, 0,      0};
  uint32_t checksum = 0;
  for (const uint32_t value : placeable) {
    file.Word(value);
    checksum ^= value;
  }
  file.Word(checksum);
  // META_HEADER: memory metafile, 9 words, version 3, size in words, no
  // objects, the largest record in words, no parameters.
  const auto words = static_cast<uint32_t>((18 + records.Bytes().size()) / 2);
  file.Word(1);
  file.Word(9);
  file.Word(0x0300);
  file.DoubleWord(words);
  file.Word(0);
  file.DoubleWord(static_cast<uint32_t>(14 + Dib().size() / 2));
  file.Word(0);
  file.Append(records.Bytes());
  return file.Bytes();
}

struct SizeCase {
  Box box;
  uint16_t unitsPerInch;
  int32_t width;
  int32_t height;
};

TEST(WmfFilter, SizesThePictureAt96PixelsPerInch) {
  const SizeCase cases[] = {
      {{0, 0, 960, 480}, 1440, 64, 32},    // twips
      {{100, 50, 200, 100}, 96, 100, 50},  // one unit a pixel, away from the origin
      {{960, 480, 0, 0}, 1440, 64, 32},    // corners the other way round
      {{0, 0, 1000, 1010}, 1440, 67, 67},  // 66.67 and 67.33 round to the nearest
  };
  for (const SizeCase& c : cases) {
    const TempPath file(".wmf");
    file.Write(Metafile(c.box, c.unitsPerInch));
    const RecordPtr sub = SubRecordFor(file.Path(), vmxFilterWmf);
    ASSERT_NE(FMReadHeaderCB(sub.get()), 0) << c.box.right;
    EXPECT_EQ(sub->cropRect.left, 0);
    EXPECT_EQ(sub->cropRect.top, 0);
    EXPECT_EQ(sub->cropRect.right, c.width);
    EXPECT_EQ(sub->cropRect.bottom, c.height);
    EXPECT_EQ(sub->width, c.width);
    EXPECT_EQ(sub->height, c.height);
    EXPECT_EQ(sub->bitsPerPixel, 24);
    EXPECT_EQ(sub->xResolution, 3779528);
    EXPECT_EQ(sub->paletteSize, 0u);
    EXPECT_EQ(FMEndImportCB(sub.get()), 1);
  }
}

TEST(WmfFilter, NeedsAPlaceableHeaderWithASize) {
  const std::string placeable = Metafile({0, 0, 960, 480}, 1440);
  const std::string cases[] = {
      placeable.substr(22),  // the metafile without its placeable header
      placeable.substr(0, 14) + std::string(2, '\0') + placeable.substr(16),  // no units per inch
      Metafile({0, 0, 0, 480}, 1440),                                         // no width
      placeable.substr(0, 21),                                                // cut short
  };
  for (const std::string& bytes : cases) {
    const TempPath file(".wmf");
    file.Write(bytes);
    const RecordPtr sub = SubRecordFor(file.Path(), vmxFilterWmf);
    EXPECT_EQ(FMReadHeaderCB(sub.get()), 0) << bytes.size();
    EXPECT_EQ(FMImportClipCB(sub.get()), 0) << bytes.size();
    EXPECT_EQ(sub->importResult, 0u);
  }
}

TEST(WmfFilter, RendersThePictureAtItsHeaderSize) {
  const TempPath file(".wmf");
  file.Write(Metafile({0, 0, 960, 480}, 1440));
  const RecordPtr sub = SubRecordFor(file.Path(), vmxFilterWmf);
  ASSERT_NE(FMImportClipCB(sub.get()), 0);
  const ImportedBitmap bitmap = TakeImportResult(*sub);
  ASSERT_EQ(bitmap->width, 64);
  ASSERT_EQ(bitmap->height, 32);
  ASSERT_EQ(bitmap->channels, 3);
  ASSERT_EQ(bitmap->rowBytes, 192);
  // libwmf stretches the DIB with interpolation, so even its corners blend a
  // little with their neighbours; a swapped channel or row order would not.
  const auto near = [&](int x, int y, std::array<int, 3> colour) {
    const uint8_t* p = bitmap->pixels + y * bitmap->rowBytes + x * 3;
    for (std::size_t channel = 0; channel < 3; ++channel) {
      if (std::abs(p[channel] - colour[channel]) > 16) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(0, 0, {255, 0, 0}));
  EXPECT_TRUE(near(63, 0, {0, 255, 0}));
  EXPECT_TRUE(near(0, 31, {0, 0, 255}));
  EXPECT_TRUE(near(63, 31, {255, 255, 255}));
  EXPECT_EQ(FMEndImportCB(sub.get()), 1);
}

}  // namespace
