// What a front-end such as the meps tool asks of libmeps-read beside a
// decode into a buffer: rows handed on as they come, CMYK converted after
// a resize, the fitted thumbnail, the info line in JSON, the extras as
// files, and the filter loaded at once.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "read/eps_input.h"
#include "read/extras_block.h"
#include "read/filter_session.h"
#include "read/info_json.h"
#include "read/page_placement.h"
#include "read/tests/read_fixtures.h"
#include "testing/temp_folder.h"

namespace {

using readtest::Decoded;
using readtest::FileCase;

// Loads the filter on the first call and keeps it for the rest of the run, so the sessions opened
// here share one library. It serves the tests that read a file through the internal classes, to
// compare with what the C interface answers for the same file.
const meps::FilterLibrary& Filter() {
  static const meps::FilterLibrary filter(std::filesystem::path(MEPS_FILTER_FILE));
  return filter;
}

// Holds a context for one scope with a file already opened in it. Copying is ruled out because two
// destructors would free the same context. The pointer is set by its own initializer, which runs
// before the constructor's body although it is declared last.
struct Opened {
  explicit Opened(const std::filesystem::path& path) {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // is recorded and the test goes on.
    EXPECT_EQ(meps_read_open_path(ctx, path.c_str()), MEPS_READ_OK) << meps_read_message(ctx);
  }
  ~Opened() { meps_read_free(ctx); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  meps_read_ctx* ctx = meps_read_new();
};

// The rows a decode_rows handed on, in their order, and a stop after some.
struct Rows {
  // The y of each call in the order of arrival; its length is also the number of calls.
  std::vector<int32_t> order;
  // The bytes of each row, found by y whatever the order they came in. A row that never came stays
  // empty.
  std::vector<std::vector<uint8_t>> byY;
  std::size_t stopAfter = 0;  // 0: never
};

// The callback given to meps_read_decode_rows; data must point to a Rows. The bytes are copied, so
// nothing here depends on how long the row pointer stays good. A row sent twice would overwrite
// its bytes but lengthen the order, which ExpectRowsOfBuffer notices by the count.
int Receive(void* data, int32_t y, const void* row, size_t bytes) {
  auto& rows = *static_cast<Rows*>(data);
  rows.order.push_back(y);
  const auto* begin = static_cast<const uint8_t*>(row);
  // Rows may come bottom up, so the first y can be the highest: y = 6 makes room for seven rows at
  // once, and the later ones fill the gaps.
  if (static_cast<std::size_t>(y) >= rows.byY.size()) rows.byY.resize(std::size_t(y) + 1);
  rows.byY[static_cast<std::size_t>(y)].assign(begin, begin + bytes);
  // A result other than 0 asks the decode to stop. The order holds at least one entry by now, so a
  // stopAfter of 0 cannot match.
  return rows.order.size() == rows.stopAfter ? 1 : 0;
}

// What one row decode left behind, held by value so that it outlives the context it came from.
struct RowsResult {
  int status = MEPS_READ_OK;
  std::string message;
  int keptPartial = 0;
  Rows rows;
};

// Opens the file in a context of its own, decodes it through Receive and gathers the outcome. A
// stop or an error is returned in the status and not checked here, since some tests want it.
RowsResult DecodeRows(const std::filesystem::path& path, const meps_read_request& request,
                      std::size_t stopAfter = 0) {
  Opened opened(path);
  RowsResult result;
  result.rows.stopAfter = stopAfter;
  result.status = meps_read_decode_rows(opened.ctx, &request, &Receive, &result.rows);
  // Copied into a string here because the context, and its message with it, is freed on return.
  result.message = meps_read_message(opened.ctx);
  result.keptPartial = meps_read_kept_partial(opened.ctx);
  return result;
}

// Each row once, equal to the buffer's rows.
void ExpectRowsOfBuffer(const Rows& rows, const Decoded& decoded) {
  // As many calls as rows, and below a full-length row at every y, together mean that none came
  // twice: a repeat would leave some other row empty.
  ASSERT_EQ(rows.order.size(), static_cast<std::size_t>(decoded.image.height));
  ASSERT_EQ(rows.byY.size(), rows.order.size());
  for (int32_t y = 0; y < decoded.image.height; ++y) {
    // The buffer may have a stride wider than a row, so rows are found by the stride but compared
    // only over row_bytes.
    const uint8_t* expected = decoded.buffer.data() + static_cast<std::size_t>(y) * decoded.stride;
    const std::vector<uint8_t>& row = rows.byY[static_cast<std::size_t>(y)];
    ASSERT_EQ(row.size(), decoded.image.row_bytes) << "row " << y;
    ASSERT_EQ(std::memcmp(row.data(), expected, row.size()), 0) << "row " << y;
  }
}

// Starts from the library's defaults and sets only the fields the region needs. The crop is 7 x 6
// pixels, from (2, 1) up to but not including (9, 7), so it just fits a picture of 9 x 7.
meps_read_request RequestFor(meps_read_region region, meps_read_format format) {
  meps_read_request request;
  meps_read_request_init(&request);
  request.region = region;
  request.format = format;
  if (region == MEPS_READ_CROP) {
    request.left = 2;
    request.top = 1;
    request.right = 9;
    request.bottom = 7;
  }
  if (region == MEPS_READ_RESAMPLE) {
    request.width = 6;
    request.height = 5;
  }
  return request;
}

// Each file of the layouts the filter reads.
class LayoutTest : public readtest::WrittenFileTest {};

TEST_P(LayoutTest, RowsComeOnceEachAsTheBufferHoldsThem) {
  for (const meps_read_region region : {MEPS_READ_WHOLE, MEPS_READ_CROP, MEPS_READ_RESAMPLE}) {
    for (const meps_read_format format : {MEPS_READ_NATIVE, MEPS_READ_RGB8, MEPS_READ_RGBA8}) {
      SCOPED_TRACE("region " + std::to_string(region) + " format " + std::to_string(format));
      const meps_read_request request = RequestFor(region, format);
      const Decoded decoded = readtest::DecodeFile(path, request);
      const RowsResult result = DecodeRows(path, request);
      // Both ways must agree on failure too: a region that does not suit a small picture has to be
      // refused with the same status by each.
      ASSERT_EQ(result.status, decoded.status) << result.message;
      // A refused request has no rows to compare, so the loop goes on to the next format.
      if (decoded.status != MEPS_READ_OK) continue;
      ExpectRowsOfBuffer(result.rows, decoded);
    }
  }
}

// The filter delivers the rows of most files bottom up, of a file with a
// duotone block top down; a crop is held and handed on top down.
TEST(Rows, ComeInTheFiltersOrderAndCanBeStopped) {
  TempFolder folder;
  epswriter::Options duotone;
  duotone.duotone = std::vector<uint8_t>{0x00, 0x02, 0x0A, 0x1B, 0xFF};
  const epswriter::Image image = epswriter::Gradient(9, 7, 8, 1);
  const auto bottomUp = folder.Write("up.eps", epswriter::WriteEps(image)).path;
  const auto topDown = folder.Write("down.eps", epswriter::WriteEps(image, duotone)).path;
  struct Case {
    const std::filesystem::path& path;
    meps_read_region region;
    int32_t firstY;
  };
  // The picture has seven rows, so bottom up begins with y = 6. In the crop y counts from the
  // crop's own top: its row 0 is row 1 of the picture.
  for (const Case& c : {Case{bottomUp, MEPS_READ_WHOLE, 6}, Case{topDown, MEPS_READ_WHOLE, 0},
                        Case{bottomUp, MEPS_READ_CROP, 0}}) {
    const RowsResult result = DecodeRows(c.path, RequestFor(c.region, MEPS_READ_NATIVE));
    // This has to stop the test on failure, as front() of an empty order is undefined.
    ASSERT_EQ(result.status, MEPS_READ_OK) << result.message;
    EXPECT_EQ(result.rows.order.front(), c.firstY);
  }
  const RowsResult stopped = DecodeRows(bottomUp, RequestFor(MEPS_READ_WHOLE, MEPS_READ_NATIVE), 3);
  EXPECT_EQ(stopped.status, MEPS_READ_ERR_CANCELLED);
  // The third call asked for the stop, and no row may follow it.
  EXPECT_EQ(stopped.rows.order.size(), 3u);
  Opened opened(bottomUp);
  meps_read_request request = RequestFor(MEPS_READ_WHOLE, MEPS_READ_NATIVE);
  EXPECT_EQ(meps_read_decode_rows(opened.ctx, &request, nullptr, nullptr), MEPS_READ_ERR_ARGUMENT);
}

// A damaged picture kept under MEPS_READ_PARTIAL is handed on whole, its
// missing rows white, before the damage in words; without the flag no
// picture is kept.
TEST(Rows, OfADamagedPictureComeWholeUnderPartial) {
  TempFolder folder;
  const epswriter::Image image = epswriter::Gradient(12, 10, 8, 1);
  const std::string whole = epswriter::WriteEps(image);
  // Cuts as many characters as the picture has bytes from just before the last "grestore" and
  // drops all that follows, so the file ends within the pixel data.
  const auto path =
      folder
          .Write("cut.eps",
                 whole.substr(0, whole.rfind("grestore") -
                                     static_cast<std::size_t>(image.RowBytes() * image.height)))
          .path;
  meps_read_request request = RequestFor(MEPS_READ_WHOLE, MEPS_READ_NATIVE);
  const RowsResult failed = DecodeRows(path, request);
  EXPECT_EQ(failed.status, MEPS_READ_ERR_DATA);
  EXPECT_EQ(failed.keptPartial, 0);
  // The same request with only the flag added, so that the flag alone accounts for the difference.
  // The status remains an error; kept_partial is what tells that rows were delivered.
  request.flags = MEPS_READ_PARTIAL;
  const Decoded decoded = readtest::DecodeFile(path, request);
  const RowsResult kept = DecodeRows(path, request);
  EXPECT_EQ(kept.status, MEPS_READ_ERR_DATA);
  EXPECT_EQ(kept.keptPartial, 1);
  EXPECT_EQ(kept.message, decoded.message);
  EXPECT_NE(kept.message.find("missing rows are white"), std::string::npos) << kept.message;
  ExpectRowsOfBuffer(kept.rows, decoded);
}

// A front-end may plan without the claim check, to refuse what it cannot
// write first; the decode checks the claim still.
TEST(Plan, LeavesTheClaimToTheDecodeWhenAsked) {
  TempFolder folder;
  epswriter::Options options;
  options.hexDigitsPerLine = 0;
  std::string text = epswriter::WriteEps(epswriter::Gradient(16, 20, 8, 1), options);
  const std::string line = "\r\n16 20 8 1 ";
  // Checked first because replace() would throw on a position that was not found.
  ASSERT_NE(text.find(line), std::string::npos);
  // Only the height in this line changes; the file still holds the data of 20 rows.
  text.replace(text.find(line), line.size(), "\r\n16 70000 8 1 ");
  const auto path = folder.Write("claim.eps", text).path;
  Opened opened(path);
  meps_read_request request = RequestFor(MEPS_READ_WHOLE, MEPS_READ_NATIVE);
  meps_read_image image{};
  EXPECT_EQ(meps_read_plan(opened.ctx, &request, &image), MEPS_READ_ERR_DATA);
  // Kept in a string, since later calls on this context set its message anew; the decode has to
  // fail in the same words.
  const std::string words = meps_read_message(opened.ctx);
  EXPECT_NE(words.find("the header claims 70000 rows"), std::string::npos) << words;
  request.flags = MEPS_READ_UNCHECKED_CLAIM;
  ASSERT_EQ(meps_read_plan(opened.ctx, &request, &image), MEPS_READ_OK);
  EXPECT_EQ(image.height, 70000);
  // The buffer has the full size planned for 70000 rows, so a refusal cannot be put down to too
  // little room.
  std::vector<uint8_t> pixels(image.size);
  EXPECT_EQ(meps_read_decode(opened.ctx, &request, pixels.data(), image.row_bytes, pixels.size()),
            MEPS_READ_ERR_DATA);
  EXPECT_EQ(meps_read_message(opened.ctx), words);
  // Receive would write through its null data pointer at the first row, so this call also shows
  // that the claim is refused before any row is handed on.
  EXPECT_EQ(meps_read_decode_rows(opened.ctx, &request, &Receive, nullptr), MEPS_READ_ERR_DATA);
}

// CMYK converted after the decode, as meps convert does after a resize,
// equals a decode into RGB, by the formula and through a profile.
TEST(CmykConvert, EqualsADecodeIntoRgb) {
  TempFolder folder;
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(70, 50, 8, 4))).path;
  // Neither conversion needs a file name, so the path is null in both.
  meps_read_cmyk* formula = meps_read_cmyk_new(MEPS_READ_CMYK_FORMULA, nullptr, {});
  meps_read_cmyk* profile =
      meps_read_cmyk_new(MEPS_READ_CMYK_DEFAULT_PROFILE, nullptr, MEPS_READ_INTENT_PERCEPTUAL);
  meps_read_request request = RequestFor(MEPS_READ_WHOLE, MEPS_READ_NATIVE);
  const Decoded cmyk = readtest::DecodeFile(path, request, 0);
  ASSERT_EQ(cmyk.status, MEPS_READ_OK) << cmyk.message;
  const std::size_t pixels = 70 * 50;
  for (meps_read_cmyk* conversion : {formula, profile}) {
    request.format = MEPS_READ_RGB8;
    request.cmyk = conversion;
    const Decoded rgb = readtest::DecodeFile(path, request, 0);
    // Three bytes for each of 3500 pixels, 10500 in all and without gaps. The comparison of whole
    // buffers holds only if the decoded rows are packed as tightly.
    std::vector<uint8_t> converted(3 * pixels);
    ASSERT_EQ(meps_read_cmyk_convert(conversion, cmyk.buffer.data(), converted.data(), pixels),
              MEPS_READ_OK);
    EXPECT_EQ(converted, rgb.buffer);
  }
  // With no pixels to convert, null pointers are accepted; with a single pixel they are an
  // argument error.
  EXPECT_EQ(meps_read_cmyk_convert(formula, nullptr, nullptr, 0), MEPS_READ_OK);
  EXPECT_EQ(meps_read_cmyk_convert(formula, nullptr, nullptr, 1), MEPS_READ_ERR_ARGUMENT);
  uint8_t rgb[3];
  EXPECT_EQ(meps_read_cmyk_convert(nullptr, cmyk.buffer.data(), rgb, 1), MEPS_READ_ERR_ARGUMENT);
  // Making a conversion from a profile that is not there still gives an object, which has to be
  // freed. The failure is told when it is used, as a profile error, unlike the argument error for
  // a null conversion.
  meps_read_cmyk* missing = meps_read_cmyk_new(MEPS_READ_CMYK_PROFILE_FILE, "/no/such.icc", {});
  EXPECT_EQ(meps_read_cmyk_convert(missing, cmyk.buffer.data(), rgb, 1), MEPS_READ_ERR_PROFILE);
  meps_read_cmyk_free(missing);
  meps_read_cmyk_free(formula);
  meps_read_cmyk_free(profile);
}

// Only the width is set: it stands for the side of the square that the thumbnail must fit in, and
// the height follows from the picture.
Decoded Fitted(const std::filesystem::path& path, int32_t side) {
  meps_read_request request = RequestFor(MEPS_READ_FITTED_THUMBNAIL, MEPS_READ_NATIVE);
  request.width = side;
  return readtest::DecodeFile(path, request, 0);
}

// The preview where it is a fair likeness, else the pixel data reduced,
// each fitted with its aspect ratio; the preview still serves where the
// pixel data cannot be read.
TEST(FittedThumbnail, TakesTheBestSourceAndFitsIt) {
  TempFolder folder;
  epswriter::Options preview;
  preview.tiffPreview = true;
  const epswriter::Image rgb = epswriter::Gradient(40, 30, 8, 3);
  const auto withPreview = folder.Write("preview.eps", epswriter::WriteEps(rgb, preview)).path;
  const auto plain = folder.Write("plain.eps", epswriter::WriteEps(rgb)).path;
  // Digits blanked out in place, so that the preview stays where the DOS
  // EPS header says.
  std::string damaged = epswriter::WriteEps(rgb, preview);
  // Searched from the end, so that the pixel data just before the last "grestore" is what gets
  // blanked. The 1200 characters become as many spaces, which keeps the file's length.
  const std::size_t end = damaged.rfind("grestore");
  damaged.replace(end - 40 * 30, 40 * 30, 40 * 30, ' ');
  const auto cut = folder.Write("cut.eps", damaged).path;

  meps_read_request thumbnail = RequestFor(MEPS_READ_THUMBNAIL, MEPS_READ_NATIVE);
  const Decoded previewPicture = readtest::DecodeFile(withPreview, thumbnail, 0);
  ASSERT_EQ(previewPicture.status, MEPS_READ_OK) << previewPicture.message;
  const Decoded fromPreview = Fitted(withPreview, 256);
  EXPECT_EQ(fromPreview.buffer, previewPicture.buffer);
  // Shows that the pixel data of this file really is unreadable, so the thumbnail below can come
  // only from the preview.
  EXPECT_NE(readtest::DecodeFile(cut, RequestFor(MEPS_READ_WHOLE, MEPS_READ_NATIVE)).status,
            MEPS_READ_OK);
  EXPECT_EQ(Fitted(cut, 256).buffer, previewPicture.buffer);

  const Decoded whole =
      readtest::DecodeFile(plain, RequestFor(MEPS_READ_WHOLE, MEPS_READ_NATIVE), 0);
  // A side of 40 equals the picture's longer side, so nothing is reduced and the bytes match a
  // whole decode.
  const Decoded fits = Fitted(plain, 40);
  ASSERT_EQ(fits.status, MEPS_READ_OK) << fits.message;
  EXPECT_EQ(fits.buffer, whole.buffer);
  // 40 x 30 into a side of 8: the width becomes 8 and the height 30 * 8 / 40 = 6.
  const Decoded reduced = Fitted(plain, 8);
  ASSERT_EQ(reduced.status, MEPS_READ_OK) << reduced.message;
  EXPECT_EQ(reduced.image.width, 8);
  EXPECT_EQ(reduced.image.height, 6);
  EXPECT_EQ(reduced.image.kind, MEPS_READ_KIND_RGB);

  for (const int32_t side : {0, 4097}) {
    const Decoded refused = Fitted(plain, side);
    EXPECT_EQ(refused.status, MEPS_READ_ERR_REQUEST) << side;
  }
  // A header line alone offers neither a preview nor pixel data, so no source is left.
  const auto missing = folder.Write("bare.eps", "%!PS-Adobe-3.0 EPSF-3.0\n").path;
  EXPECT_NE(Fitted(missing, 32).status, MEPS_READ_OK);
}

// Builds the expected line from the internal classes, without the C interface. The header has to
// be read first, as both the extras and the JSON take it. When extras are not asked for, the
// optional stays empty and InfoJson is told so by that.
std::string InternalJson(const std::filesystem::path& path, const std::string& name, bool extras) {
  const meps::EpsInput input(path);
  meps::FilterSession session(Filter(), input);
  const meps::Header header = session.ReadHeader();
  std::optional<meps::Extras> read;
  if (extras) read = meps::ImportExtras(session, header);
  return meps::JsonText(meps::InfoJson(input, name, header, read), -1);
}

TEST_P(LayoutTest, JsonIsTheLineOfTheReadingCode) {
  Opened opened(path);
  const char* json = nullptr;
  ASSERT_EQ(meps_read_info_json(opened.ctx, "shown name", 0, &json), MEPS_READ_OK);
  // Compared before the next call, which sets the same pointer again.
  EXPECT_EQ(json, InternalJson(path, "shown name", false));
  // With a null name the line gives the path the file was opened by.
  ASSERT_EQ(meps_read_info_json(opened.ctx, nullptr, MEPS_READ_JSON_EXTRAS, &json), MEPS_READ_OK);
  EXPECT_EQ(json, InternalJson(path, path.string(), true));
  EXPECT_EQ(std::string(json).find('\n'), std::string::npos);
}

// Runs both LayoutTest tests once for each written file, named by CaseName.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, testing::ValuesIn(readtest::FileCases()),
                         readtest::CaseName);

TEST(Json, GivesANameThatIsNoUtf8ByteForByteAndFailsInWords) {
  TempFolder folder;
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(5, 4, 8, 1))).path;
  Opened opened(path);
  const char* json = nullptr;
  // The byte E9 at the end of the name begins a UTF-8 sequence that never finishes. The shown name
  // has U+FFFD in its place, the bytes EF BF BD, while fileBytes keeps the true name in hex: 63 61
  // 66 E9.
  ASSERT_EQ(meps_read_info_json(opened.ctx, "caf\xe9", 0, &json), MEPS_READ_OK);
  EXPECT_NE(std::string(json).find("\"file\":\"caf\xef\xbf\xbd\",\"fileBytes\":\"636166e9\""),
            std::string::npos)
      << json;
  EXPECT_EQ(meps_read_info_json(opened.ctx, nullptr, 0, nullptr), MEPS_READ_ERR_ARGUMENT);
  const auto notEps = folder.Write("text.eps", "hello\n").path;
  Opened bad(notEps);
  EXPECT_EQ(meps_read_info_json(bad.ctx, nullptr, 0, &json), MEPS_READ_ERR_FORMAT);
  EXPECT_STRNE(meps_read_message(bad.ctx), "");
}

// The two files meps extras writes of a clipping path.
TEST(Extras, GiveTheClippingPathsSvgAndJsonFiles) {
  TempFolder folder;
  epswriter::Options options;
  options.clippingPath =
      epswriter::ClippingPath{{{'m', {20, 30}}, {'l', {60, 30}}, {'l', {40, 70}, true}}, {}};
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(8, 6, 8, 1), options)).path;
  const auto plain =
      folder.Write("plain.eps", epswriter::WriteEps(epswriter::Gradient(8, 6, 8, 1))).path;
  Opened opened(path);
  meps_read_extras extras{};
  ASSERT_EQ(meps_read_get_extras(opened.ctx, &extras), MEPS_READ_OK)
      << meps_read_message(opened.ctx);
  const meps::EpsInput input(path);
  meps::FilterSession session(Filter(), input);
  const meps::Header header = session.ReadHeader();
  const meps::Extras internal = meps::ImportExtras(session, header);
  ASSERT_TRUE(internal.path);
  // The path's points are relative to the placed picture, so turning them into pixels takes both
  // the page placement and the size from the header.
  const meps::PixelMapping pixels(meps::ReadPagePlacement(input), header.width, header.height);
  EXPECT_EQ(extras.path_svg_document, meps::ClippingPathSvg(*internal.path, pixels));
  // The file form is indented by 2 and ends with a newline, unlike the info line, which is kept on
  // one line.
  EXPECT_EQ(extras.path_json,
            meps::JsonText(meps::ClippingPathJson(*internal.path, pixels), 2) + "\n");
  // Without a clipping path both texts are empty strings and not null, so a caller can test them
  // without a null check.
  Opened none(plain);
  ASSERT_EQ(meps_read_get_extras(none.ctx, &extras), MEPS_READ_OK);
  EXPECT_STREQ(extras.path_svg_document, "");
  EXPECT_STREQ(extras.path_json, "");
}

// A filter that cannot be loaded fails at once, and the context keeps the
// one it had.
TEST(Filter, IsLoadedWhenSet) {
  TempFolder folder;
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(5, 4, 8, 1))).path;
  // A bare context and not an Opened, because the filter is to be set before the file is opened.
  meps_read_ctx* ctx = meps_read_new();
  ASSERT_EQ(meps_read_set_filter(ctx, MEPS_FILTER_FILE), MEPS_READ_OK);
  EXPECT_EQ(meps_read_set_filter(ctx, "/no/such/libmeps.so.0"), MEPS_READ_ERR_FILTER);
  // Only the beginning is compared, as the rest of the message is the reason for the failure.
  EXPECT_TRUE(std::string(meps_read_message(ctx)).starts_with("cannot load the filter: "))
      << meps_read_message(ctx);
  ASSERT_EQ(meps_read_open_path(ctx, path.c_str()), MEPS_READ_OK) << meps_read_message(ctx);
  meps_read_info info{};
  // Reading the file works only with a filter, so success here shows that the first one is still
  // in place.
  EXPECT_EQ(meps_read_get_info(ctx, &info), MEPS_READ_OK);
  meps_read_free(ctx);
}

}  // namespace
