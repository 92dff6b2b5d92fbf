/*
 * Gives the reading tests their input files and two ways to read them, so that one result can be
 * held against the other. DecodeFile goes through the C interface, where opening, planning and
 * decoding each run only if the step before succeeded. ReadInternally takes the same path through
 * the library's own classes and turns exceptions into text. InFormat brings a picture to an output
 * format, and ExpectPixels compares a picture with a decoded buffer row by row. The filter library
 * and the default transform are built at first use and then shared by later calls.
 */
#include "read/tests/read_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "read/colour.h"
#include "read/eps_input.h"
#include "read/filter_session.h"
#include "read/header_checks.h"
#include "support/errors.h"
#include "support/progress.h"

namespace readtest {

namespace {

epswriter::ClippingPath Triangle() {
  return {{{'m', {20, 30}}, {'l', {60, 30}}, {'c', {70, 40, 70, 50, 40, 60}, true}}, {}};
}

// The library is loaded at the first call and kept until the process ends. Should loading throw,
// the static stays unbuilt and the next call tries again.
const meps::FilterLibrary& Filter() {
  static const meps::FilterLibrary filter(std::filesystem::path(MEPS_FILTER_FILE));
  return filter;
}

}  // namespace

std::vector<FileCase> FileCases() {
  epswriter::Options duotone;
  duotone.duotone = std::vector<uint8_t>{0x00, 0x02, 0x0A, 0x1B, 0xFF};
  epswriter::Options imageData;
  imageData.route = epswriter::Route::ImageData;
  epswriter::Options extras;
  extras.clippingPath = Triangle();
  extras.tiffPreview = true;
  extras.boxLeft = 30;
  extras.boxBottom = 12;
  extras.dpi = 144.0;
  // At 1, 2 and 4 bits, rows of 13 pixels take 13, 26 and 52 bits, none of them whole bytes, so
  // these cases also cover a last byte that is only partly filled.
  return {
      {"bilevel", epswriter::Gradient(13, 11, 1, 1), {}},
      {"bilevel_top_down", epswriter::Gradient(21, 9, 1, 1), duotone},
      {"grey2", epswriter::Gradient(13, 11, 2, 1), {}},
      {"grey4", epswriter::Gradient(13, 11, 4, 1), {}},
      {"grey", epswriter::Gradient(13, 11, 8, 1), {}},
      {"grey_image_data", epswriter::Gradient(13, 11, 8, 1), imageData},
      {"grey_top_down", epswriter::Gradient(13, 11, 8, 1), duotone},
      {"rgb", epswriter::Gradient(13, 11, 8, 3), extras},
      {"cmyk", epswriter::Gradient(13, 11, 8, 4), {}},
      {"cmyk_four_planes", epswriter::Gradient(13, 11, 8, 4, true), {}},
      {"cmyk_top_down", epswriter::Gradient(300, 400, 8, 4), duotone},
  };
}

// gtest finds this by argument-dependent lookup, so it has to stay in FileCase's namespace.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const FileCase& file, std::ostream* out) {
  *out << file.name;
}

// gtest appends this to the test's name, so the names in FileCases must be unique and made of
// letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<FileCase>& info) {
  return info.param.name;
}

// The first step that fails sets the status and the later ones are skipped. If opening or planning
// fails, the buffer stays empty and the stride 0.
Decoded DecodeFile(const std::filesystem::path& path, const meps_read_request& request,
                   std::size_t padding) {
  Decoded decoded;
  meps_read_ctx* ctx = meps_read_new();
  decoded.status = meps_read_open_path(ctx, path.c_str());
  if (decoded.status == MEPS_READ_OK)
    decoded.status = meps_read_plan(ctx, &request, &decoded.image);
  if (decoded.status == MEPS_READ_OK) {
    // With 39 bytes to a row and 3 of padding the stride is 42, and 11 rows make a buffer of 462
    // bytes. All of it starts as kPadding, so a decode that writes past a row's end leaves a
    // trace.
    decoded.stride = decoded.image.row_bytes + padding;
    decoded.buffer.assign(decoded.stride * static_cast<std::size_t>(decoded.image.height),
                          kPadding);
    decoded.status = meps_read_decode(ctx, &request, decoded.buffer.data(), decoded.stride,
                                      decoded.buffer.size());
  }
  // Message and code are fetched while the context still exists, after a failure too.
  decoded.message = meps_read_message(ctx);
  decoded.filterCode = meps_read_filter_code(ctx);
  meps_read_free(ctx);
  return decoded;
}

// A failed ASSERT leaves only this function, and the calling test goes on. The sizes are compared
// first because the loops index the decoded buffer by the picture's height and row length.
void ExpectPixels(const Decoded& decoded, const meps::Picture& picture) {
  ASSERT_EQ(decoded.image.width, picture.width);
  ASSERT_EQ(decoded.image.height, picture.height);
  ASSERT_EQ(decoded.image.row_bytes, picture.RowBytes());
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = decoded.buffer.data() + static_cast<std::size_t>(y) * decoded.stride;
    ASSERT_EQ(std::memcmp(row, picture.Row(y), picture.RowBytes()), 0) << "row " << y;
    for (std::size_t i = picture.RowBytes(); i < decoded.stride; ++i) {
      ASSERT_EQ(row[i], kPadding) << "padding of row " << y;
    }
  }
}

// On failure imported stays empty and failure holds the text.
Internal ReadInternally(const std::filesystem::path& path, const meps::PictureRequest& request,
                        bool partial) {
  Internal internal;
  try {
    const meps::EpsInput input(path);
    meps::FilterSession session(Filter(), input);
    const meps::Header header = session.ReadHeader();
    // The first check to throw ends the read, so the order of these steps decides which failure is
    // reported for a file with several.
    meps::CheckPictureHeader(header);
    const meps::Plan plan = meps::PlanImport(request, header);
    meps::CheckClaimFitsFile(header, input.Size(), partial);
    meps::Progress silent("", false);
    internal.imported =
        meps::ImportPicture(Filter(), session, header, plan, input, partial, silent);
  } catch (const meps::FilterFailure& failure) {
    // Handlers are tried in order, so this one has to stand before the general one, or the
    // filter's code would be lost.
    internal.failure = failure.what();
    internal.filterCode = failure.code;
  } catch (const std::exception& failure) {
    internal.failure = failure.what();
  }
  return internal;
}

meps::Picture InFormat(const meps::Picture& picture, meps_read_format format,
                       const meps::CmykToRgb* transform) {
  switch (format) {
    case MEPS_READ_NATIVE:
      return picture;
    case MEPS_READ_GREY8:
      return meps::Convert(picture, meps::PixelKind::Grey);
    case MEPS_READ_RGB8:
      if (picture.kind == meps::PixelKind::Cmyk && transform != nullptr) {
        return meps::ConvertCmyk(picture, *transform, 1);
      }
      return meps::Convert(picture, meps::PixelKind::Rgb);
    case MEPS_READ_RGBA8:
      break;
  }
  // An RGBA picture passes through with its own alpha. Any other kind goes through the RGB8 case
  // first, so CMYK meets the same transform there as it does for RGB output.
  const meps::Picture rgb = picture.kind == meps::PixelKind::Rgba
                                ? picture
                                : InFormat(picture, MEPS_READ_RGB8, transform);
  if (rgb.kind == meps::PixelKind::Rgba) return rgb;
  meps::Picture rgba(rgb.width, rgb.height, meps::PixelKind::Rgba);
  for (int32_t y = 0; y < rgb.height; ++y) {
    for (int32_t x = 0; x < rgb.width; ++x) {
      const auto i = static_cast<std::size_t>(x);
      // Pixel 2, for example, moves from bytes 6 to 8 of the RGB row to bytes 8 to 10, and its
      // alpha goes into byte 11.
      std::memcpy(rgba.Row(y) + 4 * i, rgb.Row(y) + 3 * i, 3);
      rgba.Row(y)[4 * i + 3] = 0xFF;
    }
  }
  return rgba;
}

// The conversion is static because the reference returned has to stay usable after the call.
const meps::CmykToRgb& DefaultTransform() {
  static const meps::CmykConversion conversion(std::nullopt, meps::Intent::Relative);
  return *conversion.Transform();
}

}  // namespace readtest
