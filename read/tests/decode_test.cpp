// Decodes through libmeps-read against the picture meps convert reads of
// the same file, for every layout, region and output format, into rows
// with padding that must stay untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/colour.h"
#include "read/tests/read_fixtures.h"
#include "testing/temp_folder.h"

namespace {

using readtest::Decoded;
using readtest::FileCase;

// One region in both vocabularies: InternalRequest and ApiRequest fill their requests from the
// same row, so the expected picture and the tested call ask for the same thing. Numbers that the
// region does not use stay zero.
struct Region {
  const char* name;
  meps_read_region region;
  int32_t left, top, right, bottom;
  int32_t width, height;
  const char* sizeName;  // as the tool names a resampled size
};

// The whole picture must stay first: OneThreadGivesWhatManyGive and ConversionsEqualTheTools take
// it as kRegions[0].
const Region kRegions[] = {
    {"whole", MEPS_READ_WHOLE, 0, 0, 0, 0, 0, 0, nullptr},
    {"crop", MEPS_READ_CROP, 3, 2, 9, 6, 0, 0, nullptr},
    {"crop_clipped", MEPS_READ_CROP, 5, 3, 100, 100, 0, 0, nullptr},
    {"crop_bottom_rows", MEPS_READ_CROP, 0, 7, 12, 8, 0, 0, nullptr},
    {"resample", MEPS_READ_RESAMPLE, 0, 0, 0, 0, 6, 5, "--resample 6x5"},
};

const meps_read_format kFormats[] = {MEPS_READ_NATIVE, MEPS_READ_GREY8, MEPS_READ_RGB8,
                                     MEPS_READ_RGBA8};

// For the whole picture neither crop nor resample is set, so the request keeps its defaults.
meps::PictureRequest InternalRequest(const Region& region) {
  meps::PictureRequest request;
  if (region.region == MEPS_READ_CROP) {
    request.crop = RECT{region.left, region.top, region.right, region.bottom};
  }
  if (region.region == MEPS_READ_RESAMPLE) {
    request.resample = meps::Size{region.width, region.height};
    // This name has to match the size_name that ApiRequest passes, because a refused size is
    // checked by comparing the two messages word for word.
    request.resampleGiven = region.sizeName;
  }
  return request;
}

// The init call comes first, since the fields not set below (cmyk, flags, progress) keep what it
// gives them. The numbers are copied whatever the region is, so a whole-picture request carries
// zeros there.
meps_read_request ApiRequest(const Region& region, meps_read_format format) {
  meps_read_request request;
  meps_read_request_init(&request);
  request.region = region.region;
  request.left = region.left;
  request.top = region.top;
  request.right = region.right;
  request.bottom = region.bottom;
  request.width = region.width;
  request.height = region.height;
  request.size_name = region.sizeName;
  request.format = format;
  // More than one thread, so that the comparisons also cover a divided decode;
  // OneThreadGivesWhatManyGive sets it to 1 for its second read.
  request.threads = 3;
  return request;
}

// Tells which refusals the test expects. Grey output takes a grey picture as it is or a kind that
// converts to grey; RGB output rests on CanConvert alone; the native kind and RGBA are expected to
// work for every picture.
bool TakesFormat(meps::PixelKind kind, meps_read_format format) {
  switch (format) {
    case MEPS_READ_GREY8:
      return kind == meps::PixelKind::Grey || meps::CanConvert(kind, meps::PixelKind::Grey);
    case MEPS_READ_RGB8:
      return meps::CanConvert(kind, meps::PixelKind::Rgb);
    case MEPS_READ_NATIVE:
    case MEPS_READ_RGBA8:
      break;
  }
  return true;
}

// Adds nothing to the fixture but a suite name of its own for the instantiation below; path comes
// from the base class.
class DecodeTest : public readtest::WrittenFileTest {};

TEST_P(DecodeTest, EveryRegionAndFormatEqualsTheInternalRead) {
  for (const Region& region : kRegions) {
    // Read once for each region and not for each format, as the internal request has no format:
    // InFormat turns the one picture into each of them.
    const readtest::Internal internal = readtest::ReadInternally(path, InternalRequest(region));
    for (const meps_read_format format : kFormats) {
      SCOPED_TRACE(std::string(region.name) + " in format " + std::to_string(format));
      const Decoded decoded = readtest::DecodeFile(path, ApiRequest(region, format));
      // A region the internal read refuses must be refused in all four formats with the same
      // words, so this comes before the question of whether the kind fits the format.
      if (!internal.imported) {
        EXPECT_EQ(decoded.status, MEPS_READ_ERR_REQUEST);
        EXPECT_EQ(decoded.message, internal.failure);
        continue;
      }
      const meps::Picture& picture = internal.imported->picture;
      if (!TakesFormat(picture.kind, format)) {
        EXPECT_EQ(decoded.status, MEPS_READ_ERR_REQUEST) << decoded.message;
        EXPECT_NE(decoded.message.find("cannot hold"), std::string::npos) << decoded.message;
        continue;
      }
      // A failed ASSERT leaves the whole test body, so the regions and formats after it are not
      // tried for this file.
      ASSERT_EQ(decoded.status, MEPS_READ_OK) << decoded.message;
      EXPECT_EQ(decoded.image.x_resolution, picture.xResolution);
      EXPECT_EQ(decoded.image.y_resolution, picture.yResolution);
      // ApiRequest names no CMYK conversion, so the expected pixels go through the default
      // transform.
      readtest::ExpectPixels(decoded,
                             readtest::InFormat(picture, format, &readtest::DefaultTransform()));
    }
  }
}

// Both reads differ in the thread count alone, so the buffers must agree byte for byte; RGBA8 is a
// format that every kind is expected to take.
TEST_P(DecodeTest, OneThreadGivesWhatManyGive) {
  meps_read_request request = ApiRequest(kRegions[0], MEPS_READ_RGBA8);
  const Decoded many = readtest::DecodeFile(path, request, 0);
  request.threads = 1;
  const Decoded one = readtest::DecodeFile(path, request, 0);
  ASSERT_EQ(many.status, MEPS_READ_OK) << many.message;
  EXPECT_EQ(one.buffer, many.buffer);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DecodeTest, testing::ValuesIn(readtest::FileCases()),
                         readtest::CaseName);

// CMYK without a profile is the formula meps convert --cmyk-profile none
// uses; through a profile, the relative intent by default.
TEST(DecodeCmyk, ConversionsEqualTheTools) {
  TempFolder folder;
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(70, 50, 8, 4))).path;
  const readtest::Internal internal = readtest::ReadInternally(path, {});
  ASSERT_TRUE(internal.imported) << internal.failure;
  const meps::Picture& picture = internal.imported->picture;
  // The formula takes no profile, hence the null path and the value-initialised intent.
  meps_read_cmyk* formula = meps_read_cmyk_new(MEPS_READ_CMYK_FORMULA, nullptr, {});
  meps_read_cmyk* perceptual =
      meps_read_cmyk_new(MEPS_READ_CMYK_DEFAULT_PROFILE, nullptr, MEPS_READ_INTENT_PERCEPTUAL);
  // The same choice as the perceptual handle, made through the internal class: no profile named,
  // so the default one, with the intent given outright.
  const meps::CmykConversion perceptualTool(std::nullopt, meps::Intent::Perceptual);
  for (const meps_read_format format : {MEPS_READ_RGB8, MEPS_READ_RGBA8}) {
    meps_read_request request = ApiRequest(kRegions[0], format);
    // The request holds only the pointer, so both handles have to live until the last decode and
    // are freed at the end of the test. A null transform on the expected side stands for the
    // formula.
    request.cmyk = formula;
    readtest::ExpectPixels(readtest::DecodeFile(path, request),
                           readtest::InFormat(picture, format, nullptr));
    request.cmyk = perceptual;
    readtest::ExpectPixels(readtest::DecodeFile(path, request),
                           readtest::InFormat(picture, format, perceptualTool.Transform()));
  }
  const uint8_t* bytes = nullptr;
  // Starts at 1 so that the zero expected for the formula, which has no output profile, shows that
  // the call wrote it.
  std::size_t size = 1;
  EXPECT_EQ(meps_read_cmyk_output_profile(formula, &bytes, &size), MEPS_READ_OK);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(meps_read_cmyk_output_profile(perceptual, &bytes, &size), MEPS_READ_OK);
  // The same sRGB profile, but for the date it was made.
  EXPECT_EQ(size, perceptualTool.Transform()->OutputProfile().size());
  meps_read_cmyk_free(formula);
  meps_read_cmyk_free(perceptual);
}

TEST(DecodeThumbnail, GivesThePreviewInEachFormat) {
  TempFolder folder;
  epswriter::Options options;
  options.tiffPreview = true;
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(17, 9, 8, 3), options)).path;
  meps_read_ctx* ctx = meps_read_new();
  ASSERT_EQ(meps_read_open_path(ctx, path.c_str()), MEPS_READ_OK);
  meps_read_request request;
  meps_read_request_init(&request);
  request.region = MEPS_READ_THUMBNAIL;
  meps_read_image image{};
  ASSERT_EQ(meps_read_plan(ctx, &request, &image), MEPS_READ_OK) << meps_read_message(ctx);
  // The plan's results stand in the caller's own struct, so the width and kind are still there to
  // compare with after the context is gone.
  meps_read_free(ctx);
  EXPECT_EQ(image.kind, MEPS_READ_KIND_RGB);
  for (const meps_read_format format : {MEPS_READ_NATIVE, MEPS_READ_RGB8, MEPS_READ_RGBA8}) {
    request.format = format;
    const Decoded decoded = readtest::DecodeFile(path, request);
    ASSERT_EQ(decoded.status, MEPS_READ_OK) << decoded.message;
    EXPECT_EQ(decoded.image.width, image.width);
    // The preview is RGB, so the native format and RGB8 both keep the planned kind and only RGBA8
    // changes it.
    EXPECT_EQ(decoded.image.kind, format == MEPS_READ_RGBA8 ? MEPS_READ_KIND_RGBA : image.kind);
  }
  request.format = MEPS_READ_NATIVE;
  const Decoded native = readtest::DecodeFile(path, request, 0);
  request.format = MEPS_READ_RGBA8;
  const Decoded rgba = readtest::DecodeFile(path, request, 0);
  // Walks both buffers by pixel number, which works only for rows without padding. Pixel 2 has its
  // first sample at byte 6 of the RGB buffer and byte 8 of the RGBA one, with its alpha at byte
  // 11, which must be opaque.
  for (std::size_t i = 0; i < native.buffer.size() / 3; ++i) {
    ASSERT_EQ(rgba.buffer[4 * i], native.buffer[3 * i]);
    ASSERT_EQ(rgba.buffer[4 * i + 3], 0xFF);
  }
  request.format = MEPS_READ_GREY8;
  EXPECT_EQ(readtest::DecodeFile(path, request).status, MEPS_READ_ERR_REQUEST);
}

}  // namespace
