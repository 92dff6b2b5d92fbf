// The plug-in's reading without GIMP: what it hands libgimp for each kind
// of file, and what it refuses.
#include "gimp_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"

namespace {

// One read of bytes, cleared at the end of its scope.
struct Read {
  explicit Read(const std::string& bytes, const char* cmyk_profile = nullptr) {
    ctx = meps_read_new();
    GError* error = nullptr;
    // A max_side of 0 switches off the size limit, and no progress function is given.
    const MepsGimpOptions options = {cmyk_profile, 0, nullptr, nullptr};
    ok = meps_gimp_open_memory(ctx, bytes.data(), bytes.size(), &error) &&
         meps_gimp_read_picture(ctx, &options, &picture, &error);
    // Words stay empty after a read that worked, so tests can print them with any failed
    // assertion.
    if (error != nullptr) {
      words = error->message;
      g_error_free(error);
    }
  }
  ~Read() {
    // Also right when the open failed: the picture starts zeroed, and clearing one twice does no
    // harm.
    meps_gimp_picture_clear(&picture);
    meps_read_free(ctx);
  }
  // A copy would share the context and buffers, and both destructors would free them.
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;

  meps_read_ctx* ctx = nullptr;
  MepsGimpPicture picture{};
  bool ok = false;
  std::string words;
};

TEST(GimpPicture, EachKindArrivesAsGimpsBaseType) {
  using epswriter::Gradient;
  struct Case {
    const char* name;
    epswriter::Image image;
    MepsGimpBase base;
    std::size_t bytes_per_pixel;
  };
  // The widths below 8 bits do not fill whole bytes: 37 pixels at 1 bit take 4 bytes and 5 bits,
  // 21 at 4 bits take 10 and a half. Padding taken for pixels would show.
  const Case cases[] = {
      {"bilevel", Gradient(37, 11, 1, 1), MEPS_GIMP_INDEXED, 1},
      {"grey2", Gradient(19, 7, 2, 1), MEPS_GIMP_GREY, 1},
      {"grey4", Gradient(21, 9, 4, 1), MEPS_GIMP_GREY, 1},
      {"grey8", Gradient(23, 13, 8, 1), MEPS_GIMP_GREY, 1},
      {"rgb", Gradient(29, 17, 8, 3), MEPS_GIMP_RGB, 3},
      {"cmyk", Gradient(15, 10, 8, 4), MEPS_GIMP_RGB, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "none" picks the plain formula, so the CMYK case needs no profile; the other kinds ignore
    // it.
    const Read read(epswriter::WriteEps(c.image), "none");
    ASSERT_TRUE(read.ok) << read.words;
    EXPECT_EQ(read.picture.base, c.base);
    EXPECT_FALSE(read.picture.alpha);
    EXPECT_EQ(read.picture.width, c.image.width);
    EXPECT_EQ(read.picture.height, c.image.height);
    // Rows are packed without padding, and CMYK has already become three bytes: 15 pixels give 45.
    EXPECT_EQ(read.picture.row_bytes, static_cast<std::size_t>(c.image.width) * c.bytes_per_pixel);
    // Dpi rounds to hundredths, so a slightly low 71.99993 becomes 7199.993, then 7200, then 72.
    EXPECT_DOUBLE_EQ(read.picture.x_dpi, 72.0);
    EXPECT_FALSE(read.picture.has_path);
    EXPECT_FALSE(read.picture.has_duotone);
  }
}

// The palette's two entries are black and white, and every pixel one of
// their indices.
TEST(GimpPicture, BilevelPixelsAreIndicesOfBlackAndWhite) {
  const Read read(epswriter::WriteEps(epswriter::Gradient(37, 11, 1, 1)));
  ASSERT_TRUE(read.ok) << read.words;
  const std::vector<uint8_t> palette(read.picture.palette, read.picture.palette + 6);
  EXPECT_EQ(palette, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
  std::vector<int> seen(256, 0);
  for (std::size_t i = 0; i < read.picture.row_bytes * 11; ++i) ++seen[read.picture.pixels[i]];
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  // All 407 pixels must be 0 or 1. White left at 255 would be counted in seen[255] and the sum
  // would fall short.
  EXPECT_EQ(seen[0] + seen[1], 37 * 11);
}

// The path's points are millionths of the bitmap's sides: near, not equal.
void ExpectCoordinates(const MepsGimpStroke& stroke, const std::vector<double>& expected) {
  // Ends only this helper, not the calling test, and keeps the loop from reading past the stroke's
  // array.
  ASSERT_EQ(stroke.coordinate_count, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(stroke.coordinates[i], expected[i], 0.0001) << "coordinate " << i;
  }
}

// Page points 1:1 with pixels: the bitmap stands one point inside the box
// and its top row is 10 points up.
TEST(GimpPicture, PathsBecomeStrokesOfAnchorsWithTheirControls) {
  epswriter::Options options;
  // A page point (x, y) becomes pixel (x - 1, 11 - y): (3, 3) gives (2, 8) and (13, 9) gives (12,
  // 2).
  options.clippingPath = epswriter::ClippingPath{{{'m', {3, 3}, false},
                                                  {'l', {13, 3}, false},
                                                  {'l', {13, 9}, false},
                                                  {'l', {3, 3}, true},
                                                  {'m', {5, 5}, false},
                                                  {'c', {7, 5, 9, 7, 9, 9}, false},
                                                  {'l', {5, 9}, false}},
                                                 {}};
  // The zero bytes show that the block is carried by its size and not as a C string.
  options.duotone = std::vector<uint8_t>{0, 1, 2, 0, 255};
  const Read read(epswriter::WriteEps(epswriter::Gradient(20, 10, 8, 1), options));
  ASSERT_TRUE(read.ok) << read.words;
  ASSERT_TRUE(read.picture.has_path);
  // The capital P matters: PathName's fallback is "Clipping path", so this caption came from the
  // file.
  EXPECT_STREQ(read.picture.path_name, "Clipping Path");
  ASSERT_EQ(read.picture.stroke_count, 2u);
  // Closed back at its start: three anchors, not four.
  EXPECT_TRUE(read.picture.strokes[0].closed);
  // The fourth anchor equals the first, so MergeClosingAnchor cuts 24 numbers to 18. On straight
  // lines both controls lie on their anchor, hence each point three times.
  ExpectCoordinates(read.picture.strokes[0], (std::vector<double>{2, 8, 2, 8, 2, 8, 12, 8, 12, 8,
                                                                  12, 8, 12, 2, 12, 2, 12, 2}));
  EXPECT_FALSE(read.picture.strokes[1].closed);
  // The curve's first control (6, 6) replaces the outgoing control of (4, 6), and its second, (8,
  // 4), comes in ahead of the anchor (8, 2).
  ExpectCoordinates(read.picture.strokes[1],
                    (std::vector<double>{4, 6, 4, 6, 6, 6, 8, 4, 8, 2, 8, 2, 4, 2, 4, 2, 4, 2}));
  ASSERT_TRUE(read.picture.has_duotone);
  EXPECT_EQ(
      std::vector<uint8_t>(read.picture.duotone, read.picture.duotone + read.picture.duotone_size),
      (std::vector<uint8_t>{0, 1, 2, 0, 255}));
}

// The library's words for the file, read on its own.
std::string LibraryWords(const std::string& bytes) {
  meps_read_ctx* ctx = meps_read_new();
  meps_read_request request;
  meps_read_request_init(&request);
  meps_read_image image{};
  std::vector<uint8_t> pixels;
  if (meps_read_open_memory(ctx, bytes.data(), bytes.size()) == MEPS_READ_OK &&
      meps_read_plan(ctx, &request, &image) == MEPS_READ_OK) {
    pixels.resize(image.size);
    // The status is dropped because only the message is wanted, whichever of the three steps
    // failed.
    meps_read_decode(ctx, &request, pixels.data(), image.row_bytes, pixels.size());
  }
  // Copied before the context that holds the message is freed.
  std::string words = meps_read_message(ctx);
  meps_read_free(ctx);
  return words;
}

TEST(GimpPicture, RefusesOtherFilesAndDamagedOnesWithWords) {
  const std::string eps = epswriter::WriteEps(epswriter::Gradient(40, 30, 8, 3));
  epswriter::Options six;
  six.version = "6.0";
  // Must match the words in Refuse exactly, as they are compared whole.
  const std::string refusal = "not a Tavro MOSAIC-WERK bitmap EPS file of version 7 or later";
  struct Case {
    const char* name;
    std::string bytes;
    std::string words;
  };
  const Case cases[] = {
      {"another program's", "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: a drawing program\n", refusal},
      {"version 6", epswriter::WriteEps(epswriter::Gradient(8, 6, 8, 3), six), refusal},
      {"cut short", eps.substr(0, eps.size() / 2), LibraryWords(eps.substr(0, eps.size() / 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read(c.bytes);
    EXPECT_FALSE(read.ok);
    // Without this, two empty strings would compare equal and a silent failure would pass.
    ASSERT_FALSE(c.words.empty());
    EXPECT_EQ(read.words, c.words);
    // A failed decode leaves its buffer in the picture until meps_gimp_read_picture clears it;
    // this checks that it did.
    EXPECT_EQ(read.picture.pixels, nullptr);
  }
}

TEST(GimpPicture, AMissingCmykProfileFailsWithItsName) {
  // Four channels are needed here: the profile is opened for CMYK pictures alone, so any other
  // kind would load despite the bad path.
  const Read read(epswriter::WriteEps(epswriter::Gradient(15, 10, 8, 4)), "/no/such/profile.icc");
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.words.find("/no/such/profile.icc"), std::string::npos) << read.words;
}

}  // namespace
